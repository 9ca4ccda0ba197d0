#pragma once

#include "lib/dispatch/command_call.hpp"

namespace kestrane::shell {

class Shell;
struct Window;

/// Runs "plugin:updater|check" or "plugin:updater|download_and_install" off
/// the main thread; anything else of the group answers "not found". The
/// download's progress goes to the calling window as
/// "updater://download-progress" events.
void run_updater_command(Shell& shell, Window& caller, CommandCall call);

}  // namespace kestrane::shell
