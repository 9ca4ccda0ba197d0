#pragma once

#include <string>
#include <vector>

#include "commands/bench_types.hpp"

#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Body of the command `log_startup_phase`: logs a start-up phase of the page
/// with the milliseconds the page measured on its own clock.
void log_startup_phase(const std::string& name, double since_start_ms);

/// Body of the command `log_startup_phases`: logs each phase in order, as
/// `log_startup_phase` does.
void log_startup_phases(const std::vector<StartupPhaseLine>& phases);

/// Binds the handlers of this group to their commands.
void bind_bench_commands(command::CommandTable& table);

}  // namespace kestrane::commands
