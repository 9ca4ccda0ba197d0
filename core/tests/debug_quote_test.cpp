/*
 * Checks debug_quoted against one table under both InvalidUtf8 policies. Valid text, including
 * escaped ASCII and C1 controls, comes out the same either way. The two outputs differ only where
 * bytes are not UTF-8.
 */
#include "util/debug_quote.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using kestrane::debug_quoted;
using kestrane::InvalidUtf8;

struct QuoteCase {
  std::string_view text;
  std::string_view hex_escaped;
  std::string_view replaced;
};

TEST(DebugQuote, EscapesControlsAndShowsBytesThatAreNotUtf8) {
  // HexEscape writes each bad byte as \xNN, while Replace writes U+FFFD. The cut-off E4 B8 gives
  // one replacement, but the surrogate ED A0 80 gives three, one per byte.
  const QuoteCase cases[] = {
      {"a\"b\\c\n\r\t", R"("a\"b\\c\n\r\t")", R"("a\"b\\c\n\r\t")"},
      {std::string_view("\0\x01\x1b\x7f", 4), R"("\0\u{1}\u{1b}\u{7f}")", R"("\0\u{1}\u{1b}\u{7f}")"},
      // C1 controls are escaped; the characters around them are not.
      {"\xC2\x80\xC2\x9F\xC2\xA0\xC3\xA9\xF0\x9F\x93\x96", "\"\\u{80}\\u{9f}\xC2\xA0\xC3\xA9\xF0\x9F\x93\x96\"",
       "\"\\u{80}\\u{9f}\xC2\xA0\xC3\xA9\xF0\x9F\x93\x96\""},
      {"r\xE9sum\xE9", R"("r\xE9sum\xE9")", "\"r\xEF\xBF\xBDsum\xEF\xBF\xBD\""},
      // A cut-off sequence, and an encoded surrogate, which is not text.
      {"\xE4\xB8z", R"("\xE4\xB8z")", "\"\xEF\xBF\xBDz\""},
      {"\xED\xA0\x80", R"("\xED\xA0\x80")", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // The hex-escaped form is streamed as the failure message, so it names the case that failed.
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quoted(c.text, InvalidUtf8::HexEscape), c.hex_escaped) << c.hex_escaped;
    EXPECT_EQ(debug_quoted(c.text, InvalidUtf8::Replace), c.replaced) << c.hex_escaped;
  }
}

}  // namespace
