/*
 * Checks that the reply builders give an ok flag plus compact JSON text. The table pins the exact
 * wire text of ok and error replies, where key order is kept and invalid bytes come out as
 * replacement characters. Typed values are written by their shape, and a value that cannot be
 * written becomes an error reply.
 */
#include "lib/dispatch/reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

TEST(Reply, WritesCompactJsonAndShowsBytesThatAreNotTextAsReplacementCharacters) {
  struct Case {
    Reply reply;
    bool ok;
    std::string json;
  };
  const Case cases[] = {
      {ok_reply(), true, "null"},
      {ok_reply(wire::Json{{"b", 1}, {"a", {true, "é/ü"}}}), true, R"({"b":1,"a":[true,"é/ü"]})"},
      {ok_reply(wire::Json("/home/a/\xff\xfe.md")), true, "\"/home/a/\xEF\xBF\xBD\xEF\xBF\xBD.md\""},
      {error_reply("Command x not found"), false, R"("Command x not found")"},
      // A cut-off sequence is one replacement; a surrogate's bytes are three.
      {error_reply("say \"no\"\n\xe2\x82"), false, "\"say \\\"no\\\"\\n\xEF\xBF\xBD\""},
      {error_reply("\xed\xa0\x80!"), false, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.ok, c.ok) << c.json;
    EXPECT_EQ(c.reply.json, c.json);
  }
}

TEST(Reply, TypedValuesAreWrittenByTheirShapeAndAnUnwritableOneIsAnError) {
  const Reply written = value_reply(std::vector<std::string>{"a", "é"});
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.json, R"(["a","é"])");

  // A bad byte inside a typed string is not replaced here. The writer fails, so the reply is an
  // error whose text starts with JSON error.
  const Reply unwritable = value_reply(std::string("\xff"));
  EXPECT_FALSE(unwritable.ok);
  EXPECT_EQ(unwritable.json.rfind("\"JSON error: ", 0), 0u) << unwritable.json;
}

}  // namespace
}  // namespace kestrane
