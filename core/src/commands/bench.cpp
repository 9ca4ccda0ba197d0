/*
 * Passes the page's start-up phase timings to the front-end phase log and binds both bench
 * commands.
 */
#include "commands/bench.hpp"

#include "commands/catalog/bench.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/log/logging.hpp"

namespace kestrane::commands {

void log_startup_phase(const std::string& name, double since_start_ms) { log::frontend_phase(name, since_start_ms); }

// Logs in vector order; an empty list logs nothing.
void log_startup_phases(const std::vector<StartupPhaseLine>& phases) {
  for (const StartupPhaseLine& phase : phases) log::frontend_phase(phase.name, phase.since_start_ms);
}

// Each handler's parameters match its declaration's arguments in the bench catalog group.
void bind_bench_commands(command::CommandTable& table) {
  table.bind(catalog::log_startup_phase, &log_startup_phase);
  table.bind(catalog::log_startup_phases, &log_startup_phases);
}

}  // namespace kestrane::commands
