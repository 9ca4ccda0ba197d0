#pragma once

// Compact JSON as the library writes it (`dump(-1)`), byte for byte, but with
// each string copied in runs: only the bytes that need an escape are looked at
// one by one. A 10 MB chapter in a reply is one long run with a few line breaks.

#include <charconv>
#include <string>
#include <string_view>

#include "lib/wire/wire_error.hpp"

namespace kestrane::wire {

/// Appends `value` written compactly to `out`. False, with `out` in an
/// unspecified state, when a string or key is not well-formed UTF-8: the
/// caller then lets the library write it (its error, or its replacement
/// characters), so ill-formed text is handled in one place.
bool write_compact_fast(const Json& value, std::string& out);

/// Where the next byte of `text` at or after `from` stands that a JSON string
/// escapes (below 0x20, '"' or '\\'), or its size; looked for 32 bytes at a
/// time where the processor can.
std::size_t next_json_escape(std::string_view text, std::size_t from);

/// Appends `text` as a JSON string, quoted and escaped as the library does.
/// False, with `out` in an unspecified state, when it is not well-formed UTF-8.
bool append_json_string(std::string& out, std::string_view text);

/// Appends an integer as the library writes it.
template <class Integer>
void append_json_integer(std::string& out, Integer value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace kestrane::wire
