#pragma once

#include <array>
#include <string_view>

#include "lib/dispatch/command_call.hpp"

namespace kestrane::shell {

class Shell;
struct Window;

inline constexpr std::string_view kUpdaterCheck = "plugin:updater|check";
inline constexpr std::string_view kUpdaterInstall = "plugin:updater|download_and_install";

/// Runs kUpdaterCheck or kUpdaterInstall off
/// the main thread; anything else of the group answers "not found". The
/// download's progress goes to the calling window as
/// "updater://download-progress" events.
void run_updater_command(Shell& shell, Window& caller, CommandCall call);

}  // namespace kestrane::shell
