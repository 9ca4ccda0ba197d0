/*
 * Builds TOML basic strings and keys for writers that emit their own text. toml_key leaves a key
 * bare when every byte is an ASCII letter, digit, `_` or `-`, and otherwise hands it to
 * toml_string, which escapes the text as it copies it.
 */
#include "lib/wire/toml_text.hpp"

#include <algorithm>
#include <cstdio>

#include "lib/wire/wire_error.hpp"
#include "util/utf8.hpp"

namespace kestrane::wire {

std::string toml_string(std::string_view text) {
  // Checking the whole text first means the byte loop below can copy the bytes of multi-byte
  // characters unchanged without judging each one.
  if (!utf8::is_valid(text)) throw WriteError("a string is not valid UTF-8");
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_key(std::string_view key) {
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : toml_string(key);
}

}  // namespace kestrane::wire
