#pragma once

#include <string>

#include "lib/dispatch/command_table.hpp"

namespace kestrane::commands {

/// Body of the command `log_startup_phase`: logs a start-up phase of the page
/// with the milliseconds the page measured on its own clock.
void log_startup_phase(const std::string& name, double since_start_ms);

/// Binds the handlers of this group to their commands (log_startup_phase).
void bind_bench_commands(command::CommandTable& table);

}  // namespace kestrane::commands
