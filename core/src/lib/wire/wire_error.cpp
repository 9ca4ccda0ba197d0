/*
 * Builds the text of the wire errors. ParseError appends a line and column to its reason. The
 * DecodeError helpers join a fixed phrase, a description of the JSON value found and what was
 * expected. format_float renders doubles for these descriptions: plain decimals for moderate
 * magnitudes and exponent form otherwise.
 */
#include "lib/wire/wire_error.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "util/debug_quote.hpp"

namespace kestrane::wire {
namespace {

std::string quoted_in_backticks(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

ParseError::ParseError(std::string reason, std::size_t line, std::size_t column)
    : Error(reason + " at line " + std::to_string(line) + " column " + std::to_string(column)),
      reason_(std::move(reason)),
      line_(line),
      column_(column) {}

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  char buffer[64];
  // Scientific format without a precision gives the shortest digits that read back to the same
  // double, e.g. "1.2345e+03" for 1234.5.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

  // Split "-d.ddde+XX" into sign, significant digits and decimal exponent.
  const bool negative = text.front() == '-';
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (const char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e_at + 1);
  // from_chars does not accept a leading '+', so the sign is skipped before parsing.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  std::string out = negative ? "-" : "";
  // Traced cases: 1e2 gives digits "1", point 3, so "100.0"; 1234.5 gives "12345", point 4, so
  // "1234.5"; 1e-5 gives point -4, so "0.00001"; 1e-6 gives point -5, so "1e-6"; 1e20 gives point
  // 21, over 16, so "1e20".
  if (point >= length && point <= 16) {
    out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (length == 1) {
    out += digits + "e" + std::to_string(point - 1);
  } else {
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(point - 1);
  }
  return out;
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Non-negative integers are stored unsigned and negative ones signed, so both kinds print as
    // integers.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

DecodeError invalid_type(const Json& found, std::string_view expected) {
  return DecodeError("invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

DecodeError invalid_value(const Json& found, std::string_view expected) {
  return DecodeError("invalid value: " + describe_found(found) + ", expected " + std::string(expected));
}

DecodeError invalid_length(std::size_t length, std::string_view expected) {
  return DecodeError("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

DecodeError missing_field(std::string_view wire_name) {
  return DecodeError("missing field " + quoted_in_backticks(wire_name));
}

DecodeError duplicate_field(std::string_view wire_name) {
  return DecodeError("duplicate field " + quoted_in_backticks(wire_name));
}

// Phrasing follows the count of names: none, "expected `a`", "expected `a` or `b`", or "expected
// one of `a`, `b`, `c`".
DecodeError unknown_variant(std::string_view given, std::span<const std::string> expected) {
  std::string text = "unknown variant " + quoted_in_backticks(given) + ", ";
  if (expected.empty()) {
    text += "there are no variants";
  } else if (expected.size() == 1) {
    text += "expected " + quoted_in_backticks(expected[0]);
  } else if (expected.size() == 2) {
    text += "expected " + quoted_in_backticks(expected[0]) + " or " + quoted_in_backticks(expected[1]);
  } else {
    text += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) text += ", ";
      text += quoted_in_backticks(expected[i]);
    }
  }
  return DecodeError(text);
}

}  // namespace kestrane::wire
