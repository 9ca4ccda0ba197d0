#include "shell/held_reply_text.hpp"

#include <cstdint>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrane::shell {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<JsonStringSpan> longest_json_string_value(std::string_view json) {
  std::optional<JsonStringSpan> longest;
  const char* const data = json.data();
  std::size_t pos = 0;
  while (pos < json.size()) {
    // Outside strings a quote opens one.
    const void* open = std::memchr(data + pos, '"', json.size() - pos);
    if (open == nullptr) break;
    const std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(open) - data) + 1;
    // Its closing quote is the next one after an even run of backslashes.
    std::size_t end = begin;
    for (;;) {
      const void* quote = std::memchr(data + end, '"', json.size() - end);
      if (quote == nullptr) return longest;  // not JSON: no string of it is taken
      end = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
      std::size_t slashes = 0;
      while (end - slashes > begin && data[end - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
      ++end;
    }
    pos = end + 1;
    // A member's name is followed by a colon.
    std::size_t next = pos;
    while (next < json.size() && is_json_space(data[next])) ++next;
    const bool is_name = next < json.size() && data[next] == ':';
    if (!is_name && (!longest || end - begin > longest->end - longest->begin)) longest = JsonStringSpan{begin, end};
  }
  return longest;
}

bool JsonStringUtf16::next(char16_t*& out_ref, char16_t* end) {
  // Kept in a register, not read back through the reference after each store.
  char16_t* out = out_ref;
  const auto fail = [&] {
    out_ref = out;
    return this->fail();
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(content_.data());
  const std::size_t size = content_.size();
  std::size_t i = pos_;
  // Each step writes at most 16 units.
  while (i < size && end - out >= 16) {
#if defined(__SSE2__)
    // Sixteen plain ASCII characters at a time (no escape, quote or control character).
    while (i + 16 <= size && end - out >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))),
          _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20)));  // bytes of 0x80 and over count as negative: below 0x20 too
      if (_mm_movemask_epi8(special) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, zero));
      out += 16;
      i += 16;
    }
    if (i >= size || end - out < 16) break;
#endif
    const unsigned char lead = bytes[i];
    if (lead >= 0x20 && lead < 0x80 && lead != '\\' && lead != '"') {
      *out++ = lead;
      ++i;
    } else if (lead == '\\') {
      if (i + 1 >= size) return fail();
      const char escaped = static_cast<char>(bytes[i + 1]);
      char16_t unit = 0;
      switch (escaped) {
        case '"':
          unit = u'"';
          break;
        case '\\':
          unit = u'\\';
          break;
        case '/':
          unit = u'/';
          break;
        case 'b':
          unit = u'\b';
          break;
        case 'f':
          unit = u'\f';
          break;
        case 'n':
          unit = u'\n';
          break;
        case 'r':
          unit = u'\r';
          break;
        case 't':
          unit = u'\t';
          break;
        case 'u': {
          if (i + 6 > size) return fail();
          std::uint32_t value = 0;
          for (std::size_t k = 2; k < 6; ++k) {
            const int digit = hex_value(static_cast<char>(bytes[i + k]));
            if (digit < 0) return fail();
            value = value << 4 | static_cast<std::uint32_t>(digit);
          }
          *out++ = static_cast<char16_t>(value);
          i += 6;
          continue;
        }
        default:
          return fail();
      }
      *out++ = unit;
      i += 2;
    } else if (lead < 0x80) {
      return fail();  // a control character or a quote, unescaped
    } else {
      // A character of two to four bytes, checked as UTF-8 (no overlong form,
      // no surrogate, nothing past U+10FFFF).
      std::size_t length = 0;
      std::uint32_t value = 0;
      std::uint32_t least = 0;
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
      } else {
        return fail();
      }
      if (i + length > size) return fail();
      for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = bytes[i + k];
        if ((next & 0xC0) != 0x80) return fail();
        value = value << 6 | (next & 0x3F);
      }
      if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return fail();
      if (value >= 0x10000) {
        value -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 | (value >> 10));
        *out++ = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
      } else {
        *out++ = static_cast<char16_t>(value);
      }
      i += length;
    }
  }
  pos_ = i;
  out_ref = out;
  return true;
}

std::size_t json_string_utf16_length(std::string_view content) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  const std::size_t size = content.size();
  // One unit for each byte that starts a character, one more for a four-byte one.
  std::size_t units = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // Continuation bytes (0x80 to 0xBF) are below -64 as signed bytes; leads of
    // four bytes (0xF0 and over) are -16 and over, though below zero.
    const int continuation = _mm_movemask_epi8(_mm_cmplt_epi8(chunk, _mm_set1_epi8(-64)));
    const int four = _mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(-17)), _mm_cmplt_epi8(chunk, _mm_setzero_si128())));
    units += 16 - static_cast<std::size_t>(__builtin_popcount(continuation)) +
             static_cast<std::size_t>(__builtin_popcount(four));
  }
#endif
  for (; i < size; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) ++units;
    if (bytes[i] >= 0xF0) ++units;
  }
  // An escape of two bytes gives one unit, and "\\uXXXX" of six one.
  for (const char* at = content.data();
       (at = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(content.data() + size - at)))) !=
       nullptr;) {
    const bool unicode = at + 1 < content.data() + size && at[1] == 'u';
    const std::size_t length = unicode ? 6 : 2;
    units -= std::min<std::size_t>(length - 1, units);
    at += std::min<std::size_t>(length, static_cast<std::size_t>(content.data() + size - at));
  }
  return units;
}

std::size_t json_string_cut_near(std::string_view content, std::size_t near) {
  for (std::size_t i = near; i < content.size(); ++i) {
    const auto byte = static_cast<unsigned char>(content[i]);
    if (byte == ' ' || byte >= 0xC0) return i;
  }
  return content.size();
}

}  // namespace kestrane::shell
