// How the dispatcher decodes a call's arguments and writes its reply: each
// call against the exact reply text, and bodies that are no JSON.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dispatcher_fixture.hpp"

namespace kestrane {
namespace {

using test::DispatcherTest;
using test::invalid;
using test::missing;
using test::quoted;
using test::ReplyRecorder;

// The echo of read_file: the path in the text of a file record.
std::string read_reply(const std::string& path) {
  // The text goes through quoted, so quotes and backslashes in a path come out escaped. The keys
  // must stay in this order because each case compares the whole reply text character for
  // character.
  return R"({"text":)" + quoted("read " + path) + R"(,"encoding":"UTF-8","version":"v"})";
}

// One row of the table below: the command name, the body sent as the call's JSON text, whether the
// reply should be a success, and the exact reply text expected.
struct ArgumentCase {
  const char* command;
  std::string body;
  // False for every failure: argument errors, state errors and handler errors all come back as
  // JSON strings with this flag cleared.
  bool ok;
  std::string reply;  // JSON text
};

TEST_F(DispatcherTest, AnswersEachCallWithTheExactReply) {
  // Arrays nested 100 deep: 100 opening brackets, then 100 closing ones. The parser accepts this
  // depth, so the body reaches decoding and fails on the type of path, not on nesting. The next
  // test shows that 200 levels fail in the parser instead.
  const std::string deep_but_allowed = "{\"path\":" + std::string(100, '[') + std::string(100, ']') + "}";
  // 8 << 20 is 8,388,608 characters, so a path of about 8 MiB must still be decoded and echoed
  // back whole.
  const std::string huge_path(8 << 20, 'x');
  const std::vector<ArgumentCase> cases = {
      // Arguments decoded from their camelCase keys; extra and injected keys ignored.
      {"read_file", R"({"path":"/p/a.md"})", true, read_reply("/p/a.md")},
      {"read_file", R"({"path":"/p/a.md","open":true})", true,
       R"({"text":"opened /p/a.md","encoding":"UTF-8","version":"v"})"},
      {"read_file", R"({"path":"/a","state":1,"encodingState":2,"app":3,"window":4,"Path":5})", true, read_reply("/a")},
      {"read_file", "{\"path\":\"" + huge_path + "\"}", true, read_reply(huge_path)},
      // Missing keys, and bodies that are not objects.
      {"read_file", "{}", false, missing("read_file", "path")},
      {"read_file", "", false, missing("read_file", "path")},
      {"read_file", "[\"/p/a.md\"]", false, missing("read_file", "path")},
      {"read_file", "\"/p/a.md\"", false, missing("read_file", "path")},
      {"read_file", "5", false, missing("read_file", "path")},
      {"read_file", "null", false, missing("read_file", "path")},
      {"rope_get_lines", R"({"file_id":"a","start_line":0,"end_line":1})", false, missing("rope_get_lines", "fileId")},
      // Values of the wrong type, range or shape.
      {"read_file", R"({"path":null})", false, invalid("read_file", "path", "invalid type: null, expected a string")},
      {"read_file", R"({"path":5})", false,
       invalid("read_file", "path", "invalid type: integer `5`, expected a string")},
      {"rope_get_lines", R"({"fileId":"a","startLine":-1,"endLine":1})", false,
       invalid("rope_get_lines", "startLine", "invalid value: integer `-1`, expected u64")},
      {"rope_get_lines", R"({"fileId":"a","startLine":1.5,"endLine":1})", false,
       invalid("rope_get_lines", "startLine", "invalid type: floating point `1.5`, expected u64")},
      {"rope_line_to_char", R"({"fileId":"a","line":18446744073709551615})", true, "18446744073709551615"},
      {"rope_line_to_char", R"({"fileId":"a","line":18446744073709551616})", false,
       invalid("rope_line_to_char", "line", "invalid type: floating point `1.8446744073709552e19`, expected u64")},
      {"set_plugin_document_state", R"({"content":"","selectionFrom":4294967296,"selectionTo":0,"wordCount":0})", false,
       invalid("set_plugin_document_state", "selectionFrom", "invalid value: integer `4294967296`, expected u32")},
      {"set_plugin_document_state", R"({"content":"","selectionFrom":4294967295,"selectionTo":0,"wordCount":0})", true,
       "null"},
      {"record_writing_stats", R"({"projectDir":"/p","wordDelta":-12,"minutes":3})", false,
       quoted("-12 words in 3 min")},
      {"record_writing_stats", R"({"projectDir":"/p","wordDelta":-12,"minutes":-3})", false,
       invalid("record_writing_stats", "minutes", "invalid value: integer `-3`, expected u64")},
      // The first wrong argument in declaration order is the one named.
      {"rope_get_lines", R"({"endLine":-1,"startLine":-1,"fileId":7})", false,
       invalid("rope_get_lines", "fileId", "invalid type: integer `7`, expected a string")},
      {"rope_get_lines", R"({"fileId":"a","startLine":0})", false, missing("rope_get_lines", "endLine")},
      // Optional arguments: absent and null are nothing; a wrong value fails.
      {"list_directory", R"({"path":"/d"})", true,
       R"([{"name":"absent","path":"/d","is_dir":false,"size":0,"mtime":null,"ctime":null}])"},
      {"list_directory", R"({"path":"/d","showHidden":null})", true,
       R"([{"name":"absent","path":"/d","is_dir":false,"size":0,"mtime":null,"ctime":null}])"},
      {"list_directory", R"({"path":"/d","showHidden":true})", true,
       R"([{"name":"hidden shown","path":"/d","is_dir":false,"size":0,"mtime":null,"ctime":null}])"},
      {"list_directory", R"({"path":"/d","showHidden":"yes"})", false,
       invalid("list_directory", "showHidden", "invalid type: string \"yes\", expected a boolean")},
      {"set_pandoc_path", R"({"path":null})", true, "null"},
      {"set_pandoc_path", "{}", true, "null"},
      {"set_pandoc_path", "[1]", true, "null"},
      {"set_pandoc_path", R"({"path":"/usr/bin/pandoc"})", false, quoted("Invalid input: set to /usr/bin/pandoc")},
      // Structured arguments keep their records' own keys.
      {"read_template_file", R"({"source":"project","id":"t1"})", true,
       R"({"summary":{"id":"t1","source":"project","name":"","mode":"insert","description":null,)"
       R"("defaultFilename":null},"body":""})"},
      {"read_template_file", R"({"source":"Project","id":"t1"})", false,
       invalid("read_template_file", "source", "unknown variant `Project`, expected `bundled` or `project`")},
      {"refresh_menu", R"({"labels":{},"recent":[]})", false,
       invalid("refresh_menu", "labels", "missing field `file_menu`")},
      // Commands without arguments accept any body.
      {"create_scratch_file", "", true, quoted("scratch")},
      {"create_scratch_file", "{}", true, quoted("scratch")},
      {"create_scratch_file", R"({"any":"key"})", true, quoted("scratch")},
      {"create_scratch_file", "[1,2]", true, quoted("scratch")},
      {"get_pending_open_files", "", true, "[]"},
      // Reply forms: null for nothing, bytes as numbers, errors as strings.
      {"set_window_appearance", R"({"dark":true})", true, "null"},
      {"read_image_bytes", R"({"path":"/i.png"})", true, "[0,7,255]"},
      {"delete_item", R"({"path":"/p/\"q\"\\r"})", false, quoted("File not found: /p/\"q\"\\r")},
      // Text that is no JSON, or nests too deeply, fails the first argument.
      {"read_file", deep_but_allowed, false, invalid("read_file", "path", "invalid type: sequence, expected a string")},
  };
  // answer waits for one reply per call, so the cases run one after another and a later case never
  // sees an earlier case's reply.
  for (const ArgumentCase& c : cases) {
    // Only the first 120 characters of the body go into the trace, which keeps the 8 MiB case from
    // flooding a failure message.
    SCOPED_TRACE(std::string(c.command) + " " + c.body.substr(0, 120));
    const Reply reply = answer(c.command, c.body);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
}

// Three bodies the parser rejects: text cut off after the key, a string holding a raw byte, and
// arrays nested 200 deep. Each is reported as an error on path, the first argument, with the
// parser's position appended.
TEST_F(DispatcherTest, RefusesBodiesThatAreNoJsonThroughTheFirstArgument) {
  const std::string prefix = "\"invalid args `path` for command `read_file`: ";
  for (const std::string& body : {std::string("{\"path\":"), std::string("{\"path\":\"\xff\"}"),
                                  "{\"path\":" + std::string(200, '[') + std::string(200, ']') + "}"}) {
    // answer also expects call to return true, so each of these bodies is routed before it fails.
    const Reply reply = answer("read_file", body);
    EXPECT_FALSE(reply.ok);
    // rfind at position 0 is a starts-with check. The prefix opens with a quote because the error
    // is sent as a JSON string.
    EXPECT_EQ(reply.json.rfind(prefix, 0), 0u) << reply.json;
    EXPECT_NE(reply.json.find(" at line 1 column "), std::string::npos) << reply.json;
  }
  // At 200 levels the parser itself stops, while the 100 levels of the table above pass it, so the
  // nesting limit lies between the two.
  EXPECT_NE(answer("read_file", "{\"path\":" + std::string(200, '[') + std::string(200, ']') + "}")
                .json.find("recursion limit exceeded"),
            std::string::npos);
}

// call_bytes sends the body as a bytes payload rather than JSON text. A command with an argument
// fails on its first key, while a command without arguments never reads the body and answers as
// usual.
TEST_F(DispatcherTest, RefusesARawBytesBodyAtTheFirstArgument) {
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call_bytes("read_file", "\x89PNG", recorder));
  // ASSERT stops the test here if no reply came, so replies()[0] below is never read from an empty
  // list.
  ASSERT_TRUE(recorder.wait_for(1));
  EXPECT_EQ(recorder.replies()[0].json,
            quoted("invalid args `path` for command `read_file`: command read_file expected a value for key path "
                   "but the IPC call used a bytes payload"));

  ReplyRecorder parameterless;
  EXPECT_TRUE(harness.call_bytes("create_scratch_file", "\x89PNG", parameterless));
  ASSERT_TRUE(parameterless.wait_for(1));
  EXPECT_EQ(parameterless.replies()[0].json, quoted("scratch"));
}

}  // namespace
}  // namespace kestrane
