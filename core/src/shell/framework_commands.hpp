#pragma once

#include "lib/dispatch/command_call.hpp"

namespace kestrane::shell {

class Shell;
struct Window;

/// Runs a framework command ("plugin:<group>|<command>") that the capability
/// already allowed for `caller`. Answers through `call.reply`.
void run_framework_command(Shell& shell, Window& caller, CommandCall call);

}  // namespace kestrane::shell
