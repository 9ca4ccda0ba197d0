#pragma once

#include <string>

namespace kestrane::commands {

/// Body of the command `log_startup_phase`: logs a start-up phase of the page
/// with the milliseconds the page measured on its own clock.
void log_startup_phase(const std::string& name, double since_start_ms);

}  // namespace kestrane::commands
