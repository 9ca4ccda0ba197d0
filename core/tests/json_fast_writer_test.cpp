/*
 * Checks that a fast compact JSON writer gives byte for byte what the nlohmann library's dump
 * gives, for escape-heavy strings, nested values, numbers, and handler values written straight to
 * text by to_text. On ill-formed UTF-8 the fast writer must return false, and write_compact must
 * throw WriteError. Replies must then match the library's output with replacement characters.
 * to_text must throw the same message that write_compact gives for the encoded value, and
 * value_reply carries that message.
 */
#include "lib/wire/json_fast_writer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/export_types.hpp"
#include "commands/file_records.hpp"
#include "lib/dispatch/reply.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"

namespace kestrane::wire {
namespace {

// Indent -1 gives compact output, ensure_ascii false keeps non-ASCII bytes unescaped, and the
// replace handler writes U+FFFD for ill-formed UTF-8 instead of throwing. This makes it a
// reference even for bad text.
std::string library_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Pieces that need an escape, sit next to one, or cross the eight-byte steps
// of the fast scan.
const std::vector<std::string> kPieces = {"",
                                          "a",
                                          "plain ascii text ",
                                          "\"",
                                          "\\",
                                          "\b",
                                          "\t",
                                          "\n",
                                          "\f",
                                          "\r",
                                          std::string(1, '\0'),
                                          "\x01",
                                          "\x1f",
                                          "\x7f",
                                          " ",
                                          "!",
                                          "#[]{}",
                                          "\xC3\xA9",
                                          "\xE2\x80\x9C",
                                          "\xE2\x80\xA8",
                                          "\xE2\x80\xA9",
                                          "\xE4\xB8\xAD\xE6\x96\x87",
                                          "\xF0\x9F\x98\x80",
                                          "\xEF\xBF\xBF",
                                          "\xF4\x8F\xBF\xBF",
                                          "0123456",
                                          "01234567",
                                          "012345678"};

TEST(JsonFastWriter, WritesTrickyStringsAsTheLibraryDoes) {
  for (const std::string& a : kPieces) {
    for (const std::string& b : kPieces) {
      // Each ordered pair of pieces is joined with three different middles and a repeated at the
      // end, which moves escapes to many offsets, e.g. a="\"", c="xxxxxxx", b="\n".
      for (const std::string& c : {std::string(), std::string("xxxxxxx"), std::string("\n\"")}) {
        const Json value = a + c + b + a;
        std::string out;
        ASSERT_TRUE(write_compact_fast(value, out));
        EXPECT_EQ(out, library_compact(value));
      }
    }
  }

  // Long random strings of the same pieces.
  std::mt19937 random(46);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Each string has 0 to 199 pieces, so some strings are empty and some are several kilobytes.
    const int count = static_cast<int>(random() % 200);
    for (int i = 0; i < count; ++i) text += kPieces[random() % kPieces.size()];
    std::string out;
    ASSERT_TRUE(write_compact_fast(Json(text), out));
    ASSERT_EQ(out, library_compact(Json(text))) << round;
  }
}

TEST(JsonFastWriter, WritesValuesKeysAndNumbersAsTheLibraryDoes) {
  const Json values[] = {
      nullptr,
      true,
      Json::object(),
      Json::array(),
      Json{{"z", 1}, {"a\n\"key\"", {false, nullptr, "\xE2\x80\xA8"}}, {"", Json::object()}},
      Json{0, -1, 42, INT64_MIN, INT64_MAX, UINT64_MAX},
      Json{0.0, -0.0, 1.5, 1e300, -2.5e-300, 0.1, 100.0},
      Json{{"rows", Json::array({Json{{"path", "a/b.md"}, {"line", 3}, {"text", "\t\"x\""}}})}},
  };
  for (const Json& value : values) {
    std::string out;
    ASSERT_TRUE(write_compact_fast(value, out));
    EXPECT_EQ(out, library_compact(value));
    // On well-formed values, write_compact must also equal dump() with its defaults, which throws
    // rather than replaces.
    EXPECT_EQ(write_compact(value), value.dump());
  }
}

// Ill-formed UTF-8 is left to the library: the writer's own error for a
// value, replacement characters in a reply, exactly as before.
TEST(JsonFastWriter, LeavesIllFormedTextToTheLibrary) {
  const std::string cases[] = {"\xff",
                               "ab\x80",
                               "\xC3",
                               "\xC3(",
                               "\xE2\x82",
                               "\xED\xA0\x80",
                               "\xC0\xAF",
                               "\xE0\x80\xAF",
                               "\xF4\x90\x80\x80",
                               "\xF5\x80\x80\x80",
                               "ok \"\n\xfe\xfe",
                               "\xF0\x9F\x98"};
  for (const std::string& text : cases) {
    // The bad text is tried as a top-level string, as a member's value, and as a key.
    for (const Json& value : {Json(text), Json{{"k", text}}, Json{{text, 1}}}) {
      std::string out;
      EXPECT_FALSE(write_compact_fast(value, out)) << text;
      EXPECT_THROW(write_compact(value), WriteError) << text;
      EXPECT_EQ(ok_reply(value).json, library_compact(value)) << text;
    }
  }
}

// Replies are written straight from the handler's value, without a JSON
// value in between: the bytes must be those of the value written by the library.
TEST(JsonFastWriter, WritesHandlersValuesStraightAsTheLibraryWritesTheirJson) {
  std::string every_escape;
  // Covers every control byte from 0x00 to 0x1f, then quote, backslash, slash, DEL and multibyte
  // characters.
  for (int b = 0; b < 0x20; ++b) every_escape += static_cast<char>(b);
  every_escape += "\"\\/\x7f caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xE2\x80\xA8";
  std::string chapter;
  // 2000 lines make a long text in which plain runs alternate with escapes.
  for (int i = 0; i < 2000; ++i) chapter += "Line " + std::to_string(i) + "\t\"quoted\"\r\n" + every_escape;

  const auto same_as_library = [](const auto& value) {
    // On failure, only the first 200 characters of the expected output are shown.
    EXPECT_EQ(to_text(value), encode(value).dump()) << encode(value).dump().substr(0, 200);
  };
  same_as_library(commands::TextFile{chapter, "UTF-8", "abc"});
  same_as_library(commands::TextFile{"", "", ""});
  same_as_library(commands::TextFile{every_escape, "GB18030", every_escape});
  same_as_library(std::vector<commands::SearchMatch>{{"/p/a.md", "a.md", 3, every_escape, 1, 4},
                                                     {"/p/\"b\".md", "b", 0, "", 0, 0}});
  same_as_library(std::vector<commands::SearchMatch>{});
  // Fields left out when empty, and present.
  same_as_library(commands::PandocStatus{true, "3.1", std::nullopt, std::nullopt});
  same_as_library(commands::PandocStatus{false, std::nullopt, "/usr/bin/pandoc", "C:\\pandoc\n"});
  same_as_library(std::optional<std::string>{});
  same_as_library(std::optional<std::string>{every_escape});
  same_as_library(std::vector<std::int64_t>{0, -1, INT64_MIN, INT64_MAX});
  same_as_library(std::vector<std::uint64_t>{0, UINT64_MAX});
  same_as_library(std::vector<bool>{true, false});
  same_as_library(std::map<std::string, std::vector<double>>{{"z", {0.5, -2.0}}, {every_escape, {}}});
}

// Text that is not UTF-8 fails as it did when the library wrote it: the same
// error, which a reply carries as "JSON error: …".
TEST(JsonFastWriter, HandlersValuesThatAreNotUtf8FailAsBefore) {
  // The bad bytes come right after text, after 5000 plain bytes, and on their own.
  for (const std::string& bad : {std::string("ok\xff"), std::string(5000, 'a') + "\xC3", std::string("\xED\xA0\x80")}) {
    const commands::TextFile value{bad, "UTF-8", "v"};
    std::string library_error;
    try {
      // The reference message comes from write_compact on the value's encoded Json.
      write_compact(encode(value));
    } catch (const WriteError& error) {
      library_error = error.what();
    }
    // Guards against an empty reference message, which would make the comparisons below
    // meaningless.
    ASSERT_FALSE(library_error.empty());
    try {
      to_text(value);
      // Reached only if to_text did not throw.
      ADD_FAILURE() << "no error";
    } catch (const WriteError& error) {
      EXPECT_EQ(std::string(error.what()), library_error);
    }
    // value_reply catches the error: the reply is not ok, and its json is the prefixed message
    // dumped as a JSON string.
    const Reply reply = value_reply(value);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, Json("JSON error: " + library_error).dump());
  }
}

}  // namespace
}  // namespace kestrane::wire
