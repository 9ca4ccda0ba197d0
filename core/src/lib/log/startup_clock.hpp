#pragma once

#include <chrono>

namespace kestrane::startup {

/// Fixes the instant start-up timing measures from. Only the first call
/// counts: the start instant is never reset.
void set_start_instant(std::chrono::steady_clock::time_point instant);

/// The fixed start instant; if none was set yet, the moment of this first call.
std::chrono::steady_clock::time_point start_instant();

/// Milliseconds from the start instant to now, as back-end phases report them.
double ms_since_start();

}  // namespace kestrane::startup
