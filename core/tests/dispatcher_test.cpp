/*
 * Tests the command dispatcher end to end through a DispatchHarness. The fixture binds echo
 * handlers that return or throw what they were given; each test sends a command name and body
 * through harness.call and reads what a ReplyRecorder collected. Expected error texts are built by
 * quoted, missing and invalid in the exact form the dispatcher writes. The tests cover argument
 * decoding, reply forms, routing of unknown names, missing state, callers that are no window,
 * faulty handlers, synchronous versus asynchronous answers, the pool under blocked calls, and the
 * program's own command table and state registry.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "lib/program/command_bindings.hpp"
#include "lib/program/program_states.hpp"
#include "lib/dispatch/app_error.hpp"
#include "commands/catalog.hpp"
#include "commands/catalog_table.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "support/dispatch_harness.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using test::DispatchHarness;
using test::ReplyRecorder;

// Writes the text as a compact JSON string, escaping quotes and backslashes. This is the form
// every string reply and every error takes in the expectations below.
std::string quoted(const std::string& text) { return wire::write_compact(wire::Json(text)); }

// Handlers that answer what they were given, so a reply shows how each
// argument was decoded.
void bind_echo_handlers(command::CommandTable& table) {
  // The reply "read " plus the path shows how path was decoded. The EncodingState reference is
  // filled from the state registry, not from the body, so a body key named encodingState is
  // ignored and an empty registry makes this command fail.
  table.bind(catalog::read_file, [](std::string path, encoding::EncodingState&) { return "read " + path; });
  // The optional flag maps to three names: absent when the key is missing or null, hidden shown
  // for true, and hidden left out for false. The other FileEntry fields keep their defaults, which
  // appear in the expected reply as false, 0 and null.
  table.bind(catalog::list_directory, [](const std::string& path, std::optional<bool> show_hidden) {
    models::FileEntry entry;
    entry.name = show_hidden ? (*show_hidden ? "hidden shown" : "hidden left out") : "absent";
    entry.path = path;
    return std::vector<models::FileEntry>{entry};
  });
  // With no path the handler returns nothing and the reply is null. With a path it throws
  // invalid_input, so the reply text shows the decoded value.
  table.bind(catalog::set_pandoc_path, [](std::optional<std::string> path) {
    if (path) throw AppError::invalid_input("set to " + *path);
  });
  // start and end are size_t, so negative or fractional line numbers fail in decoding with
  // expected u64 before this runs. The file id is echoed in the text field.
  table.bind(catalog::rope_get_lines, [](std::string file_id, std::size_t start, std::size_t end,
                                         rope_document::RopeDocumentState&) {
    return rope_document::ViewportContent{file_id, start, end, 0};
  });
  // Returning the line unchanged lets the tests check the u64 bounds: 18446744073709551615 comes
  // back whole, while one more is read as a floating point number and refused.
  table.bind(catalog::rope_line_to_char,
             [](std::string, std::size_t line, rope_document::RopeDocumentState&) { return line; });
  // Three u32 arguments: 4294967295 is accepted, and 4294967296 is refused as out of range.
  table.bind(catalog::set_plugin_document_state,
             [](std::string, std::uint32_t, std::uint32_t, std::uint32_t, plugin_host::PluginHostState&) {});
  // delta is signed and minutes unsigned, so -12 words decode while -3 minutes fail. The handler
  // throws AppError::other, so both decoded numbers appear in the reply, as in -12 words in 3 min.
  table.bind(catalog::record_writing_stats, [](std::string, std::int64_t delta, std::uint64_t minutes) {
    throw AppError::other(std::to_string(delta) + " words in " + std::to_string(minutes) + " min");
  });
  // The returned file carries only id and source. The remaining summary fields and the body stay
  // at their defaults, which the expected reply spells out.
  table.bind(catalog::read_template_file,
             [](models::TemplateSource source, std::string id, std::optional<std::string>) {
               models::TemplateFile file;
               file.summary.id = id;
               file.summary.source = source;
               return file;
             });
  // The only case that calls this command fails earlier, while decoding labels, because its empty
  // object lacks file_menu.
  table.bind(catalog::refresh_menu, [](menu::MenuLabels labels, std::vector<menu::RecentEntry>, MenuHost&) {
    throw AppError::other("menu " + labels.file_menu);
  });
  table.bind(catalog::read_image_bytes, [](std::string) { return std::vector<std::uint8_t>{0, 7, 255}; });
  // The handler has no parameters, so the body is never read: empty text, objects, arrays and a
  // bytes payload all give the same reply.
  table.bind(catalog::create_scratch_file, [] { return std::string("scratch"); });
  // The queue comes from the registered PendingOpenFiles and holds nothing in these tests, so the
  // reply is an empty list.
  table.bind(catalog::get_pending_open_files, [](PendingOpenFiles& queue) { return queue.take(); });
  // The CallingWindow parameter makes the dispatcher check the caller before it decodes dark.
  table.bind(catalog::set_window_appearance, [](command::CallingWindow, bool) {});
  // Returns a string that the reply writer refuses, so the test for unwritable results gets a JSON
  // error.
  table.bind(catalog::get_plugins_dir, [] { return std::string("\xff\xfe"); });
  // The path fault throws a plain std::runtime_error, which is answered as an internal error. Any
  // other path throws AppError::file_not_found, whose message carries the path unchanged.
  table.bind(catalog::delete_item, [](std::string path, encoding::EncodingState&) {
    if (path == "fault") throw std::runtime_error("boom");
    throw AppError::file_not_found(path);
  });
}

// One table row: the command, the body text, the expected success flag and the exact reply text.
struct Case {
  const char* command;
  std::string body;
  bool ok;
  std::string reply;  // JSON text
};

// For example, missing("read_file", "path") gives the JSON string invalid args `path` for command
// `read_file`: command read_file missing required key path, with key and command each named twice.
std::string missing(const char* command, const char* key) {
  return quoted(std::string("invalid args `") + key + "` for command `" + command + "`: command " + command +
                " missing required key " + key);
}

// The reason is the decoder's own wording, such as invalid type: null, expected a string, placed
// after the same prefix that missing uses.
std::string invalid(const char* command, const char* key, const std::string& reason) {
  return quoted(std::string("invalid args `") + key + "` for command `" + command + "`: " + reason);
}

// gtest builds a new fixture for each test, so every test starts from its own harness with the
// echo handlers bound by the constructor.
class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest() { bind_echo_handlers(*harness.table); }

  // Sends one call, expects it to be routed and answered, and returns the first reply. The caller
  // defaults to the window main.
  Reply answer(const char* command, std::string body, Caller caller = {"main", true}) {
    ReplyRecorder recorder;
    EXPECT_TRUE(harness.call(command, std::move(body), recorder, caller)) << command;
    EXPECT_TRUE(recorder.wait_for(1)) << command;
    const auto replies = recorder.replies();
    // With no reply, the EXPECTs above have already failed. The placeholder lets the caller's
    // comparisons report a mismatch instead of reading an empty list.
    return replies.empty() ? Reply{false, "no reply"} : replies.front();
  }

  DispatchHarness harness;
};

TEST_F(DispatcherTest, AnswersEachCallWithTheExactReply) {
  // 100 levels pass the parser, so this case fails on the type of path. The 200 levels of a later
  // test fail in the parser instead.
  const std::string deep_but_allowed = "{\"path\":" + std::string(100, '[') + std::string(100, ']') + "}";
  // 8 << 20 is 8,388,608 characters, which must be echoed back whole.
  const std::string huge_path(8 << 20, 'x');
  const std::vector<Case> cases = {
      // Arguments decoded from their camelCase keys; extra and injected keys ignored.
      {"read_file", R"({"path":"/p/a.md"})", true, quoted("read /p/a.md")},
      {"read_file", R"({"path":"/a","state":1,"encodingState":2,"app":3,"window":4,"Path":5})", true,
       quoted("read /a")},
      {"read_file", "{\"path\":\"" + huge_path + "\"}", true, quoted("read " + huge_path)},
      // Missing keys, and bodies that are not objects.
      {"read_file", "{}", false, missing("read_file", "path")},
      {"read_file", "", false, missing("read_file", "path")},
      {"read_file", "[\"/p/a.md\"]", false, missing("read_file", "path")},
      {"read_file", "\"/p/a.md\"", false, missing("read_file", "path")},
      {"read_file", "5", false, missing("read_file", "path")},
      {"read_file", "null", false, missing("read_file", "path")},
      {"rope_get_lines", R"({"file_id":"a","start_line":0,"end_line":1})", false,
       missing("rope_get_lines", "fileId")},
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
      {"set_plugin_document_state",
       R"({"content":"","selectionFrom":4294967296,"selectionTo":0,"wordCount":0})", false,
       invalid("set_plugin_document_state", "selectionFrom",
               "invalid value: integer `4294967296`, expected u32")},
      {"set_plugin_document_state", R"({"content":"","selectionFrom":4294967295,"selectionTo":0,"wordCount":0})",
       true, "null"},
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
      {"read_file", deep_but_allowed, false,
       invalid("read_file", "path", "invalid type: sequence, expected a string")},
  };
  // The cases run one at a time, since answer waits for each reply.
  for (const Case& c : cases) {
    // The body is cut to 120 characters so the 8 MiB case stays readable on failure.
    SCOPED_TRACE(std::string(c.command) + " " + c.body.substr(0, 120));
    const Reply reply = answer(c.command, c.body);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
}

// Truncated text, a string holding a raw byte, and nesting 200 deep are all blamed on path, the
// first argument. Each error carries the parser's line and column.
TEST_F(DispatcherTest, RefusesBodiesThatAreNoJsonThroughTheFirstArgument) {
  const std::string prefix = "\"invalid args `path` for command `read_file`: ";
  for (const std::string& body : {std::string("{\"path\":"), std::string("{\"path\":\"\xff\"}"),
                                 "{\"path\":" + std::string(200, '[') + std::string(200, ']') + "}"}) {
    const Reply reply = answer("read_file", body);
    EXPECT_FALSE(reply.ok);
    // Starts-with check; the quote opens the JSON string the error is sent as.
    EXPECT_EQ(reply.json.rfind(prefix, 0), 0u) << reply.json;
    EXPECT_NE(reply.json.find(" at line 1 column "), std::string::npos) << reply.json;
  }
  // 200 levels trip the parser's recursion limit, while the table's 100 levels did not.
  EXPECT_NE(answer("read_file", "{\"path\":" + std::string(200, '[') + std::string(200, ']') + "}")
                .json.find("recursion limit exceeded"),
            std::string::npos);
}

// A bytes payload fails a command that expects an argument, at its first key. A command with no
// arguments answers normally.
TEST_F(DispatcherTest, RefusesARawBytesBodyAtTheFirstArgument) {
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call_bytes("read_file", "\x89PNG", recorder));
  ASSERT_TRUE(recorder.wait_for(1));
  EXPECT_EQ(recorder.replies()[0].json,
            quoted("invalid args `path` for command `read_file`: command read_file expected a value for key path "
                   "but the IPC call used a bytes payload"));

  ReplyRecorder parameterless;
  EXPECT_TRUE(harness.call_bytes("create_scratch_file", "\x89PNG", parameterless));
  ASSERT_TRUE(parameterless.wait_for(1));
  EXPECT_EQ(parameterless.replies()[0].json, quoted("scratch"));
}

// Only exact names are routed; case changes, spaces, a newline, camelCase and the empty name all
// return false with no reply. write_file has a slot but no handler here, and it is refused too.
TEST_F(DispatcherTest, LeavesUnknownAndUnroutableNamesUnanswered) {
  for (const char* name : {"Read_file", "READ_FILE", "read_file ", " read_file", "readFile", "", "read_file\n",
                           "write_file"}) {
    ReplyRecorder recorder;
    EXPECT_FALSE(harness.call(name, R"({"path":"/a"})", recorder)) << name;
    EXPECT_EQ(recorder.count(), 0u);
  }
  // The catalog names every command, bound or not.
  EXPECT_NE(harness.table->find("write_file"), nullptr);
  // One slot per catalog command, so the slot count equals catalog::command_count.
  EXPECT_EQ(harness.table->slots().size(), catalog::command_count);
}

// dispatch_command gets an empty registry in place of the harness's. read_file needs an
// EncodingState, so the call is routed but answered with an error naming encodingState. More than
// ten characters of detail must follow that sentence.
TEST_F(DispatcherTest, NamesTheStateObjectThatIsNotRegistered) {
  StateRegistry empty;
  ReplyRecorder recorder;
  EXPECT_TRUE(dispatch_command(harness.table, CommandCall{"read_file", {CallBody::Kind::Json, R"({"path":"/a"})"},
                                                          {"main", true}, recorder.sink()},
                               harness.app, empty, harness.pool));
  ASSERT_TRUE(recorder.wait_for(1));
  const std::string expected = "state not managed for field `encodingState` on command `read_file`.";
  // Parsing the JSON string back gives the plain text for the starts-with check.
  const std::string text = wire::parse(recorder.replies()[0].json).get<std::string>();
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  EXPECT_GT(text.size(), expected.size() + 10);
}

// The caller is not a window. The reply is the window error even though "no" is no boolean, so the
// caller is checked before dark is decoded.
TEST_F(DispatcherTest, RefusesACallerThatIsNotAWindowBeforeDecodingItsArgument) {
  const Reply reply = answer("set_window_appearance", R"({"dark":"no"})", Caller{"main", false});
  EXPECT_EQ(reply.json, quoted("current webview is not a WebviewWindow"));
}

// The handler's result cannot be written, so the reply fails with a string beginning with JSON
// error:.
TEST_F(DispatcherTest, AnswersJsonErrorForAResultThatCannotBeWritten) {
  const Reply reply = answer("get_plugins_dir", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json.rfind("\"JSON error: ", 0), 0u) << reply.json;
}

// A plain exception is answered as Internal error plus its message, and both the command name and
// the message go to standard error.
TEST_F(DispatcherTest, AnswersAFaultyHandlerOnceAndWritesTheFaultToStandardError) {
  testing::internal::CaptureStderr();
  const Reply reply = answer("delete_item", R"({"path":"fault"})");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply.json, quoted("Internal error: boom"));
  EXPECT_NE(err.find("delete_item"), std::string::npos);
  EXPECT_NE(err.find("boom"), std::string::npos);

  // A synchronous handler's fault is answered on the calling thread.
  harness.table->bind(catalog::rope_close, [](std::string, rope_document::RopeDocumentState&) {
    throw std::logic_error("sync boom");
  });
  testing::internal::CaptureStderr();
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call("rope_close", R"({"fileId":"a"})", recorder));
  EXPECT_EQ(recorder.count(), 1u);
  // Ends the capture; its text is not checked here.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder.replies()[0].json, quoted("Internal error: sync boom"));
  // The pause gives any second reply from a pool task time to arrive before the count is checked
  // again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder.count(), 1u);
}

// rope_get_lines is answered on the calling thread, so exactly one reply exists as soon as call
// returns.
TEST_F(DispatcherTest, RepliesToSyncCommandsBeforeReturningAndToAsyncOnesFromTheirTask) {
  ReplyRecorder sync_recorder;
  EXPECT_TRUE(harness.call("rope_get_lines", R"({"fileId":"f","startLine":2,"endLine":5})", sync_recorder));
  ASSERT_EQ(sync_recorder.count(), 1u);
  EXPECT_EQ(sync_recorder.replies()[0].json, R"({"text":"f","start_line":2,"end_line":5,"total_lines":0})");

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The copied shared_future keeps the handler's task blocked until release is set, with no
  // CallingWindow parameter in this binding.
  harness.table->bind(catalog::has_draft_note, [released](std::string, std::string) {
    released.wait();
    return true;
  });
  ReplyRecorder async_recorder;
  EXPECT_TRUE(harness.call("has_draft_note", R"({"projectDir":"/p","filePath":"/p/a.md"})", async_recorder));
  // Argument errors of an async command come from its task too.
  ReplyRecorder missing_recorder;
  // This call is answered while the first task still blocks, so it runs in its own task and
  // reports the missing projectDir from there.
  EXPECT_TRUE(harness.call("has_draft_note", "{}", missing_recorder));
  ASSERT_TRUE(missing_recorder.wait_for(1));
  EXPECT_EQ(missing_recorder.replies()[0].json, missing("has_draft_note", "projectDir"));

  // No reply before the release: the async answer comes only when its task ends.
  EXPECT_EQ(async_recorder.count(), 0u);
  release.set_value();
  ASSERT_TRUE(async_recorder.wait_for(1));
  EXPECT_EQ(async_recorder.replies()[0].json, "true");
}

TEST_F(DispatcherTest, SlowCommandsDoNotStarveOthers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  harness.table->bind(catalog::sync_now, [released, &started](std::string) {
    ++started;
    released.wait();
    return sync::SyncStatus{};
  });
  // More blocked calls than any fixed pool of this machine's size would have.
  const int blocked = static_cast<int>(WorkerPool::default_kept_threads()) * 2 + 4;
  ReplyRecorder slow;
  for (int i = 0; i < blocked; ++i) EXPECT_TRUE(harness.call("sync_now", R"({"projectDir":"/p"})", slow));

  ReplyRecorder quick;
  EXPECT_TRUE(harness.call("read_file", R"({"path":"/q"})", quick));
  // read_file must be answered within 10 s while every sync_now call is still blocked.
  EXPECT_TRUE(quick.wait_for(1, 10s));
  EXPECT_EQ(slow.count(), 0u);

  release.set_value();
  EXPECT_TRUE(slow.wait_for(static_cast<std::size_t>(blocked)));
  // After the release, each blocked call has replied and entered its handler exactly once.
  EXPECT_EQ(started.load(), blocked);
}

TEST(ProgramCommandTable, RoutesOnlyTheCommandsWithAHandler) {
  DispatchHarness harness;
  // The const table is cast so the harness can hold it; the calls below run the program's real
  // handlers.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call("log_startup_phase", R"({"name":"frontend.boot","sinceStartMs":12.5})", recorder));
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.replies()[0].json, "null");

  ReplyRecorder wrong;
  // A string for an f64 argument is refused, naming sinceStartMs.
  EXPECT_TRUE(harness.call("log_startup_phase", R"({"name":"x","sinceStartMs":"soon"})", wrong));
  EXPECT_EQ(wrong.replies().at(0).json,
            invalid("log_startup_phase", "sinceStartMs", "invalid type: string \"soon\", expected f64"));

  // In the program's table, is_portable_mode has a handler.
  EXPECT_NE(harness.table->find("is_portable_mode")->runner, nullptr);
  // Any command still without a handler is not routed.
  for (const command::CommandInfo& info : command::catalog_commands()) {
    // find returns a slot for every catalog name, since the table holds one slot per catalog
    // command.
    if (harness.table->find(info.name)->runner != nullptr) continue;
    ReplyRecorder unbound;
    EXPECT_FALSE(harness.call(std::string(info.name), "{}", unbound)) << info.name;
    break;
  }
}

// The second register_states call adds nothing: the registry keeps nine entries in the order of
// the first registration.
TEST(StateRegistry, RegistersTheNineStateObjectsOnceEachInTheirOrder) {
  StateRegistry registry;
  register_states(registry);
  register_states(registry);
  const std::vector<std::type_index> expected = {
      typeid(file_watcher::FileWatcherState), typeid(plugin_host::PluginHostState),
      typeid(rope_document::RopeDocumentState), typeid(encoding::EncodingState),
      typeid(PendingOpenFiles), typeid(PendingOpenProjects),
      typeid(file_routing::FileRoutingState), typeid(commands::AiBridgeState),
      typeid(commands::ClaudeBridgeState)};
  EXPECT_EQ(registry.types(), expected);
  EXPECT_NE(registry.find<PendingOpenFiles>(), nullptr);
  // A type that was never registered is not found.
  EXPECT_EQ(registry.find<int>(), nullptr);
}

}  // namespace
}  // namespace kestrane
