#include "services/rope_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/utf8.hpp"
#include "util/utf8_avx2.hpp"
#include "util/utf8_classes.hpp"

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

// measure and utf8::is_valid in one pass, copying the text to `out` on the
// way: thirty-two bytes at a time, each loaded once. The UTF-8 check is
// utf8::is_valid's step (util/utf8_avx2.hpp); the counts are count_wide's,
// the look-back taken from the block before instead of loaded again. Blocks of ASCII skip both the check and the
// multi-byte breaks.
__attribute__((target("avx2"))) bool copy_measure_avx2(const unsigned char* s, std::size_t n, unsigned char* out,
                                                       Counts& counts) {
  utf8::Avx2Check check;
  const __m256i below_lead = _mm256_set1_epi8(static_cast<char>(0xC0));  // continuation bytes are below, signed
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

  __m256i previous = _mm256_setzero_si256();  // what the first bytes look back at: no byte at all
  __m256i cont_acc = _mm256_setzero_si256();
  __m256i break_acc = _mm256_setzero_si256();
  __m256i join_acc = _mm256_setzero_si256();
  int pending = 0;  // blocks in the byte counters, which hold at most 255
  // The last block is read from a copy filled up with nul bytes, which count
  // as nothing and cut short any character left open.
  alignas(32) unsigned char last[32] = {};
  for (std::size_t i = 0; i < n; i += 32) {
    const std::size_t left = n - i;
    const unsigned char* at = s + i;
    if (left < 32) {
      std::memcpy(last, at, left);
      at = last;
    }
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if (left >= 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), input);
    } else {
      std::memcpy(out + i, last, left);
    }
    const __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i shifted = _mm256_sub_epi8(input, ten);
    __m256i breaks = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, three), shifted);
    const __m256i crlf = _mm256_and_si256(_mm256_cmpeq_epi8(input, lf), _mm256_cmpeq_epi8(prev1, cr));
    if (_mm256_movemask_epi8(input) == 0) {
      check.ascii_block();
    } else {
      const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
      check.block(input, prev1, prev2, _mm256_alignr_epi8(input, joined, 13));
      cont_acc = _mm256_sub_epi8(cont_acc, _mm256_cmpgt_epi8(below_lead, input));
      const __m256i next_line = _mm256_and_si256(_mm256_cmpeq_epi8(input, nel), _mm256_cmpeq_epi8(prev1, c2));
      const __m256i separator =
          _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(input, fe), a8),
                           _mm256_and_si256(_mm256_cmpeq_epi8(prev1, cont_bits), _mm256_cmpeq_epi8(prev2, e2)));
      breaks = _mm256_or_si256(breaks, _mm256_or_si256(next_line, separator));
    }
    break_acc = _mm256_sub_epi8(break_acc, breaks);
    join_acc = _mm256_sub_epi8(join_acc, crlf);
    previous = input;
    if (++pending == 255 || i + 32 >= n) {
      counts.continuation += sum_bytes_avx2(cont_acc);
      counts.breaks += sum_bytes_avx2(break_acc);
      counts.joined += sum_bytes_avx2(join_acc);
      cont_acc = break_acc = join_acc = _mm256_setzero_si256();
      pending = 0;
    }
  }
  return check.valid();
}

// A table of sixteen bytes for a shuffle, once in each 16-byte lane of 64.
struct LaneTable {
  alignas(64) char bytes[64];
};
constexpr LaneTable in_every_lane(const char (&table)[16]) {
  LaneTable lanes{};
  for (int i = 0; i < 64; ++i) lanes.bytes[i] = table[i % 16];
  return lanes;
}

// GCC 12's AVX-512 headers fill the unused half of some intrinsics with an
// undefined value, which its warnings take for a read of one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// copy_measure_avx2, sixty-four bytes at a time, where the processor has
// AVX-512: the same tables in each 16-byte lane, and the counts taken from
// comparison masks (a bit a byte) instead of byte counters.
__attribute__((target("avx512f,avx512bw,popcnt"))) bool copy_measure_avx512(const unsigned char* s, std::size_t n,
                                                                            unsigned char* out, Counts& counts) {
  static constexpr LaneTable kFirstHighLanes = in_every_lane(utf8::classes::kFirstHigh);
  static constexpr LaneTable kFirstLowLanes = in_every_lane(utf8::classes::kFirstLow);
  static constexpr LaneTable kSecondHighLanes = in_every_lane(utf8::classes::kSecondHigh);
  const __m512i first_high = _mm512_load_si512(kFirstHighLanes.bytes);
  const __m512i first_low = _mm512_load_si512(kFirstLowLanes.bytes);
  const __m512i second_high = _mm512_load_si512(kSecondHighLanes.bytes);
  // A block ending within a sequence: its last three bytes above these.
  alignas(64) static constexpr unsigned char kIncompleteAbove[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,     0xFF,     0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
  const __m512i incomplete_above = _mm512_load_si512(kIncompleteAbove);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i below_lead = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i cont_bits = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i ten = _mm512_set1_epi8(0x0A);
  const __m512i three = _mm512_set1_epi8(3);
  const __m512i lf = _mm512_set1_epi8('\n');
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i nel = _mm512_set1_epi8(static_cast<char>(0x85));
  const __m512i c2 = _mm512_set1_epi8(static_cast<char>(0xC2));
  const __m512i fe = _mm512_set1_epi8(static_cast<char>(0xFE));
  const __m512i a8 = _mm512_set1_epi8(static_cast<char>(0xA8));
  const __m512i e2 = _mm512_set1_epi8(static_cast<char>(0xE2));
  const __m512i third_lead = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m512i fourth_lead = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));

  __m512i error = _mm512_setzero_si512();
  __m512i previous = _mm512_setzero_si512();  // what the first bytes look back at: no byte at all
  __m512i incomplete = _mm512_setzero_si512();
  std::size_t continuation = 0;
  std::size_t breaks = 0;
  std::size_t joined_breaks = 0;
  // The copy goes around the cache, a whole line at a time (a document's
  // leaves are far more than the cache holds, and a store that misses would
  // first read the line it fills): the bytes up to the first line of `out`
  // make a first block of their own, loaded as the last bytes of a block so
  // that the next one looks back at them where it expects them, and nul
  // bytes before them, which count as nothing. The last block is read as nul
  // bytes past the end, which also cut short any character left open.
  const std::size_t first = std::min(n, (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63);
  for (std::size_t i = 0; i < n;) {
    __m512i input;
    if (i == 0 && first != 0) {
      const __mmask64 present = ~__mmask64{0} << (64 - first);
      const auto back = [](const void* at, std::size_t by) {
        return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) - by);
      };
      input = _mm512_maskz_loadu_epi8(present, back(s + first, 64));
      _mm512_mask_storeu_epi8(back(out + first, 64), present, input);
      i = first;
    } else if (n - i >= 64) {
      input = _mm512_loadu_si512(s + i);
      _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), input);
      i += 64;
    } else {
      const __mmask64 present = (__mmask64{1} << (n - i)) - 1;
      input = _mm512_maskz_loadu_epi8(present, s + i);
      _mm512_mask_storeu_epi8(out + i, present, input);
      i = n;
    }
    const __m512i joined = _mm512_alignr_epi32(input, previous, 12);
    const __m512i prev1 = _mm512_alignr_epi8(input, joined, 15);
    __mmask64 line_ends = _mm512_cmple_epu8_mask(_mm512_sub_epi8(input, ten), three);
    const __mmask64 crlf = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(input, lf), prev1, cr);
    if (_mm512_movepi8_mask(input) == 0) {
      error = _mm512_or_si512(error, incomplete);
      incomplete = _mm512_setzero_si512();
    } else {
      const __m512i prev2 = _mm512_alignr_epi8(input, joined, 14);
      const __m512i prev3 = _mm512_alignr_epi8(input, joined, 13);
      const __m512i special = _mm512_and_si512(
          _mm512_and_si512(_mm512_shuffle_epi8(first_high, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
                           _mm512_shuffle_epi8(first_low, _mm512_and_si512(prev1, nibble))),
          _mm512_shuffle_epi8(second_high, _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble)));
      const __m512i must_continue = _mm512_and_si512(
          _mm512_or_si512(_mm512_subs_epu8(prev2, third_lead), _mm512_subs_epu8(prev3, fourth_lead)), cont_bits);
      error = _mm512_or_si512(error, _mm512_xor_si512(must_continue, special));
      incomplete = _mm512_subs_epu8(input, incomplete_above);
      continuation += static_cast<std::size_t>(__builtin_popcountll(_mm512_cmplt_epi8_mask(input, below_lead)));
      const __mmask64 next_line = _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(input, nel), prev1, c2);
      const __mmask64 separator = _mm512_mask_cmpeq_epi8_mask(
          _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(_mm512_and_si512(input, fe), a8), prev1, cont_bits), prev2,
          e2);
      line_ends |= next_line | separator;
    }
    breaks += static_cast<std::size_t>(__builtin_popcountll(line_ends));
    joined_breaks += static_cast<std::size_t>(__builtin_popcountll(crlf));
    previous = input;
  }
  counts.continuation += continuation;
  counts.breaks += breaks;
  counts.joined += joined_breaks;
  error = _mm512_or_si512(error, incomplete);
  return _mm512_test_epi8_mask(error, error) == 0;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool have_avx512() {
  static const bool present = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return present;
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

bool copy_if_utf8(std::string_view text, char* out, TextMetrics& metrics, VectorWidth width) {
  const std::size_t n = text.size();
  metrics = TextMetrics{};
  metrics.bytes = Bytes(n);
  if (n == 0) return true;
#if defined(__x86_64__)
  if (width != VectorWidth::none && have_avx2()) {
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    auto* to = reinterpret_cast<unsigned char*>(out);
    Counts counts;
    const bool wide = width == VectorWidth::widest && have_avx512();
    if (!(wide ? copy_measure_avx512(from, n, to, counts) : copy_measure_avx2(from, n, to, counts))) return false;
    metrics.chars = Chars(n - counts.continuation);
    metrics.breaks = Lines(counts.breaks - counts.joined);
    metrics.starts_with_lf = text.front() == '\n';
    metrics.ends_with_cr = text.back() == '\r';
    return true;
  }
#endif
  if (!utf8::is_valid(text)) return false;
  std::memcpy(out, text.data(), n);
  metrics = measure(text);
  return true;
}

void copies_done() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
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
