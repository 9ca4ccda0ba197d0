/*
 * Tests how a command-line launch is handed to the front end: choosing the target window, building
 * the cli-open payload, handling a second instance, and queuing a first launch's opens for
 * one-time retrieval. RecordingApp implements both Windows and Events and logs each present and
 * emit as a string, so a test can compare the exact sequence of calls. The payload tests run
 * parse_cli_args, then cli_open_payload, and compare the wire text. The pending-opens test binds
 * the program commands on a DispatchHarness, fills the two pending states, then reads each queue
 * twice.
 */
#include "launch/cli_open.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program/command_bindings.hpp"
#include "launch/pending_open_commands.hpp"
#include "launch/second_instance.hpp"
#include "lib/wire/wire_codec.hpp"
#include "support/dispatch_harness.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Records what the hand-over asks of the application, in order.
class RecordingApp final : public Windows, public Events {
 public:
  // The labels are fixed at construction and returned unchanged, so each case controls which
  // windows the code under test can see.
  explicit RecordingApp(std::vector<std::string> labels) : labels_(std::move(labels)) {}

  // Only the event name is logged and the payload is dropped, so a broadcast would appear as a
  // bare "emit_all" entry. No case expects one.
  void emit_all(std::string_view event, std::string) override { calls.push_back("emit_all " + std::string(event)); }
  // Label, event and payload are joined by single spaces. The call always reports delivery as
  // successful.
  bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
    calls.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " + payload);
    return true;
  }
  std::vector<std::string> window_labels() const override { return labels_; }
  // Always reports success, so no case covers a window that fails to come forward.
  bool present_window(std::string_view label) override {
    calls.push_back("present " + std::string(label));
    return true;
  }
  std::vector<std::string> calls;

 private:
  std::vector<std::string> labels_;
};

// "main" wins wherever it sits in the list. Otherwise the smallest label wins by byte comparison,
// not by its numeric suffix: "kestrane-123" beats "kestrane-45" because '1' < '4'. "main-2" beats
// "mainly" because '-' < 'l'. An empty list gives no target.
TEST(CliOpen, TargetIsMainElseTheFirstLabelByBytes) {
  const struct {
    std::vector<std::string> labels;
    std::optional<std::string> target;
  } cases[] = {
      {{"kestrane-9", "main"}, "main"},
      {{"main"}, "main"},
      {{"kestrane-45", "kestrane-123"}, "kestrane-123"},
      {{"kestrane-10", "kestrane-1"}, "kestrane-1"},    // a prefix sorts first
      {{"\xC3\xA9t\xC3\xA9", "zeta", "Zeta"}, "Zeta"},  // bytes, not letters: 'Z' < 'z' < 0xC3
      {{"mainly", "main-2"}, "main-2"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_open_target(c.labels), c.target) << testing::PrintToString(c.labels);
  }
}

TEST(CliOpen, PayloadCarriesTheLaunchAsTheFrontEndReadsIt) {
  test::TempDir dir;
  dir.write_file("book/ch1.md", "# One\n");
  // The directory link makes "shortcut" a folder argument that resolves to the same folder as
  // "book".
  fs::create_directory_symlink(dir.path() / "book", dir.path() / "shortcut");
  const std::string root = dir.path().string();
  const std::vector<std::string> argv{"kestrane", "-n", "new.md", "-g", "book/ch1.md:42:5", "shortcut", "book"};

  const CliOpenPayload payload = cli_open_payload(cli::parse_cli_args(argv, root));

  // The key order and the explicit nulls are part of what the front end reads, so the whole text
  // is compared.
  EXPECT_EQ(wire::to_text(payload), "{\"files\":[{\"path\":\"" + root +
                                        "/new.md\",\"line\":null,\"col\":null},{\"path\":\"" + root +
                                        "/book/ch1.md\",\"line\":42,\"col\":5}],\"folders\":[\"" + root + "/book\",\"" +
                                        root + "/book\"],\"force_new_window\":true,\"target_label\":\"\"}");
}

// The arguments are built directly, without parsing, so the raw bytes reach cli_open_payload
// unchanged. Each of 0xFF and 0xFE becomes its own replacement character, and the cut-off sequence
// at the end of "caf" becomes one. Line and column pass through as given.
TEST(CliOpen, PathsThatAreNotTextReachThePageWithReplacementCharacters) {
  cli::CliArgs args;
  args.files.push_back({"/w/\xFF\xFEnotes.md", 7, std::nullopt});
  args.folders.push_back("/w/caf\xC3");
  const CliOpenPayload payload = cli_open_payload(args);
  ASSERT_EQ(payload.files.size(), 1u);
  EXPECT_EQ(payload.files[0].path, "/w/\xEF\xBF\xBD\xEF\xBF\xBDnotes.md");
  EXPECT_EQ(payload.files[0].line, 7u);
  EXPECT_EQ(payload.files[0].col, std::nullopt);
  EXPECT_EQ(payload.folders, std::vector<std::string>{"/w/caf\xEF\xBF\xBD"});
}

// Each case has an argv, a working folder, the open windows and the expected calls. The target
// window is presented first, then only that window receives cli-open, with target_label set to its
// label. --new-window still goes to an existing window, with force_new_window true. With no
// windows, nothing is presented or sent.
TEST(SecondInstance, BringsOneWindowForwardThenSendsItTheLaunch) {
  const struct {
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> labels;
    std::vector<std::string> calls;
  } cases[] = {
      {{"kestrane"},
       "/w",
       {"kestrane-9", "main"},
       {"present main",
        "emit_to main cli-open {\"files\":[],\"folders\":[],\"force_new_window\":false,\"target_label\":\"main\"}"}},
      {{"kestrane", "--new-window"},
       "/w",
       {"kestrane-45", "kestrane-123"},
       {"present kestrane-123",
        "emit_to kestrane-123 cli-open {\"files\":[],\"folders\":[],\"force_new_window\":true,"
        "\"target_label\":\"kestrane-123\"}"}},
      // Without a working folder relative arguments stay relative.
      {{"kestrane", "draft.md", "-g", "notes.md:3"},
       "",
       {"main"},
       {"present main",
        "emit_to main cli-open {\"files\":[{\"path\":\"draft.md\",\"line\":null,\"col\":null},"
        "{\"path\":\"notes.md\",\"line\":3,\"col\":null}],\"folders\":[],"
        "\"force_new_window\":false,\"target_label\":\"main\"}"}},
      // No window: the launch is dropped.
      {{"kestrane", "/w/a.md"}, "/w", {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps calls from earlier cases out of the comparison.
    RecordingApp app(c.labels);
    // The same object is passed as both the Windows and the Events side.
    on_second_instance(app, app, c.argv, c.cwd);
    EXPECT_EQ(app.calls, c.calls) << testing::PrintToString(c.argv);
  }
}

// Calls a command with empty JSON arguments, waits for a single reply, checks that it succeeded,
// and returns its JSON. at(0) throws if no reply arrived, so a missing reply fails the test
// instead of reading past the end.
std::string call(test::DispatchHarness& harness, const std::string& command) {
  test::ReplyRecorder recorder;
  harness.call(command, "{}", recorder);
  EXPECT_TRUE(recorder.wait_for(1));
  const Reply reply = recorder.replies().at(0);
  EXPECT_TRUE(reply.ok) << reply.json;
  return reply.json;
}

// a.md exists, so it is canonical. proj is a folder. ch.md is missing but comes from -g. b.txt is
// missing but has a .txt ending. Files keep argv order across -g, and -n does not appear in either
// queue.
TEST(PendingOpens, FirstLaunchQueuesAreAnsweredOnceInOrder) {
  test::TempDir dir;
  dir.write_file("a.md", "");
  dir.write_file("proj/x.md", "");
  const std::string root = dir.path().string();
  const std::vector<std::string> argv{"kestrane", "-n", "a.md", "proj", "-g", "ch.md:42", "b.txt"};

  test::DispatchHarness harness;
  bind_program_commands(*harness.table);
  queue_pending_opens(cli::parse_cli_args(argv, root), *harness.states.find<PendingOpenFiles>(),
                      *harness.states.find<PendingOpenProjects>());

  EXPECT_EQ(call(harness, "get_pending_open_files"),
            "[{\"path\":\"" + root + "/a.md\",\"line\":null,\"col\":null},{\"path\":\"" + root +
                "/ch.md\",\"line\":42,\"col\":null},{\"path\":\"" + root + "/b.txt\",\"line\":null,\"col\":null}]");
  EXPECT_EQ(call(harness, "get_pending_open_projects"), "[\"" + root + "/proj\"]");
  // The second reads return empty lists, so each queue is answered once and then emptied.
  EXPECT_EQ(call(harness, "get_pending_open_files"), "[]");
  EXPECT_EQ(call(harness, "get_pending_open_projects"), "[]");
}

}  // namespace
}  // namespace kestrane
