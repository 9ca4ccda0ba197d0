#include "services/search/search_lowercase.hpp"

#include "util/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kestrane::search {
namespace {

// A character's lowered form as UTF-8 (no full mapping of one character
// comes near the room here; longer ones are lowered as they come).
struct Lowered {
  std::uint8_t size = 0;
  char bytes[7] = {};
};

constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSigma = 0x03C3;

// The full lower-case mapping of one character, through ICU, as UTF-8.
std::string lower_one(char32_t c) {
  UChar source[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(source, length, c);
  UChar lowered[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = u_strToLower(lowered, 16, source, length, "", &status);
  std::string out;
  if (U_FAILURE(status)) {
    utf8::append(out, c);
    return out;
  }
  for (int32_t i = 0; i < size;) {
    UChar32 lowered_char;
    U16_NEXT_UNSAFE(lowered, i, lowered_char);
    utf8::append(out,
                 static_cast<char32_t>(lowered_char) == kFinalSigma ? kSigma : static_cast<char32_t>(lowered_char));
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
      if (lowered.size() > sizeof(Lowered::bytes)) continue;
      table[c].size = static_cast<std::uint8_t>(lowered.size());
      lowered.copy(table[c].bytes, lowered.size());
    }
  });
  return table;
}

// The character at text[i] and its length in bytes; 0 when the bytes there
// are not a well-formed sequence (checked only when asked to).
template <bool Check>
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  const char32_t lead = b(0);
  if constexpr (Check) {
    length = 0;
    const std::size_t left = text.size() - i;
    const auto tail = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !tail(1)) return 0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !tail(1) || !tail(2)) return 0;
      if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) > 0x9F)) return 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return 0;
      if ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) > 0x8F)) return 0;
    } else {
      return 0;
    }
  }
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

// Writes the lowered text after out's first `written` bytes (advancing it),
// growing `out` ahead of each character. Returns false at an ill-formed
// sequence when checking.
template <bool Check>
bool lower_into(std::string_view text, std::string& out, std::size_t& written, std::vector<std::uint32_t>* origins) {
  const auto& table = plane_table();
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  out.resize(std::max(out.size(), written + n + 16));
  for (std::size_t i = 0; i < n;) {
    if (out.size() < written + 32) out.resize(out.size() * 2 + 32);
    char* dst = out.data() + written;
    if (in[i] < 0x80) {
#ifdef __SSE2__
      if (!origins) {
        // Runs of ASCII sixteen at a time: A to Z gain the 0x20 bit.
        const __m128i below_a = _mm_set1_epi8('A' - 1);
        const __m128i above_z = _mm_set1_epi8('Z' + 1);
        const __m128i bit = _mm_set1_epi8(0x20);
        std::size_t run = 0;
        while (i + run + 16 <= n && out.size() >= written + run + 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + run));
          const int high = _mm_movemask_epi8(v);
          if (high != 0) {
            // The ASCII bytes before the first that is not, one by one.
            for (int k = __builtin_ctz(static_cast<unsigned>(high)); k > 0; --k, ++run) {
              const unsigned char byte = in[i + run];
              dst[run] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            }
            break;
          }
          const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, below_a), _mm_cmpgt_epi8(above_z, v));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + run), _mm_or_si128(v, _mm_and_si128(upper, bit)));
          run += 16;
        }
        if (run > 0) {
          i += run;
          written += run;
          continue;
        }
      }
#endif
      const unsigned char byte = in[i];
      *dst = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
      if (origins) origins->push_back(static_cast<std::uint32_t>(i));
      ++written;
      ++i;
      continue;
    }
    std::size_t length = 0;
    const char32_t c = decode<Check>(text, i, length);
    if (Check && length == 0) return false;
    std::size_t size = 0;
    if (c < 0x10000 && table[c].size != 0) {
      size = table[c].size;
      std::memcpy(dst, table[c].bytes, size);
    } else {
      const std::string lowered = lower_one(c);
      size = lowered.size();
      if (out.size() < written + size) out.resize(written + size + 32);
      std::memcpy(out.data() + written, lowered.data(), size);
    }
    if (origins) origins->insert(origins->end(), size, static_cast<std::uint32_t>(i));
    written += size;
    i += length;
  }
  return true;
}

// The characters that lowering changes, each with its lowered form.
const std::vector<std::pair<char32_t, std::string>>& changed_by_lowering() {
  static std::vector<std::pair<char32_t, std::string>> changed;
  static std::once_flag built;
  std::call_once(built, [] {
    const auto& table = plane_table();
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string self;
      utf8::append(self, c);
      const std::string lowered = table[c].size != 0 ? std::string(table[c].bytes, table[c].size) : lower_one(c);
      if (lowered != self) changed.emplace_back(c, lowered);
    }
    // Beyond the first plane only simple mappings exist, all of them marked.
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
      if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED))
        changed.emplace_back(c, lower_one(c));
    }
  });
  return changed;
}

}  // namespace

std::vector<std::string> lowered_from(char32_t lowered) {
  std::string self;
  utf8::append(self, lowered);
  std::vector<std::string> sources;
  const auto& changed = changed_by_lowering();
  const bool changes =
      std::any_of(changed.begin(), changed.end(), [&](const auto& entry) { return entry.first == lowered; });
  if (!changes) sources.push_back(self);
  for (const auto& [c, form] : changed) {
    if (form.find(self) == std::string::npos) continue;
    std::string source;
    utf8::append(source, c);
    sources.push_back(std::move(source));
  }
  return sources;
}

void lowercase_for_search(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins) {
  std::size_t written = out.size();
  lower_into<false>(text, out, written, origins);
  out.resize(written);
  if (origins) origins->push_back(static_cast<std::uint32_t>(text.size()));
}

bool lowercase_if_utf8(std::string_view text, std::string& out) {
  std::size_t written = 0;
  out.clear();
  const bool ok = lower_into<true>(text, out, written, nullptr);
  out.resize(ok ? written : 0);
  return ok;
}

}  // namespace kestrane::search
