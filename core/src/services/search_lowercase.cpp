/*
 * Lowers UTF-8 text for search matching, appending to the caller's string. ASCII bytes are lowered
 * in place, and any other character is decoded and looked up in a table of the Basic Multilingual
 * Plane that ICU's root-locale full mapping fills once per process. Characters the table lacks are
 * lowered through ICU on each call, and final sigma always comes out as sigma.
 */
#include "services/search_lowercase.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>
#include <mutex>

namespace kestrane::search {
namespace {

// A character's lowered form as UTF-8 (no full mapping of one character
// comes near the room here; longer ones are lowered as they come).
struct Lowered {
  // Zero marks a character with no table entry (a surrogate, or a mapping longer than seven
  // bytes), which the caller then lowers through lower_one.
  std::uint8_t size = 0;
  char bytes[7] = {};
};

// Encodes c in one to four bytes; for example U+03C3 gives 0xCF 0x83.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSigma = 0x03C3;

// The full lower-case mapping of one character, through ICU, as UTF-8.
std::string lower_one(char32_t c) {
  // Two UTF-16 units hold any code point, including a surrogate pair beyond the first plane.
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar lowered[16];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects the root locale. If ICU reports a failure, the character is kept
  // unchanged.
  const int32_t size = u_strToLower(lowered, 16, source, length, "", &status);
  std::string out;
  if (U_FAILURE(status)) {
    append_utf8(c, out);
    return out;
  }
  for (int32_t i = 0; i < size;) {
    UChar32 lowered_char;
    U16_NEXT_UNSAFE(lowered, i, lowered_char);
    // Folding ς to σ makes a word's sigmas compare the same wherever they stand.
    append_utf8(static_cast<char32_t>(lowered_char) == kFinalSigma ? kSigma : static_cast<char32_t>(lowered_char),
                out);
  }
  return out;
}

// Every character of the Basic Multilingual Plane, lowered once per process.
const std::array<Lowered, 0x10000>& plane_table() {
  static std::array<Lowered, 0x10000> table;
  static std::once_flag built;
  std::call_once(built, [] {
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const std::string lowered = lower_one(c);
      // A mapping too long for the entry leaves size at zero, so it is lowered on each use.
      if (lowered.size() > sizeof(Lowered::bytes)) continue;
      table[c].size = static_cast<std::uint8_t>(lowered.size());
      lowered.copy(table[c].bytes, lowered.size());
    }
  });
  return table;
}

// The character at text[i] (well-formed) and its length in bytes.
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
  // The bytes are not checked, so the input must be well-formed. For example, 0xC3 0xA9 decodes to
  // U+00E9.
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  const char32_t lead = b(0);
  if (lead < 0xE0) {
    length = 2;
    return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = 3;
    return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  length = 4;
  return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

}  // namespace

void lowercase_for_search(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins) {
  const auto& table = plane_table();
  out.reserve(out.size() + text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
      if (origins) origins->push_back(static_cast<std::uint32_t>(i));
      ++i;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = decode(text, i, length);
    const std::size_t before = out.size();
    if (c < 0x10000 && table[c].size != 0) {
      out.append(table[c].bytes, table[c].size);
    } else {
      out += lower_one(c);
    }
    // Each output byte records the offset of its character's lead byte. For example, İ at offset 5
    // lowers to three bytes, so three 5s are added.
    if (origins) origins->insert(origins->end(), out.size() - before, static_cast<std::uint32_t>(i));
    i += length;
  }
  // The closing entry lets a match that ends at the text's end map to an end offset.
  if (origins) origins->push_back(static_cast<std::uint32_t>(n));
}

}  // namespace kestrane::search
