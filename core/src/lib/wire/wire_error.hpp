#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrane::wire {

/// Every value that crosses the command boundary is an ordered JSON value:
/// the plain nlohmann type sorts keys, and records keep their declared order.
/// Declared only here, so that a header that names record shapes (wire.hpp)
/// does not parse the whole library; code that works on values includes
/// wire_codec.hpp or wire_text.hpp, which bring it.
using Json = nlohmann::ordered_json;

/// Any failure of the JSON layer; `what()` is the reason as the page sees it.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The text is not JSON (or nests too deeply). `what()` reads
/// "{reason} at line {line} column {column}".
class ParseError : public Error {
 public:
  ParseError(std::string reason, std::size_t line, std::size_t column);
  const std::string& reason() const { return reason_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

 private:
  std::string reason_;
  std::size_t line_;
  std::size_t column_;
};

/// The JSON is well formed but does not have the shape of the type read.
class DecodeError : public Error {
 public:
  using Error::Error;
};

/// A value cannot be written as JSON text (a string that is not UTF-8).
class WriteError : public Error {
 public:
  using Error::Error;
};

/// How a reason names the value it found: "null", "integer `5`",
/// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);

/// A float the way the reasons print it: shortest text that reads back
/// exactly, always with a fraction or an exponent ("1.0", "1e20", "1.5e-7").
std::string format_float(double value);

DecodeError invalid_type(const Json& found, std::string_view expected);
DecodeError invalid_value(const Json& found, std::string_view expected);
DecodeError invalid_length(std::size_t length, std::string_view expected);
DecodeError missing_field(std::string_view wire_name);
DecodeError duplicate_field(std::string_view wire_name);
DecodeError unknown_variant(std::string_view given, std::span<const std::string> expected);

}  // namespace kestrane::wire
