#include "services/rope_text.hpp"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrane::rope_document {
namespace {

std::uint8_t at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// What byte `i` adds to the counts, looking back at most two bytes: whether
// it continues a character, starts a break, or is the LF of a CR LF.
struct ByteClass {
  bool continuation;
  bool starts_break;
  bool joins_cr;
};

ByteClass classify(std::string_view text, std::size_t i) {
  const std::uint8_t b = at(text, i);
  const std::uint8_t prev = i >= 1 ? at(text, i - 1) : 0;
  const std::uint8_t prev2 = i >= 2 ? at(text, i - 2) : 0;
  ByteClass c{};
  c.continuation = (b & 0xC0) == 0x80;
  // Multi-byte breaks are counted at their last byte, which only they end with.
  c.starts_break = (b >= 0x0A && b <= 0x0D) || (b == 0x85 && prev == 0xC2) ||
                   ((b == 0xA8 || b == 0xA9) && prev == 0x80 && prev2 == 0xE2);
  c.joins_cr = b == '\n' && prev == '\r';
  return c;
}

struct Counts {
  std::size_t continuation = 0;
  std::size_t breaks = 0;
  std::size_t joined = 0;

  void add(ByteClass c) {
    continuation += c.continuation;
    breaks += c.starts_break;
    joined += c.joins_cr;
  }
};

Counts count_scalar(std::string_view text, std::size_t from, std::size_t to) {
  Counts counts;
  for (std::size_t i = from; i < to; ++i) counts.add(classify(text, i));
  return counts;
}

#ifdef __SSE2__
std::size_t sum_bytes(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// The same classification, sixteen bytes at a time, from byte `from` (at
// least 2, so the look-back loads stay inside the text).
Counts count_wide(std::string_view text, std::size_t from, std::size_t& stopped_at) {
  const char* data = text.data();
  const std::size_t n = text.size();
  const __m128i cont_mask = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i cont_bits = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i ten = _mm_set1_epi8(0x0A);
  const __m128i three = _mm_set1_epi8(3);
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nel = _mm_set1_epi8(static_cast<char>(0x85));
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i a8 = _mm_set1_epi8(static_cast<char>(0xA8));
  const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));

  Counts counts;
  std::size_t i = from;
  while (i + 16 <= n) {
    __m128i cont_acc = _mm_setzero_si128();
    __m128i break_acc = _mm_setzero_si128();
    __m128i join_acc = _mm_setzero_si128();
    // Byte counters hold at most 255 before they are summed.
    for (int round = 0; round < 255 && i + 16 <= n; ++round, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 2));
      const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, cont_mask), cont_bits);
      const __m128i shifted = _mm_sub_epi8(v, ten);
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, three), shifted);
      const __m128i next_line = _mm_and_si128(_mm_cmpeq_epi8(v, nel), _mm_cmpeq_epi8(v1, c2));
      const __m128i separator = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(v, fe), a8),
                                              _mm_and_si128(_mm_cmpeq_epi8(v1, cont_bits), _mm_cmpeq_epi8(v2, e2)));
      const __m128i joined = _mm_and_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v1, cr));
      cont_acc = _mm_sub_epi8(cont_acc, cont);
      break_acc = _mm_sub_epi8(break_acc, _mm_or_si128(control, _mm_or_si128(next_line, separator)));
      join_acc = _mm_sub_epi8(join_acc, joined);
    }
    counts.continuation += sum_bytes(cont_acc);
    counts.breaks += sum_bytes(break_acc);
    counts.joined += sum_bytes(join_acc);
  }
  stopped_at = i;
  return counts;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t sum_bytes_avx2(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  return static_cast<std::size_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<std::size_t>(_mm256_extract_epi64(sums, 3));
}

// count_wide, thirty-two bytes at a time.
__attribute__((target("avx2"))) Counts count_wide_avx2(std::string_view text, std::size_t from,
                                                       std::size_t& stopped_at) {
  const char* data = text.data();
  const std::size_t n = text.size();
  const __m256i cont_mask = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i cont_bits = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i ten = _mm256_set1_epi8(0x0A);
  const __m256i three = _mm256_set1_epi8(3);
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i nel = _mm256_set1_epi8(static_cast<char>(0x85));
  const __m256i c2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i fe = _mm256_set1_epi8(static_cast<char>(0xFE));
  const __m256i a8 = _mm256_set1_epi8(static_cast<char>(0xA8));
  const __m256i e2 = _mm256_set1_epi8(static_cast<char>(0xE2));

  Counts counts;
  std::size_t i = from;
  while (i + 32 <= n) {
    __m256i cont_acc = _mm256_setzero_si256();
    __m256i break_acc = _mm256_setzero_si256();
    __m256i join_acc = _mm256_setzero_si256();
    for (int round = 0; round < 255 && i + 32 <= n; ++round, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i - 1));
      const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i - 2));
      const __m256i cont = _mm256_cmpeq_epi8(_mm256_and_si256(v, cont_mask), cont_bits);
      const __m256i shifted = _mm256_sub_epi8(v, ten);
      const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, three), shifted);
      const __m256i next_line = _mm256_and_si256(_mm256_cmpeq_epi8(v, nel), _mm256_cmpeq_epi8(v1, c2));
      const __m256i separator =
          _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(v, fe), a8),
                           _mm256_and_si256(_mm256_cmpeq_epi8(v1, cont_bits), _mm256_cmpeq_epi8(v2, e2)));
      const __m256i joined = _mm256_and_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v1, cr));
      cont_acc = _mm256_sub_epi8(cont_acc, cont);
      break_acc = _mm256_sub_epi8(break_acc, _mm256_or_si256(control, _mm256_or_si256(next_line, separator)));
      join_acc = _mm256_sub_epi8(join_acc, joined);
    }
    counts.continuation += sum_bytes_avx2(cont_acc);
    counts.breaks += sum_bytes_avx2(break_acc);
    counts.joined += sum_bytes_avx2(join_acc);
  }
  stopped_at = i;
  return counts;
}

bool have_avx2() {
  static const bool present = __builtin_cpu_supports("avx2");
  return present;
}
#endif

}  // namespace

TextMetrics operator+(const TextMetrics& text, const TextMetrics& next) {
  TextMetrics joined;
  joined.bytes = text.bytes + next.bytes;
  joined.chars = text.chars + next.chars;
  joined.breaks = text.breaks + next.breaks - Lines(text.ends_with_cr && next.starts_with_lf ? 1 : 0);
  joined.starts_with_lf = text.bytes.value != 0 ? text.starts_with_lf : next.starts_with_lf;
  joined.ends_with_cr = next.bytes.value != 0 ? next.ends_with_cr : text.ends_with_cr;
  return joined;
}

TextMetrics measure(std::string_view text) {
  TextMetrics metrics;
  const std::size_t n = text.size();
  metrics.bytes = Bytes(n);
  if (n == 0) return metrics;
  metrics.starts_with_lf = text.front() == '\n';
  metrics.ends_with_cr = text.back() == '\r';

  const std::size_t head = n < 2 ? n : 2;
  Counts counts = count_scalar(text, 0, head);
  std::size_t done = head;
#if defined(__x86_64__)
  if (have_avx2()) {
    const Counts wide = count_wide_avx2(text, head, done);
    counts.continuation += wide.continuation;
    counts.breaks += wide.breaks;
    counts.joined += wide.joined;
  }
#endif
#ifdef __SSE2__
  const Counts wide = count_wide(text, done, done);
  counts.continuation += wide.continuation;
  counts.breaks += wide.breaks;
  counts.joined += wide.joined;
#endif
  const Counts tail = count_scalar(text, done, n);
  metrics.chars = Chars(n - counts.continuation - tail.continuation);
  metrics.breaks = Lines(counts.breaks + tail.breaks - counts.joined - tail.joined);
  return metrics;
}

Bytes byte_of_char(std::string_view text, Chars index_in_chars) {
  const std::size_t index = index_in_chars.value;
  const std::size_t n = text.size();
  std::size_t seen = 0;
  std::size_t i = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    // A continuation byte has its top bit set and the next one clear.
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    // One bit per continuation byte, summed by a multiplication into the top byte.
    const std::size_t starts = 8 - static_cast<std::size_t>(((continuation >> 7) * 0x0101010101010101ULL) >> 56);
    if (seen + starts > index) break;
    seen += starts;
    i += 8;
  }
  for (; i < n; ++i) {
    if ((at(text, i) & 0xC0) == 0x80) continue;
    if (seen == index) return Bytes(i);
    ++seen;
  }
  return Bytes(n);
}

bool starts_break(std::string_view text, std::size_t i, bool after_cr) {
  const std::uint8_t b = at(text, i);
  if (b == '\n') return !after_cr;
  if (b >= 0x0B && b <= 0x0D) return true;
  if (b == 0xC2) return i + 1 < text.size() && at(text, i + 1) == 0x85;
  if (b == 0xE2) {
    return i + 2 < text.size() && at(text, i + 1) == 0x80 && (at(text, i + 2) == 0xA8 || at(text, i + 2) == 0xA9);
  }
  return false;
}

}  // namespace kestrane::rope_document
