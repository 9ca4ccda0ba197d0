/*
 * Holds the process-wide logger behind an atomic pointer and routes events through it. install
 * builds one Logger from KESTRANE_LOG and NO_COLOR and publishes it with a release store. The free
 * functions load it with acquire and do nothing until it exists. Logger::event checks the filter
 * before formatting, then hands the finished line to its writer. The phase helpers log startup
 * milestones under kestrane::startup along with the milliseconds since start.
 */
#include "lib/log/logging.hpp"
#include "util/write_all.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace kestrane::log {
namespace {

constexpr std::string_view kStartupTarget = "kestrane::startup";

// Never destroyed, so threads still logging while the process ends are safe.
std::atomic<const Logger*> g_logger{nullptr};

}  // namespace

void write_stdout(std::string_view line) {
  // One write normally carries the whole line; the lock keeps the rare
  // partial write from letting another thread's line in between.
  static std::mutex lock;
  // The mutex is static, so every caller of write_stdout shares one lock.
  const std::lock_guard guard(lock);
  // A line that cannot be written is dropped.
  [[maybe_unused]] const int error = write_all(STDOUT_FILENO, line);
}

Logger::Logger(Filter filter, bool colour, Writer writer, Clock clock)
    : filter_(std::move(filter)), colour_(colour), writer_(std::move(writer)), clock_(std::move(clock)) {}

void Logger::event(Level level, std::string_view target, std::string_view message,
                   std::span<const Field> fields) const {
  // Filtering first means a dropped event is never formatted and its fields are never read.
  if (!filter_.enabled(level, target)) return;
  writer_(format_line(clock_(), level, target, message, fields, colour_));
}

void install() {
  // A second install is fatal: exit status 101 after a message on stderr. stdio is flushed first
  // because _Exit runs no atexit handlers or static destructors and may leave stream buffers
  // unwritten.
  if (g_logger.load(std::memory_order_acquire) != nullptr) {
    std::fflush(nullptr);
    std::fputs("kestrane: the logging facility is already installed\n", stderr);
    std::_Exit(101);
  }
  const Logger* logger =
      new Logger(filter_from_env(std::getenv("KESTRANE_LOG")), colour_from_env(std::getenv("NO_COLOR")));
  g_logger.store(logger, std::memory_order_release);
}

bool installed() { return g_logger.load(std::memory_order_acquire) != nullptr; }

bool enabled(Level level, std::string_view target) {
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  if (const Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(level, target, message, fields);
}

void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  event(Level::Info, target, message, fields);
}

void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  event(Level::Warn, target, message, fields);
}

// Returns 0.0 when now is not after start. The count is split into whole seconds and a remainder
// so that the fraction keeps full precision even for long runs; 1'500'000'000 ns gives secs 1 and
// nanos 500'000'000, so (1 + 0.5) * 1000 = 1500.0.
double since_start_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now) {
  if (now <= start) return 0.0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  const auto secs = elapsed / 1'000'000'000;
  const auto nanos = elapsed % 1'000'000'000;
  return (static_cast<double>(secs) + static_cast<double>(nanos) / 1e9) * 1000.0;
}

// The backend phase name is written quoted with escapes (text), while frontend_phase writes its
// phase name bare (display).
void backend_phase(const Logger& logger, std::string_view phase, double since_start_ms) {
  logger.event(Level::Info, kStartupTarget, "backend phase",
               {text("phase", phase), number("since_start_ms", since_start_ms)});
}

// Before install this logs nothing; the Logger overload serves code that holds its own logger.
void backend_phase(std::string_view phase, double since_start_ms) {
  if (const Logger* logger = g_logger.load(std::memory_order_acquire)) backend_phase(*logger, phase, since_start_ms);
}

void frontend_phase(const Logger& logger, std::string_view phase, double since_start_ms) {
  logger.event(Level::Info, kStartupTarget, "frontend phase",
               {display("phase", phase), number("since_start_ms", since_start_ms)});
}

void frontend_phase(std::string_view phase, double since_start_ms) {
  if (const Logger* logger = g_logger.load(std::memory_order_acquire)) frontend_phase(*logger, phase, since_start_ms);
}

}  // namespace kestrane::log
