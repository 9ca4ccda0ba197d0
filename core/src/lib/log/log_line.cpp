/*
 * Formats one event as a single text line: a UTC timestamp with microseconds, a five-character
 * level word, the target and a colon, the message, then name=value fields, ending in a newline.
 * ANSI styles are written only when colour is on, each closed by a reset. Values are rendered by
 * their kind: quoted with escapes, bare, as shortest round-trip decimals, or as lists of quoted
 * items. The Field builders only store views; all text work happens in format_line.
 */
#include "lib/log/log_line.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "util/debug_quote.hpp"
#include "util/utf8.hpp"

namespace kestrane::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

// Info and Warn carry a leading space so every level word is five characters wide and the targets
// line up.
std::string_view level_word(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  // Reached only for a value outside the enumerators.
  return "ERROR";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "\x1b[31m";
}

// Writes "YYYY-MM-DDTHH:MM:SS.ffffffZ". floor rather than truncation keeps the time of day
// non-negative for instants before the epoch, and since micros is in microseconds, subseconds()
// counts microseconds.
void append_time(std::string& out, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(now);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", static_cast<int>(date.year()),
                              static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                              static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                              static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  out.append(buf, static_cast<std::size_t>(n));
}

// Text that is not UTF-8 is shown the way the rest of the line shows it.
void append_quoted(std::string& out, std::string_view value) { append_debug_quoted(out, value, InvalidUtf8::Replace); }

// Valid UTF-8 goes in unchanged; anything else goes through utf8::lossy first.
void append_display(std::string& out, std::string_view value) {
  if (utf8::is_valid(value)) {
    out += value;
  } else {
    out += utf8::lossy(value);
  }
}

void append_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buf[128];
  const double magnitude = std::fabs(value);
  // With no precision given, to_chars writes the shortest digits that read back to the same
  // double. In the plain range, 1234.0 gives "1234" and then ".0" is appended; 0.5 stays "0.5".
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto result = std::to_chars(buf, buf + sizeof buf, value, format);
  const std::string_view digits(buf, static_cast<std::size_t>(result.ptr - buf));
  if (plain) {
    out += digits;
    if (digits.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // to_chars writes "1.5e-05" and "1e+16"; keep the exponent short.
  const std::size_t e = digits.find('e');
  out += digits.substr(0, e + 1);
  std::string_view exponent = digits.substr(e + 1);
  if (exponent.front() == '-') out.push_back('-');
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

void append_list(std::string& out, std::span<const std::string> items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, items[i]);
  }
  out.push_back(']');
}

// A kind outside the four enumerators writes no value after the '='.
void append_value(std::string& out, const Field& field) {
  switch (field.kind) {
    case Field::Kind::Text:
      append_quoted(out, field.str);
      return;
    case Field::Kind::Display:
      append_display(out, field.str);
      return;
    case Field::Kind::Number:
      append_number(out, field.num);
      return;
    case Field::Kind::List:
      append_list(out, field.items);
      return;
  }
}

}  // namespace

// Only views are stored: the caller's strings must outlive every format_line call that uses this
// field.
Field text(std::string_view name, std::string_view value) { return Field{name, Field::Kind::Text, value, 0.0, {}}; }

Field display(std::string_view name, std::string_view value) {
  return Field{name, Field::Kind::Display, value, 0.0, {}};
}

Field number(std::string_view name, double value) { return Field{name, Field::Kind::Number, {}, value, {}}; }

Field list(std::string_view name, std::span<const std::string> items) {
  return Field{name, Field::Kind::List, {}, 0.0, items};
}

std::string quote(std::string_view value) {
  std::string out;
  append_quoted(out, value);
  return out;
}

std::string format_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

// A null or empty NO_COLOR keeps colour on, and so does a value that is not valid UTF-8; only a
// non-empty UTF-8 value turns it off.
bool colour_from_env(const char* no_color) {
  if (no_color == nullptr || *no_color == '\0') return true;
  return !utf8::is_valid(no_color);
}

std::string format_line(std::chrono::system_clock::time_point now, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour) {
  std::string out;
  // Only a sizing guess, about 64 bytes for the fixed parts and 32 per field; longer lines still
  // grow as needed.
  out.reserve(64 + target.size() + message.size() + fields.size() * 32);
  // With colour off this writes nothing, so the plain line holds the same text with no escape
  // codes.
  const auto style = [&](std::string_view code) {
    if (colour) out += code;
  };

  style(kDim);
  append_time(out, now);
  style(kReset);
  out.push_back(' ');
  style(level_colour(level));
  out += level_word(level);
  style(kReset);
  out.push_back(' ');
  style(kDim);
  // The target is appended as given, without the UTF-8 check the message gets.
  out += target;
  out.push_back(':');
  style(kReset);
  out.push_back(' ');
  append_display(out, message);
  for (const Field& field : fields) {
    out.push_back(' ');
    style(kItalic);
    out += field.name;
    style(kReset);
    style(kDim);
    out.push_back('=');
    style(kReset);
    append_value(out, field);
  }
  out.push_back('\n');
  return out;
}

}  // namespace kestrane::log
