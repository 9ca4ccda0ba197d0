// A large reply's longest string, handed to the page as the engine's string
// units: found in the reply, and written exactly as the page's JSON.parse
// would read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/held_reply_text.hpp"
#include "shell/sealed_file.hpp"

namespace {

using kestrane::shell::json_string_cut_near;
using kestrane::shell::json_string_utf16_length;
using kestrane::shell::JsonStringUtf16;
using kestrane::shell::longest_json_string_value;
using kestrane::shell::sealed_utf16_memory_file;

std::optional<std::u16string> units_of(const std::string& content) {
  // 16 units of room past the most the content takes, so that no step stops early.
  std::vector<char16_t> out(content.size() + 16);
  JsonStringUtf16 units(content);
  char16_t* at = out.data();
  if (!units.next(at, out.data() + out.size()) || !units.done()) return std::nullopt;
  return std::u16string(out.data(), at);
}

TEST(HeldReplyText, ReadsEveryKindOfCharacterAsJsonParseDoes) {
  const struct {
    std::string content;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {"plain ASCII text, longer than sixteen bytes at a time",
       u"plain ASCII text, longer than sixteen bytes at a time"},
      {R"(\" \\ \/ \b \f \n \r \t)", u"\" \\ / \b \f \n \r \t"},
      {"é 灯塔 \xF0\x9F\x98\x80 end", u"é 灯塔 😀 end"},  // two, three and four bytes
      {"\\u0000\\u001f\\u00E9\\u2028\\ud83d\\ude00", std::u16string(u"\0\x1f\xe9\u2028", 4) + u"😀"},
      {"lone \\ud800 and \\udfff", u"lone \xd800 and \xdfff"},  // as JSON.parse gives them
      {"0123456789abcde\xE7\x81\xAF"
       "0123456789abcdef\\n",
       u"0123456789abcde灯0123456789abcdef\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units_of(c.content), c.units) << c.content;
    EXPECT_EQ(json_string_utf16_length(c.content), c.units.size()) << c.content;
  }
}

TEST(HeldReplyText, RefusesWhatIsNoJsonStringContent) {
  for (const std::string& bad : {
           std::string("a\nb"), std::string("a\"b"), std::string("tab\there"), std::string(1, '\0'),  // unescaped
           std::string("\\x"), std::string("\\"), std::string("\\u12"), std::string("\\u12g4"),       // bad escapes
           std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),                 // not UTF-8
           std::string("\xF4\x90\x80\x80"), std::string("\x80"), std::string("abc\xFF"),
           std::string(40, 'a') + "\x01",  // past the quick run of ASCII
       }) {
    EXPECT_EQ(units_of(bad), std::nullopt) << bad;
  }
}

TEST(HeldReplyText, FindsTheLongestStringValueNotAName) {
  const std::string json = R"({"a_very_long_member_name_indeed":"short","text":"lo\"ng\\","n":["x"]})";
  const auto span = longest_json_string_value(json);
  ASSERT_TRUE(span);
  EXPECT_EQ(json.substr(span->begin, span->end - span->begin), R"(lo\"ng\\)");
  const std::string alone = R"("the whole reply")";
  const auto whole = longest_json_string_value(alone);
  ASSERT_TRUE(whole);
  EXPECT_EQ(alone.substr(whole->begin, whole->end - whole->begin), "the whole reply");
  EXPECT_FALSE(longest_json_string_value(R"({"name":1,"list":[true,null]})"));
}

TEST(HeldReplyText, CutsOnlyWhereNoEscapeOrCharacterIsSplit) {
  const std::string content = "ab\\u00e9\\n\\\\x\xE7\x81\xAF y";
  EXPECT_EQ(json_string_cut_near(content, 1), 13u);   // the lead byte of 灯, past the escapes
  EXPECT_EQ(json_string_cut_near(content, 14), 16u);  // the space, past the rest of 灯
  EXPECT_EQ(json_string_cut_near(content, 17), content.size());
}

TEST(HeldReplyText, WritesTheUnitsToASealedFileInParts) {
  // Megabytes, cut into parts written side by side and each through the
  // writer's buffer many times over, with every kind of character.
  std::string content;
  std::u16string units;
  for (int i = 0; i < 100000; ++i) {
    content += "The keeper \\\"counted\\\" 灯塔 \xF0\x9F\x8C\x8A\\n\\u0000";
    units += std::u16string(u"The keeper \"counted\" 灯塔 🌊\n") + char16_t{0};
  }
  std::size_t count = 0;
  const auto file = sealed_utf16_memory_file("test-reply", content, count);
  ASSERT_TRUE(file);
  EXPECT_EQ(count, units.size());
  struct stat status {};
  ASSERT_EQ(fstat(file.get(), &status), 0);
  ASSERT_EQ(static_cast<std::size_t>(status.st_size), units.size() * sizeof(char16_t));
  std::u16string read(units.size(), u'\0');
  ASSERT_EQ(pread(file.get(), read.data(), static_cast<std::size_t>(status.st_size), 0), status.st_size);
  EXPECT_EQ(read, units);
  const int seals = fcntl(file.get(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);

  std::string error = "unchanged";
  EXPECT_FALSE(sealed_utf16_memory_file("test-reply", content + "\\q", count, &error));
  EXPECT_EQ(error, "");
}

}  // namespace
