// Sessions of the local agent, against fake `claude` scripts written here:
// one that answers each input line with streaming JSON lines, one that
// hangs and stops reading, one that floods, one that writes invalid bytes.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/claude.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/worker_pool.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/ai/claude_agent.hpp"
#include "support/child_process.hpp"
#include "support/recording_events.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path script(const fs::path& folder, const std::string& name, const std::string& body) {
  const fs::path path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Echoes its arguments as the first line, then answers every input line.
const char* kTalker = R"(printf '{"type":"args","args":"%s"}\n' "$*"
printf 'warming up\r\n' >&2
while IFS= read -r line; do
  printf '{"type":"assistant","echo":%s}\n' "$line"
done
exit 3
)";

commands::ClaudeSpawnRequest request_for(const fs::path& program, const std::string& id = "session-0001") {
  commands::ClaudeSpawnRequest req;
  req.cli_path = program.string();
  req.session_uuid = id;
  return req;
}

std::vector<std::string> payloads(const std::vector<test::Emitted>& all, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& emitted : all) {
    if (emitted.event == "claude-stream://" + id) out.push_back(emitted.payload);
  }
  return out;
}

bool has(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

std::string agent_message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& error) {
    return error.message();
  }
  return "";
}

class ClaudeAgent : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }  // as the program runs
  test::TempDir dir;
  test::RecordingEvents events;
  commands::ClaudeBridgeState state;
};

TEST_F(ClaudeAgent, ASessionTalksInLinesAndReportsItsExit) {
  const fs::path fake = script(dir.path(), "claude", kTalker);
  auto req = request_for(fake);
  req.add_dirs = {"/a", "", "/b"};
  req.system_prompt = "";
  req.model = "m1";
  const std::string id = commands::start_claude_session(req, events, state);
  EXPECT_EQ(id, "session-0001");
  commands::claude_cli_send(id, R"({"n":1})", state);
  commands::claude_cli_send(id, "{\"n\":2}\n", state);
  ASSERT_TRUE(events.wait_until([&](const auto& all) {
    const auto mine = payloads(all, id);
    return has(mine, R"({"kind":"stdout-line","data":"{\"type\":\"assistant\",\"echo\":{\"n\":2}}"})") &&
           has(mine, R"({"kind":"stderr-line","data":"warming up"})");
  }));
  // The first line on standard output (standard error is not ordered against it).
  const auto got = payloads(events.all(), id);
  const auto first_out = std::find_if(got.begin(), got.end(),
                                      [](const std::string& p) { return p.find("stdout-line") != std::string::npos; });
  ASSERT_NE(first_out, got.end());
  EXPECT_EQ(
      *first_out,
      R"({"kind":"stdout-line","data":"{\"type\":\"args\",\"args\":\"-p --input-format stream-json --output-format stream-json --include-partial-messages --verbose --session-id session-0001 --model m1 --add-dir /a --add-dir /b\"}"})");
  // Unknown ids change nothing.
  commands::claude_cli_kill("nobody", state);
  EXPECT_TRUE(state.sessions().running(id));
  // A second session, resumed, runs beside the first; killing the first ends it alone.
  commands::ClaudeSpawnRequest again = request_for(fake, "session-0002");
  again.resume = true;
  commands::start_claude_session(again, events, state);
  commands::claude_cli_kill(id, state);
  EXPECT_EQ(agent_message_of([&] { commands::claude_cli_send(id, "x", state); }),
            "Unknown claude session: session-0001");
  ASSERT_TRUE(
      events.wait_until([&](const auto& all) { return has(payloads(all, id), R"({"kind":"exit","code":null})"); }));
  EXPECT_EQ(payloads(events.all(), id).back(), R"({"kind":"exit","code":null})") << "the end comes last";
  EXPECT_NO_THROW(commands::claude_cli_send("session-0002", "{}", state));
  commands::claude_cli_kill("session-0002", state);
}

TEST_F(ClaudeAgent, AClosedWindowsSessionsEndAndNoOtherWindows) {
  const fs::path fake = script(dir.path(), "claude", "echo ready\nsleep 300\n");
  for (const char* id : {"session-0001", "session-0002", "session-0003"}) {
    commands::start_claude_session(request_for(fake, id), events, state);
  }
  state.started_from("session-0001", "window-2");
  state.started_from("session-0002", "main");
  // A session started again under an id belongs to the window that started it last.
  state.started_from("session-0003", "window-2");
  state.started_from("session-0003", "main");
  state.window_closed("window-2");
  ASSERT_TRUE(events.wait_until(
      [&](const auto& all) { return has(payloads(all, "session-0001"), R"({"kind":"exit","code":null})"); }));
  EXPECT_TRUE(state.sessions().running("session-0002"));
  EXPECT_TRUE(state.sessions().running("session-0003"));
  // A session ended on request is no longer the window's: its id started
  // again from elsewhere is left alone when that window closes.
  commands::claude_cli_kill("session-0002", state);
  commands::start_claude_session(request_for(fake, "session-0002"), events, state);
  state.window_closed("main");
  ASSERT_TRUE(events.wait_until([&](const auto&) { return !state.sessions().running("session-0003"); }, 5s));
  EXPECT_TRUE(state.sessions().running("session-0002"));
  commands::claude_cli_kill("session-0002", state);
}

TEST_F(ClaudeAgent, ASessionThatEndedByItselfNoLongerGoesWithItsWindow) {
  const fs::path quick = script(dir.path(), "claude", "exit 0\n");
  const fs::path lasting = script(dir.path(), "lasting", "echo ready\nsleep 300\n");
  for (const char* id : {"session-0001", "session-0002"}) {
    commands::start_claude_session(request_for(quick, id), events, state, "window-a");
    ASSERT_TRUE(events.wait_until([&](const auto&) { return !state.sessions().running(id); }, 5s));
  }
  // Another window takes the first conversation up again, and the first
  // window closes before that start has noted its window.
  commands::start_claude_session(request_for(lasting, "session-0001"), events, state);
  state.window_closed("window-a");
  EXPECT_TRUE(state.sessions().running("session-0001"));
  commands::claude_cli_kill("session-0001", state);
}

TEST_F(ClaudeAgent, AProcessThatExitsByItselfReportsItsStatus) {
  const fs::path fake = script(dir.path(), "claude", "printf 'a\\r\\nb'\nexit 3\n");
  const std::string id = commands::start_claude_session(request_for(fake), events, state);
  ASSERT_TRUE(
      events.wait_until([&](const auto& all) { return has(payloads(all, id), R"({"kind":"exit","code":3})"); }));
  EXPECT_EQ(payloads(events.all(), id),
            (std::vector<std::string>{R"({"kind":"stdout-line","data":"a"})", R"({"kind":"stdout-line","data":"b"})",
                                      R"({"kind":"exit","code":3})"}));
  ASSERT_TRUE(events.wait_until([&](const auto&) { return !state.sessions().running(id); }, 5s));
  EXPECT_EQ(agent_message_of([&] { commands::claude_cli_send(id, "x", state); }), "Unknown claude session: " + id);
}

// Whether the thread `thread` of this process is, within `limit`, blocked in
// write(2): the system call the kernel shows for a thread that waits in one.
bool blocked_in_write(const std::atomic<pid_t>& thread, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (const pid_t id = thread.load(); id != 0) {
      std::ifstream call("/proc/self/task/" + std::to_string(id) + "/syscall");
      long number = -1;
      if (call >> number && number == SYS_write) return true;
    }
    std::this_thread::sleep_for(1ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST_F(ClaudeAgent, AHungAgentThatStopsReadingIsKilledWithItsWholeGroup) {
  const fs::path pid_file = dir.path() / "child.pid";
  // Starts a tool of its own, then neither reads nor writes.
  const fs::path fake =
      script(dir.path(), "claude", "sleep 300 &\necho $! > '" + pid_file.string() + "'\necho ready\nsleep 300\n");
  const std::string id = commands::start_claude_session(request_for(fake), events, state);
  ASSERT_TRUE(events.wait_until([&](const auto& all) { return !payloads(all, id).empty(); }));
  // A writer blocked on the full pipe must not hold up the kill.
  std::atomic<pid_t> writer_thread{0};
  std::thread writer([&] {
    writer_thread = ::gettid();
    const std::string big(256 * 1024, 'x');
    const std::string message = agent_message_of([&] { commands::claude_cli_send(id, big, state); });
    EXPECT_TRUE(message.starts_with("write to claude stdin failed: ")) << message;
  });
  const bool blocked = blocked_in_write(writer_thread, 10s);
  const auto started = std::chrono::steady_clock::now();
  commands::claude_cli_kill(id, state);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  const bool ended =
      events.wait_until([&](const auto& all) { return has(payloads(all, id), R"({"kind":"exit","code":null})"); });
  writer.join();
  ASSERT_TRUE(blocked) << "the writer never waited on the full pipe";
  ASSERT_TRUE(ended);
  pid_t tool = 0;
  std::ifstream(pid_file) >> tool;
  ASSERT_GT(tool, 0);
  // The tool the agent started is gone too (a zombie at most, until init reaps it).
  EXPECT_TRUE(test::wait_for_end(tool, 2s));
}

TEST_F(ClaudeAgent, TheProgramsExitEndsARunningAgentAndWaitsForItsThreads) {
  const fs::path pid_file = dir.path() / "child.pid";
  const fs::path fake =
      script(dir.path(), "claude", "sleep 300 &\necho $! > '" + pid_file.string() + "'\necho ready\nsleep 300\n");
  BackgroundThreads threads;
  WorkerPool pool;
  std::mutex lock;
  std::vector<std::string> seen;
  agent::Sessions sessions(threads);
  sessions.start("s1", fake.string(), {}, dir.path().string(), [&](const agent::AgentStreamEvent& event) {
    const std::lock_guard guard(lock);
    seen.push_back(wire::to_text(event));
  });
  const auto heard = [&] {
    const std::lock_guard guard(lock);
    return seen;
  };
  for (int i = 0; i < 1000 && heard().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(heard().empty());

  EXPECT_TRUE(end_background_work(pool, 5s, threads));
  EXPECT_EQ(threads.running(), 0u);
  EXPECT_EQ(heard().back(), R"({"kind":"exit","code":null})");
  EXPECT_FALSE(sessions.running("s1"));
  pid_t tool = 0;
  std::ifstream(pid_file) >> tool;
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(test::wait_for_end(tool, 2s)) << "the agent's own tool ends with it";

  // No session starts once the exit has begun, and none is left running.
  EXPECT_THROW(sessions.start("s2", fake.string(), {}, dir.path().string(), [](const agent::AgentStreamEvent&) {}),
               std::runtime_error);
  EXPECT_FALSE(sessions.running("s2"));
}

TEST_F(ClaudeAgent, FloodsAndInvalidBytesNeitherStopTheReaderNorFillMemory) {
  // 8 MiB without a line end, then a line with a byte that is not UTF-8, then one more line.
  const fs::path fake = script(dir.path(), "claude",
                               "head -c 8388608 /dev/zero | tr '\\0' 'a'\nprintf '\\nbad \\377 byte\\n' \nprintf "
                               "'after\\n'\nprintf 'err \\377\\n' >&2\n");
  const std::string id = commands::start_claude_session(request_for(fake), events, state);
  ASSERT_TRUE(
      events.wait_until([&](const auto& all) { return has(payloads(all, id), R"({"kind":"exit","code":0})"); }));
  const auto got = payloads(events.all(), id);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0].size(), std::string(R"({"kind":"stdout-line","data":""})").size() + agent::kMaxLine);
  EXPECT_TRUE(has(got, "{\"kind\":\"stdout-line\",\"data\":\"bad \xEF\xBF\xBD byte\"}"));
  EXPECT_TRUE(has(got, R"({"kind":"stdout-line","data":"after"})"));
  EXPECT_TRUE(has(got, "{\"kind\":\"stderr-line\",\"data\":\"err \xEF\xBF\xBD\"}"));
}

TEST_F(ClaudeAgent, RefusedRequests) {
  const fs::path fake = script(dir.path(), "claude", kTalker);
  struct Case {
    std::function<void(commands::ClaudeSpawnRequest&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](auto& r) {
         r.extra_args = {"-p"};
         r.session_uuid = "abc";
       },
       "extra_args may not include -p"},
      {[](auto& r) { r.session_uuid = "1234567"; }, "session_uuid length out of range: 1234567"},
      {[](auto& r) { r.session_uuid = std::string(65, 'a'); },
       "session_uuid length out of range: " + std::string(65, 'a')},
      {[](auto& r) { r.session_uuid = "abc.defgh"; },
       "session_uuid must be alphanumeric with dashes/underscores: abc.defgh"},
      // A saved conversation's id comes from the project's files: one that
      // would read as an option never reaches the agent's arguments, where
      // "--resume" (whose value is optional) would leave it an option.
      {[](auto& r) {
         r.session_uuid = "--dangerously-skip-permissions";
         r.resume = true;
       },
       "session_uuid must not start with a dash: --dangerously-skip-permissions"},
      {[](auto& r) { r.session_uuid = "-p-session-0001"; }, "session_uuid must not start with a dash: -p-session-0001"},
      {[&](auto& r) { r.cli_path = (dir.path() / "missing").string(); },
       "Failed to spawn claude CLI: No such file or directory (os error 2)"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto req = request_for(fake);
    cases[i].change(req);
    EXPECT_EQ(agent_message_of([&] { commands::start_claude_session(req, events, state); }), cases[i].message);
  }
  auto req = request_for(fake);
  req.extra_args = {"--verbose", "--resume=x", ""};
  const auto args = commands::claude_arguments(req);
  EXPECT_EQ(std::vector<std::string>(args.end() - 3, args.end()),
            (std::vector<std::string>{"--verbose", "--resume=x", ""}));
}

TEST(ClaudeDetect, CandidatesSkipRelativeAndEmptyPathEntries) {
  const auto candidates = agent::candidate_paths(std::string("/x/bin::bin:./tools:/y/"), std::string("/h"));
  ASSERT_GE(candidates.size(), 4u);
  EXPECT_EQ(candidates[0], "/x/bin/claude");
  EXPECT_EQ(candidates[1], "/y/claude");
  EXPECT_EQ(candidates[2], "/h/.claude/local/claude");
  EXPECT_EQ(candidates.back(), "/home/linuxbrew/.linuxbrew/bin/claude");
}

TEST(ClaudeDetect, ExecutableTestAndAVersionProbeWithATimeLimit) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  const fs::path plain = dir.path() / "plain";
  std::ofstream(plain) << "x";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path versioned = script(dir.path(), "versioned", "printf '  1.2.3 (Claude Code)\\n\\n'\n");
  const fs::path others_only = dir.path() / "others";
  std::ofstream(others_only) << "#!/bin/sh\n";
  fs::permissions(others_only, fs::perms::owner_read | fs::perms::others_exec);
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  fs::create_symlink(versioned, dir.path() / "link");
  const std::string d = dir.path().string();
  EXPECT_EQ(agent::first_executable({d + "/folder", d + "/plain", d + "/dangling", d + "/link"}), d + "/link");
  EXPECT_EQ(agent::first_executable({d + "/others"}), d + "/others");
  EXPECT_EQ(agent::first_executable({d + "/plain"}), std::nullopt);

  EXPECT_EQ(agent::probe_version(versioned.string(), 5s), "1.2.3 (Claude Code)");
  EXPECT_EQ(agent::probe_version(script(dir.path(), "fails", "echo 1.0\nexit 1\n").string(), 5s), std::nullopt);
  // A probe that hangs, even one whose helper keeps the output open, ends at the limit.
  const fs::path hangs = script(dir.path(), "hangs", "sleep 300 &\nsleep 300\n");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(agent::probe_version(hangs.string(), 300ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(ClaudeDetect, NotFoundIsAskedAgainAndAFoundAgentIsKeptWhileItIsThere) {
  const test::TempDir dir;
  const fs::path program = dir.write_file("bin/claude", "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  commands::ClaudeBridgeState state;
  int runs = 0;
  std::optional<commands::DetectedCli> installed;
  auto detect = [&]() -> std::optional<commands::DetectedCli> {
    ++runs;
    return installed;
  };
  auto path_of = [](const std::optional<commands::DetectedCli>& found) { return found ? found->path : "<none>"; };
  // Not there at first; installed later, it is found at the next look.
  EXPECT_EQ(state.detected(detect), std::nullopt);
  installed = commands::DetectedCli{program.string(), std::nullopt};
  EXPECT_EQ(path_of(state.detected(detect)), path_of(installed));
  EXPECT_EQ(runs, 2);
  // Found, it is kept while its program is there...
  EXPECT_EQ(path_of(state.detected(detect)), path_of(installed));
  EXPECT_EQ(runs, 2);
  // ...and looked for again once it is gone, or after a start failed.
  fs::remove(program);
  installed.reset();
  EXPECT_EQ(state.detected(detect), std::nullopt);
  EXPECT_EQ(runs, 3);
  installed = commands::DetectedCli{"/bin/sh", std::nullopt};
  EXPECT_EQ(path_of(state.detected(detect)), path_of(installed));
  state.forget();
  EXPECT_EQ(path_of(state.detected(detect)), path_of(installed));
  EXPECT_EQ(runs, 5);
}

}  // namespace
}  // namespace kestrane
