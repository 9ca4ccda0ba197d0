// How the dispatcher routes calls and answers faults: unknown names, missing
// state, callers that are no window, faulty handlers, synchronous and
// asynchronous commands; and the program's own command table and states.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "commands/catalog/draft.hpp"
#include "commands/catalog/rope_document.hpp"
#include "commands/catalog/sync.hpp"
#include "commands/ai_bridge_state.hpp"
#include "commands/catalog_table.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/export_state.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "launch/pending_open.hpp"
#include "program/command_bindings.hpp"
#include "program/program_states.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/opening/file_routing_state.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/watch/listed_folders.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/files/read_scope.hpp"
#include "support/dispatcher_fixture.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using test::DispatcherTest;
using test::DispatchHarness;
using test::invalid;
using test::missing;
using test::quoted;
using test::ReplyRecorder;

// Names must match exactly. A change of case, added spaces or a newline, the camelCase form and
// the empty name are all unknown, so call returns false and no reply is ever sent. write_file is
// known to the table but has no handler here, and it is refused the same way.
TEST_F(DispatcherTest, LeavesUnknownAndUnroutableNamesUnanswered) {
  for (const char* name :
       {"Read_file", "READ_FILE", "read_file ", " read_file", "readFile", "", "read_file\n", "write_file"}) {
    ReplyRecorder recorder;
    EXPECT_FALSE(harness.call(name, R"({"path":"/a"})", recorder)) << name;
    EXPECT_EQ(recorder.count(), 0u);
  }
  // The catalog names every command, bound or not.
  EXPECT_NE(harness.table->find("write_file"), nullptr);
  // The table holds one slot for each catalog command, whether or not a handler is bound to it.
  EXPECT_EQ(harness.table->slots().size(), command::catalog_commands().size());
}

// dispatch_command is called directly, with an empty registry in place of the harness's states.
// read_file's handler takes an EncodingState, so the call is still routed and returns true, but it
// is answered with an error naming that field.
TEST_F(DispatcherTest, NamesTheStateObjectThatIsNotRegistered) {
  StateRegistry empty;
  ReplyRecorder recorder;
  EXPECT_TRUE(dispatch_command(
      harness.table,
      CommandCall{"read_file", {CallBody::Kind::Json, R"({"path":"/a"})"}, {"main", true}, recorder.sink()},
      harness.app, empty, harness.pool));
  ASSERT_TRUE(recorder.wait_for(1));
  const std::string expected = "state not managed for field `encodingState` on command `read_file`.";
  // The reply is a JSON string, and parsing it back gives the plain text to compare. The size
  // check requires more than ten characters after the expected sentence, so the message carries
  // further detail after it.
  const std::string text = wire::parse(recorder.replies()[0].json).get<std::string>();
  EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
  EXPECT_GT(text.size(), expected.size() + 10);
}

// The false in Caller marks a caller that is not a window. The body's "no" is not a boolean, yet
// the reply is the window error, which shows the caller is checked before any argument is decoded.
TEST_F(DispatcherTest, RefusesACallerThatIsNotAWindowBeforeDecodingItsArgument) {
  const Reply reply = answer("set_window_appearance", R"({"dark":"no"})", Caller{"main", false});
  EXPECT_EQ(reply.json, quoted("current webview is not a WebviewWindow"));
}

// The fixture's get_plugins_dir handler returns a value the reply writer cannot write. The call
// therefore fails with a string that begins with JSON error: rather than staying unanswered.
TEST_F(DispatcherTest, AnswersJsonErrorForAResultThatCannotBeWritten) {
  const Reply reply = answer("get_plugins_dir", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json.rfind("\"JSON error: ", 0), 0u) << reply.json;
}

// A plain C++ exception, unlike an AppError, is answered as Internal error followed by its
// message. The command name and the message are also written to standard error.
TEST_F(DispatcherTest, AnswersAFaultyHandlerOnceAndWritesTheFaultToStandardError) {
  testing::internal::CaptureStderr();
  const Reply reply = answer("delete_item", R"({"path":"fault"})");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply.json, quoted("Internal error: boom"));
  EXPECT_NE(err.find("delete_item"), std::string::npos);
  EXPECT_NE(err.find("boom"), std::string::npos);

  // A synchronous handler's fault is answered on the calling thread.
  harness.table->bind(catalog::rope_close,
                      [](std::string, rope_document::RopeDocumentState&) { throw std::logic_error("sync boom"); });
  testing::internal::CaptureStderr();
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call("rope_close", R"({"fileId":"a"})", recorder));
  EXPECT_EQ(recorder.count(), 1u);
  // Ends the second capture so standard error is released again; its text is not checked.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder.replies()[0].json, quoted("Internal error: sync boom"));
  // Once every task of the pool has ended, no second reply can come.
  ASSERT_TRUE(harness.pool.wait_idle(5s));
  EXPECT_EQ(recorder.count(), 1u);
}

// rope_get_lines is answered synchronously, so its reply is counted right after call with no wait,
// and the line numbers 2 and 5 come back as decoded.
TEST_F(DispatcherTest, RepliesToSyncCommandsBeforeReturningAndToAsyncOnesFromTheirTask) {
  ReplyRecorder sync_recorder;
  EXPECT_TRUE(harness.call("rope_get_lines", R"({"fileId":"f","startLine":2,"endLine":5})", sync_recorder));
  ASSERT_EQ(sync_recorder.count(), 1u);
  EXPECT_EQ(sync_recorder.replies()[0].json, R"({"text":"f","start_line":2,"end_line":5,"total_lines":0})");

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The shared_future is copied into the handler, so its task blocks until release is set below.
  harness.table->bind(catalog::has_draft_note, [released](command::CallingWindow, std::string, std::string) {
    released.wait();
    return true;
  });
  ReplyRecorder async_recorder;
  EXPECT_TRUE(harness.call("has_draft_note", R"({"projectDir":"/p","filePath":"/p/a.md"})", async_recorder));
  // Argument errors of an async command come from its task too.
  ReplyRecorder missing_recorder;
  // This call without arguments is answered while the first call's task is still blocked, so it
  // runs in a separate task and the missing key is reported from there.
  EXPECT_TRUE(harness.call("has_draft_note", "{}", missing_recorder));
  ASSERT_TRUE(missing_recorder.wait_for(1));
  EXPECT_EQ(missing_recorder.replies()[0].json, missing("has_draft_note", "projectDir"));

  // Still no reply before the release: the async answer comes only when the handler's task
  // finishes.
  EXPECT_EQ(async_recorder.count(), 0u);
  release.set_value();
  ASSERT_TRUE(async_recorder.wait_for(1));
  EXPECT_EQ(async_recorder.replies()[0].json, "true");
}

TEST_F(DispatcherTest, SlowCommandsDoNotStarveOthers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  harness.table->bind(catalog::sync_now, [released, &started](command::CallingWindow, std::string, AppHandle&) {
    ++started;
    released.wait();
    return sync::SyncStatus{};
  });
  // More blocked calls than any fixed pool of this machine's size would have.
  const int blocked = static_cast<int>(WorkerPool::default_kept_threads()) * 2 + 4;
  ReplyRecorder slow;
  for (int i = 0; i < blocked; ++i) EXPECT_TRUE(harness.call("sync_now", R"({"projectDir":"/p"})", slow));

  ReplyRecorder quick;
  // The quick call must be answered within 10 s while every slow call is still waiting, so the
  // blocked tasks do not hold it back.
  EXPECT_TRUE(harness.call("read_file", R"({"path":"/q"})", quick));
  EXPECT_TRUE(quick.wait_for(1, 10s));
  EXPECT_EQ(slow.count(), 0u);

  release.set_value();
  EXPECT_TRUE(slow.wait_for(static_cast<std::size_t>(blocked)));
  // Every blocked call entered its handler exactly once.
  EXPECT_EQ(started.load(), blocked);
}

TEST(ProgramCommandTable, RoutesOnlyTheCommandsWithAHandler) {
  DispatchHarness harness;
  // program_command_table gives a const table, and the cast lets the harness hold it. The calls
  // below run the program's real handlers, which answer log_startup_phase with null.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call("log_startup_phase", R"({"name":"frontend.boot","sinceStartMs":12.5})", recorder));
  ASSERT_EQ(recorder.count(), 1u);
  EXPECT_EQ(recorder.replies()[0].json, "null");

  ReplyRecorder wrong;
  // "soon" cannot be read as f64, so the error names sinceStartMs.
  EXPECT_TRUE(harness.call("log_startup_phase", R"({"name":"x","sinceStartMs":"soon"})", wrong));
  EXPECT_EQ(wrong.replies().at(0).json,
            invalid("log_startup_phase", "sinceStartMs", "invalid type: string \"soon\", expected f64"));

  // The page's phases in one call: each is logged as the single command logs one.
  ReplyRecorder batch;
  EXPECT_TRUE(harness.call(
      "log_startup_phases",
      R"({"phases":[{"name":"frontend.main.start","sinceStartMs":0.5},{"name":"b","sinceStartMs":3}]})", batch));
  ASSERT_EQ(batch.count(), 1u);
  EXPECT_EQ(batch.replies()[0].json, "null");
  ReplyRecorder no_list;
  // phases given as an object rather than a list fails decoding of phases; only the start of the
  // message is checked.
  EXPECT_TRUE(harness.call("log_startup_phases", R"({"phases":{"name":"x","sinceStartMs":1}})", no_list));
  EXPECT_NE(no_list.replies().at(0).json.find("invalid args `phases` for command `log_startup_phases`"),
            std::string::npos)
      << no_list.replies().at(0).json;

  // A command of the catalog without a handler is not routed.
  DispatchHarness declared_only;
  ReplyRecorder unbound;
  EXPECT_FALSE(declared_only.call("is_portable_mode", "{}", unbound));
  EXPECT_EQ(unbound.count(), 0u);
}

TEST(ProgramCommandTable, BindsAHandlerToEveryCommandOfTheCatalog) {
  // A group's forgotten `table.bind` line leaves its command unroutable: the
  // page's call would never be answered.
  const auto table = program_command_table();
  std::vector<std::string_view> unbound;
  // A missing slot and a slot with a null runner both count as unbound. Comparing with an empty
  // list prints the names that lack a handler when the check fails.
  for (const command::CommandInfo& info : command::catalog_commands()) {
    const command::Slot* slot = table->find(info.name);
    if (slot == nullptr || slot->runner == nullptr) unbound.push_back(info.name);
  }
  EXPECT_EQ(unbound, std::vector<std::string_view>{});
}

TEST(StateRegistry, RegistersTheTwelveStateObjectsOnceEachInTheirOrder) {
  StateRegistry registry;
  // The second call adds nothing: the registry keeps twelve entries in the order of the first
  // registration.
  register_states(registry);
  register_states(registry);
  const std::vector<std::type_index> expected = {typeid(file_watcher::FileWatcherState),
                                                 typeid(plugin_host::PluginHostState),
                                                 typeid(rope_document::RopeDocumentState),
                                                 typeid(encoding::EncodingState),
                                                 typeid(PendingOpenFiles),
                                                 typeid(PendingOpenProjects),
                                                 typeid(file_routing::FileRoutingState),
                                                 typeid(commands::AiBridgeState),
                                                 typeid(commands::ClaudeBridgeState),
                                                 typeid(read_scope::ReadScope),
                                                 typeid(file_watcher::ListedFolders),
                                                 typeid(commands::ExportState)};
  EXPECT_EQ(registry.types(), expected);
  EXPECT_NE(registry.find<PendingOpenFiles>(), nullptr);
  // A type that was never registered is not found.
  EXPECT_EQ(registry.find<int>(), nullptr);
}

}  // namespace
}  // namespace kestrane
