#include "util/percent_decode.hpp"

namespace kestrane {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the escape that starts at `text[at]` (a "%"), if it is one.
std::optional<char> escaped_byte(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size()) return std::nullopt;
  const int high = hex_value(text[at + 1]);
  const int low = hex_value(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

// Decodes `text`; a "%" without a valid escape is kept when `lenient`, and
// fails the whole text otherwise.
std::optional<std::string> decode(std::string_view text, bool lenient) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    const auto byte = escaped_byte(text, i);
    if (!byte) {
      if (!lenient) return std::nullopt;
      out.push_back('%');
      continue;
    }
    out.push_back(*byte);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> percent_decode_strict(std::string_view text) { return decode(text, false); }

std::string percent_decode_lenient(std::string_view text) { return *decode(text, true); }

}  // namespace kestrane
