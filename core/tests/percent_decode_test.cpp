/*
 * Pins down two percent-decoders that differ only on malformed escapes. percent_decode_lenient
 * keeps a "%" that does not begin a valid two-hex-digit escape as a literal character.
 * percent_decode_strict instead refuses the whole input by returning an empty optional. Hex digits
 * are accepted in either case, and decoded bytes are not interpreted.
 */
#include "util/percent_decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using kestrane::percent_decode_lenient;
using kestrane::percent_decode_strict;

TEST(PercentDecode, LenientKeepsPercentSignsThatStartNoEscape) {
  // In "%%41", the first "%" is followed by "%4", which is not an escape, so it stays literal;
  // "%41" then decodes to "A", giving "%A". A trailing "100%" and a short "%4" likewise stay as
  // they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/my%20file.txt", "/my file.txt"},
      {"%41%62", "Ab"},
      {"%2F%2e%2E", "/.."},
      {"%e4%b8%ad", "\xe4\xb8\xad"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
  };
  // The input is streamed after a failure so the message names the failing case.
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode_lenient(input), expected) << input;
}

TEST(PercentDecode, StrictRefusesTextWithABrokenEscape) {
  // A decoded NUL stays inside the result, hence the three-byte std::string("a\0b", 3). Empty
  // input decodes to an empty string, not to nullopt. Every malformed escape that the lenient
  // decoder keeps is a refusal here.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/my%20file.txt", "/my file.txt"},
      {"%2F%2e%2E", "/.."},
      {"a%00b", std::string("a\0b", 3)},
      {"", ""},
      {"100%", std::nullopt},
      {"%4", std::nullopt},
      {"%zz", std::nullopt},
      {"%4g", std::nullopt},
      {"%%41", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode_strict(input), expected) << input;
}

}  // namespace
