#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct LossyCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(Utf8, LossyReplacesEachMaximalIllFormedSubsequence) {
  const std::string fffd = "\xEF\xBF\xBD";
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
    EXPECT_EQ(kestrane::utf8::is_valid(c.input), c.input == c.expected) << c.name;
  }
}

}  // namespace
