#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "lib/log/log_filter.hpp"
#include "lib/log/log_line.hpp"

namespace kestrane::log {

using Writer = std::function<void(std::string_view line)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

/// Writes `line` to standard output in one piece; failures are dropped, since
/// a log line must never stop the program.
void write_stdout(std::string_view line);

/// A filter, a colour decision, a clock and a writer. Immutable once built,
/// so any thread may use it when the writer and clock are thread-safe.
class Logger {
 public:
  Logger(Filter filter, bool colour, Writer writer = write_stdout, Clock clock = std::chrono::system_clock::now);

  bool enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }
  void event(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) const;
  void event(Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields = {}) const {
    event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
  }

 private:
  Filter filter_;
  bool colour_;
  Writer writer_;
  Clock clock_;
};

/// Builds the process-wide logger from KESTRANE_LOG and NO_COLOR. Call once,
/// before other threads exist; a second call ends the process with status 101.
void install();
bool installed();

/// False before install(): lets a caller skip building costly field values.
bool enabled(Level level, std::string_view target);
/// Logs through the process-wide logger; does nothing before install().
void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

/// Milliseconds from `start` to `now` as seconds + nanoseconds / 1e9, times
/// 1000; zero when `now` is earlier.
double since_start_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now);

/// Start-up timing of the back end; the phase name is quoted in the line.
void backend_phase(std::string_view phase, double since_start_ms);
void backend_phase(const Logger& logger, std::string_view phase, double since_start_ms);
/// Start-up timing reported by the page; the phase name is written bare.
void frontend_phase(std::string_view phase, double since_start_ms);
void frontend_phase(const Logger& logger, std::string_view phase, double since_start_ms);

}  // namespace kestrane::log
