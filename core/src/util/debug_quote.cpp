#include "util/debug_quote.hpp"

#include <cstdio>

#include "util/utf8.hpp"

namespace kestrane {
namespace {

void append_formatted(std::string& out, const char* format, unsigned value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, format, value);
  out.append(buf, static_cast<std::size_t>(n));
}

// The code point of a well-formed sequence of one or two bytes; every
// character that gets an escape is among them, so longer sequences answer a
// value above all of those.
unsigned short_code_point(std::string_view sequence) {
  // Two-byte example: "é" is C3 A9, so (0x03 << 6) | 0x29 = 0xE9. Answering 0x800 for longer
  // sequences puts them above 0x9F, so they reach the default case and pass through unchanged.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 1) return byte(0);
  if (sequence.size() == 2) return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  return 0x800;
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text, InvalidUtf8 invalid) {
  if (invalid == InvalidUtf8::Replace && !utf8::is_valid(text)) {
    append_debug_quoted(out, utf8::lossy(text), invalid);
    return;
  }
  out.push_back('"');
  while (!text.empty()) {
    const std::size_t length = utf8::leading_sequence_length(text);
    // A length of 0 means the text does not begin with a valid sequence, so one byte is escaped
    // and the scan resumes at the next byte.
    if (length == 0) {
      append_formatted(out, "\\x%02X", static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = text.substr(0, length);
    text.remove_prefix(length);
    switch (const unsigned code_point = short_code_point(sequence)) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
          append_formatted(out, "\\u{%x}", code_point);
        } else {
          out += sequence;
        }
    }
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view text, InvalidUtf8 invalid) {
  std::string out;
  append_debug_quoted(out, text, invalid);
  return out;
}

}  // namespace kestrane
