/*
 * Keeps one process-wide start instant as a steady-clock tick count in an atomic; the first
 * instant stored wins, and ms_since_start measures from it.
 */
#include "lib/log/startup_clock.hpp"

#include <atomic>
#include <limits>

#include "lib/log/logging.hpp"

namespace kestrane::startup {
namespace {

using Rep = std::chrono::steady_clock::duration::rep;
constexpr Rep kUnset = std::numeric_limits<Rep>::min();
std::atomic<Rep> g_start{kUnset};

}  // namespace

void set_start_instant(std::chrono::steady_clock::time_point instant) {
  Rep expected = kUnset;
  // The swap only succeeds while the value is still kUnset, so a later or racing call leaves the
  // first instant in place.
  g_start.compare_exchange_strong(expected, instant.time_since_epoch().count());
}

std::chrono::steady_clock::time_point start_instant() {
  if (g_start.load() == kUnset) set_start_instant(std::chrono::steady_clock::now());
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_start.load()));
}

double ms_since_start() {
  const auto start = start_instant();
  return log::since_start_ms(start, std::chrono::steady_clock::now());
}

}  // namespace kestrane::startup
