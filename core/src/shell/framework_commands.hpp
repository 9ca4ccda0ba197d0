#pragma once

#include <string_view>
#include <vector>

#include "lib/dispatch/command_call.hpp"

namespace kestrane::shell {

class Shell;
struct Window;

/// Runs a framework command ("plugin:<group>|<command>") that the capability
/// already allowed for `caller`. Answers through `call.reply`.
void run_framework_command(Shell& shell, Window& caller, CommandCall call);

/// Every name run_framework_command answers (when its facility is on), in
/// name order; host/shell_catalog.hpp lists the same ones.
std::vector<std::string_view> framework_command_names();

}  // namespace kestrane::shell
