#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "lib/log/log_filter.hpp"

namespace kestrane::log {

/// A named value of an event. Fields borrow their text: build them inside
/// the logging call, so nothing is copied or formatted for an event that the
/// filter drops.
struct Field {
  enum class Kind { Text, Display, Number, List };
  std::string_view name;
  Kind kind = Kind::Text;
  std::string_view str;
  double num = 0.0;
  std::span<const std::string> items;
};

/// Written in double quotes with escapes.
Field text(std::string_view name, std::string_view value);
/// Written bare, as it displays (a path, an error message, a name).
Field display(std::string_view name, std::string_view value);
/// Written as a decimal that always shows a fraction: 0.0, 1234.0, 412.7391.
Field number(std::string_view name, double value);
/// Written as ["a", "b"], each item quoted with escapes.
Field list(std::string_view name, std::span<const std::string> items);

/// `value` in double quotes; quotes, backslashes and control characters
/// escaped; ill-formed UTF-8 replaced.
std::string quote(std::string_view value);

/// Shortest digits that read back to the same double; plain decimals keep a
/// fraction, and magnitudes from 1e16 up or below 1e-4 use an exponent
/// (1e16, 1.5e-5).
std::string format_number(double value);

/// Colour stays on unless NO_COLOR holds a non-empty value.
bool colour_from_env(const char* no_color);

/// One whole log line, newline included.
std::string format_line(std::chrono::system_clock::time_point now, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour);

}  // namespace kestrane::log
