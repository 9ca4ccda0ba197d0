#include "lib/wire/json_fast_writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"

namespace kestrane::wire {
namespace {

// Where the next byte that JSON escapes (below 0x20, '"' or '\\') stands at
// or after `pos`, or `size`. Bytes of multi-byte characters are copied as they
// are.
std::size_t next_escape_plain(const unsigned char* bytes, std::size_t pos, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (pos + 8 <= size) {
    std::uint64_t word;
    __builtin_memcpy(&word, bytes + pos, 8);
    // A byte below 0x20 (not one at or above 0x80), '"' or '\\': may flag a
    // byte after a real one too, so the bytes are then looked at one by one.
    const std::uint64_t low = (word - kOnes * 0x20) & ~word;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t slash = word ^ (kOnes * '\\');
    if (((low | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHigh) != 0) break;
    pos += 8;
  }
  for (; pos < size; ++pos) {
    const unsigned char byte = bytes[pos];
    if (byte < 0x20 || byte == '"' || byte == '\\') return pos;
  }
  return size;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t next_escape_avx2(const unsigned char* bytes, std::size_t pos,
                                                             std::size_t size) {
  const __m256i control = _mm256_set1_epi8(0x1F);
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i slash = _mm256_set1_epi8('\\');
  while (pos + 32 <= size) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + pos));
    const __m256i below = _mm256_cmpeq_epi8(_mm256_min_epu8(block, control), block);
    const __m256i marks =
        _mm256_or_si256(below, _mm256_or_si256(_mm256_cmpeq_epi8(block, quote), _mm256_cmpeq_epi8(block, slash)));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(marks));
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(mask));
    pos += 32;
  }
  return next_escape_plain(bytes, pos, size);
}
#endif

using NextEscape = std::size_t (*)(const unsigned char*, std::size_t, std::size_t);

NextEscape next_escape_finder() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return &next_escape_avx2;
#endif
  return &next_escape_plain;
}

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escaped, sizeof escaped);
    }
  }
}

}  // namespace

std::size_t next_json_escape(std::string_view text, std::size_t from) {
  static const NextEscape next_escape = next_escape_finder();
  if (from >= text.size()) return text.size();
  return next_escape(reinterpret_cast<const unsigned char*>(text.data()), from, text.size());
}

bool append_json_string(std::string& out, std::string_view text) {
  // Checked whole first (32 bytes at a time where the processor can), so the
  // copy below looks only for the bytes it escapes.
  if (!utf8::is_valid(text)) return false;
  static const NextEscape next_escape = next_escape_finder();
  // Room for the text, its quotes and a few escapes (a line break every
  // eighty bytes or so), so that a long text is not copied again as the
  // output grows, and for the nul a script call appends.
  out.reserve(out.size() + text.size() + text.size() / 32 + 8);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;
  for (std::size_t pos = next_escape(bytes, 0, size); pos < size; pos = next_escape(bytes, pos, size)) {
    out.append(text.data() + run, pos - run);
    append_escape(out, bytes[pos]);
    run = ++pos;
  }
  out.append(text.data() + run, size - run);
  out.push_back('"');
  return true;
}

bool write_compact_fast(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_json_string(out, key)) return false;
        out.push_back(':');
        if (!write_compact_fast(member, out)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_compact_fast(element, out)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::string:
      return append_json_string(out, value.get_ref<const Json::string_t&>());
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::number_integer:
      append_json_integer(out, value.get<Json::number_integer_t>());
      return true;
    case Json::value_t::number_unsigned:
      append_json_integer(out, value.get<Json::number_unsigned_t>());
      return true;
    default:
      // Floating-point numbers, binary values: the library's own form.
      out += value.dump();
      return true;
  }
}

}  // namespace kestrane::wire
