/*
 * Tests the UTF-8 helpers against fixed cases and a randomized comparison: lossy repair, is_valid,
 * append at each encoded length, white-space trimming at both ends, and valid_prefix, whose
 * word-at-a-time ASCII skipping must stop exactly where stepping with leading_sequence_length
 * stops.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Utf8, LossyReplacesEachMaximalIllFormedSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A truncated sequence that could still have continued becomes one replacement, while bytes that
  // can begin no valid sequence count one each, as the overlong (2) and surrogate (3) cases show.
  const LossyCase cases[] = {
      {"ascii", "plain.md", "plain.md"},
      {"valid multibyte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x96", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x96"},
      {"lone continuation", "a\x80z", "a" + fffd + "z"},
      {"truncated three-byte", "a\xE2\x82z", "a" + fffd + "z"},
      {"truncated at end", "a\xF0\x9F\x93", "a" + fffd},
      {"overlong two-byte", "\xC0\xAF", fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"latin-1 bytes", "r\xE9sum\xE9", "r" + fffd + "sum" + fffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kestrane::utf8::lossy(c.input), c.expected) << c.name;
    // is_valid must be true exactly when lossy left the input unchanged.
    EXPECT_EQ(kestrane::utf8::is_valid(c.input), c.input == c.expected) << c.name;
  }
}

TEST(Utf8, AppendWritesEachLengthAtItsBoundaries) {
  // Each code point is the last or first one of a one-, two-, three- or four-byte length.
  const struct {
    char32_t code;
    std::string bytes;
  } cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Starting from x shows that append adds to the end instead of replacing the string.
    std::string out = "x";
    kestrane::utf8::append(out, c.code);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<std::uint32_t>(c.code);
    EXPECT_TRUE(kestrane::utf8::is_valid(out));
  }
}

TEST(Utf8, TrimWhiteSpaceTakesUnicodeWhiteSpaceFromBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The middle cases show that interior white space is kept and that a character that is not white
  // space at an end stops the trimming, while the last two cases trim to nothing.
  const Case cases[] = {
      {" \t\r\n/usr/bin/pandoc\v\f", "/usr/bin/pandoc"},
      // NEL, NBSP, en quad, em space, ideographic space, narrow NBSP and the
      // line separator, mixed with ASCII white space.
      {"\xC2\x85\xC2\xA0 \xE2\x80\x80id:secret\xE2\x80\x83\xE3\x80\x80\xE2\x80\xAF\n\xE2\x80\xA8", "id:secret"},
      {"a \xE3\x80\x80 b", "a \xE3\x80\x80 b"},
      // A zero-width space is no white space.
      {"\xE2\x80\x8B x", "\xE2\x80\x8B x"},
      {" \xE2\x80\x8A ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kestrane::utf8::trim_white_space(c.input), c.expected) << c.input;
}

// The check skips ASCII a word at a time: every kind of ill-formed sequence,
// at every place within and across those words, must stop it where the
// sequence-by-sequence reading stops.
TEST(Utf8, ValidPrefixStopsWhereReadingSequenceBySequenceStops) {
  const std::vector<std::string> pieces = {"a",
                                           "abcdefg",
                                           "\xC3\xA9",
                                           "\xE4\xB8\xAD",
                                           "\xF0\x9F\x98\x80",
                                           "\xEF\xBF\xBF",
                                           "\xF4\x8F\xBF\xBF",
                                           "\x80",
                                           "\xBF",
                                           "\xC0\xAF",
                                           "\xC1\xBF",
                                           "\xC3",
                                           "\xE0\x80\xAF",
                                           "\xE0\xA0",
                                           "\xED\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80\x80\x80",
                                           "\xFE",
                                           "\xFF",
                                           "\xF0\x9F\x98",
                                           std::string(1, '\0')};
  // The reference advances by each sequence's length and stops at the first place where
  // leading_sequence_length reports 0, returning the number of bytes consumed.
  const auto reference = [](std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t length = kestrane::utf8::leading_sequence_length(bytes.substr(at));
      if (length == 0) break;
      at += length;
    }
    return at;
  };
  // The first seven pieces are whole characters. Long texts (checked a block
  // at a time) are made of them, with at most one other piece at a random place.
  const std::size_t whole = 7;
  // The seed is fixed, so a failing round number reproduces the same text.
  std::mt19937 random(8);
  for (int round = 0; round < 60000; ++round) {
    std::string bytes;
    // Remainder 0 joins up to 11 pieces of any kind; remainder 1 sets odd to -1, so every piece is
    // whole; remainder 2 puts one arbitrary piece at index odd, and count + 1 keeps the modulus
    // nonzero when count is 0.
    if (round % 3 == 0) {
      for (int count = static_cast<int>(random() % 12); count > 0; --count) bytes += pieces[random() % pieces.size()];
    } else {
      const int count = static_cast<int>(random() % 120);
      const int odd = round % 3 == 1 ? -1 : static_cast<int>(random() % (count + 1));
      for (int k = 0; k <= count; ++k) {
        bytes += k == odd ? pieces[random() % pieces.size()] : pieces[random() % whole];
      }
    }
    // ASSERT stops at the first mismatching round instead of reporting thousands of them.
    ASSERT_EQ(kestrane::utf8::valid_prefix(bytes), reference(bytes)) << round;
    ASSERT_EQ(kestrane::utf8::is_valid(bytes), reference(bytes) == bytes.size()) << round;
  }
}

}  // namespace
