#include "commands/bench.hpp"

#include "lib/logging.hpp"

namespace kestrane::commands {

void log_startup_phase(const std::string& name, double since_start_ms) { log::frontend_phase(name, since_start_ms); }

}  // namespace kestrane::commands
