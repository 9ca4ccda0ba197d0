#pragma once

// The UTF-8 check thirty-two bytes at a time with AVX2, one step a block, for
// the loops that go through text block by block (utf8.cpp's check, and the
// rope's loader, which copies and measures the text in the same pass). Each
// byte is classified by its high nibble and its predecessor's high and low
// nibbles (three table look-ups whose AND names any error of a two-byte pair,
// util/utf8_classes.hpp), and the third and fourth bytes of longer sequences
// are checked against their leads two and three bytes back. Nothing of it says
// where an error is. x86-64 only; the callers check that the processor has
// AVX2.

#if defined(__x86_64__)

#include <immintrin.h>

#include "util/utf8_classes.hpp"

namespace kestrane::utf8 {

class Avx2Check {
 public:
  __attribute__((target("avx2"), always_inline)) Avx2Check()
      : first_high_(in_both_lanes(classes::kFirstHigh)),
        first_low_(in_both_lanes(classes::kFirstLow)),
        second_high_(in_both_lanes(classes::kSecondHigh)),
        // A block ending within a sequence: its last three bytes above these.
        incomplete_above_(_mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                           static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1))),
        nibble_(_mm256_set1_epi8(0x0F)),
        third_lead_(_mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
        fourth_lead_(_mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))),
        continuation_(_mm256_set1_epi8(static_cast<char>(0x80))),
        error_(_mm256_setzero_si256()),
        incomplete_(_mm256_setzero_si256()) {}

  /// A block of ASCII after the blocks before it: it ends any sequence they
  /// left open (an error then).
  __attribute__((target("avx2"), always_inline)) void ascii_block() {
    error_ = _mm256_or_si256(error_, incomplete_);
    incomplete_ = _mm256_setzero_si256();
  }

  /// A block that holds bytes above ASCII, with the bytes one, two and three
  /// before each of its bytes (the block before's last ones, or nul bytes
  /// before the first block).
  __attribute__((target("avx2"), always_inline)) void block(__m256i input, __m256i prev1, __m256i prev2,
                                                            __m256i prev3) {
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(first_high_, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble_)),
                         _mm256_shuffle_epi8(first_low_, _mm256_and_si256(prev1, nibble_))),
        _mm256_shuffle_epi8(second_high_, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble_)));
    // Third and fourth bytes of a sequence: 0x80 where the byte two back is
    // E0 or above, or the byte three back F0 or above (saturating subtractions).
    const __m256i third = _mm256_subs_epu8(prev2, third_lead_);
    const __m256i fourth = _mm256_subs_epu8(prev3, fourth_lead_);
    const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth), continuation_);
    error_ = _mm256_or_si256(error_, _mm256_xor_si256(must_continue, special));
    incomplete_ = _mm256_subs_epu8(input, incomplete_above_);
  }

  /// Whether every block so far was UTF-8, the last one ending with a whole
  /// character.
  __attribute__((target("avx2"), always_inline)) bool valid() const {
    const __m256i error = _mm256_or_si256(error_, incomplete_);
    return _mm256_testz_si256(error, error) != 0;
  }

 private:
  // A table of sixteen bytes for a shuffle, in both 16-byte lanes of 32.
  __attribute__((target("avx2"), always_inline)) static __m256i in_both_lanes(const char (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }

  __m256i first_high_;
  __m256i first_low_;
  __m256i second_high_;
  __m256i incomplete_above_;
  __m256i nibble_;
  __m256i third_lead_;
  __m256i fourth_lead_;
  __m256i continuation_;
  __m256i error_;
  __m256i incomplete_;
};

}  // namespace kestrane::utf8

#endif
