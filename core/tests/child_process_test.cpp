// Children run to completion: how they ended, what they wrote, and the
// deadline, which ends a child that has closed its output but goes on, and
// with a group of its own everything it started; a stop from another thread,
// and the program's exit, which end them at once.

#include "services/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "util/program_environment.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;

child_process::Outcome shell(const std::string& script, child_process::Options options = {},
                             std::string_view input = {}, child_process::RunLimits limits = {20s}) {
  return child_process::run("/bin/sh", {"-c", script}, options, input, limits);
}

TEST(ChildRun, EndingsAndOutput) {
  const auto ok = shell("printf out; printf err >&2");
  EXPECT_TRUE(ok.exited);
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "out");
  EXPECT_EQ(ok.err, "err");

  const auto failed = shell("exit 3");
  EXPECT_TRUE(failed.exited);
  EXPECT_EQ(failed.exit_code, 3);

  const auto killed = shell("kill -9 $$");
  EXPECT_FALSE(killed.exited);
  EXPECT_FALSE(killed.timed_out);

  EXPECT_EQ(child_process::run("/no/such/program", {}, {}, {}, {5s}).spawn_error, ENOENT);
  child_process::Options by_name;
  by_name.search_path = true;
  EXPECT_EQ(child_process::run("sh", {"-c", "exit 0"}, by_name, {}, {5s}).exit_code, 0);

  // Output past the limit is read and dropped, so the child is never stuck.
  const auto flood = shell("head -c 1000000 /dev/zero", {}, {}, {20s, 100});
  EXPECT_EQ(flood.exit_code, 0);
  EXPECT_EQ(flood.out.size(), 100u);
}

TEST(ChildRun, OtherProgramsGetTheWritersEnvironmentBack) {
  ::setenv("KESTRANE_TEST_WRITER_SET", "writer", 1);
  ::unsetenv("KESTRANE_TEST_WRITER_UNSET");
  program_environment::set("KESTRANE_TEST_WRITER_SET", "program");
  program_environment::set("KESTRANE_TEST_WRITER_UNSET", "program");
  // A second change keeps the writer's value, not the program's first.
  program_environment::set("KESTRANE_TEST_WRITER_SET", "program again");
  EXPECT_STREQ(std::getenv("KESTRANE_TEST_WRITER_SET"), "program again");

  const auto outcome = shell(R"(printf '%s|%s' "$KESTRANE_TEST_WRITER_SET" "${KESTRANE_TEST_WRITER_UNSET-unset}")");
  EXPECT_EQ(outcome.out, "writer|unset");
}

TEST(ChildRun, InputLargerThanAPipeIsWrittenWhileOutputIsRead) {
  std::string input(1 << 20, 'x');
  for (const auto kind : {child_process::Input::socket, child_process::Input::pipe}) {
    child_process::Options options;
    options.input = kind;
    const auto outcome = shell("cat", options, input);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out.size(), input.size());
  }
  // A child that reads nothing: writing to the socket stops, raising no
  // SIGPIPE in this process (which does not ignore it).
  child_process::Options options;
  options.input = child_process::Input::socket;
  const auto deaf = shell("exec 0<&-; sleep 0.2; exit 0", options, input);
  EXPECT_TRUE(deaf.exited);
  EXPECT_EQ(deaf.exit_code, 0);
}

TEST(ChildRun, TheDeadlineEndsAChildThatClosedItsOutputAndItsGroup) {
  test::TempDir dir;
  const auto marker = dir.path() / "grandchild";
  const auto pid_file = dir.path() / "grandchild.pid";
  child_process::Options grouped;
  grouped.own_group = true;
  const auto start = std::chrono::steady_clock::now();
  // The shell closes its output, starts a grandchild that would leave a mark
  // later, names it and waits.
  const auto outcome = shell(
      "exec >/dev/null 2>&1; (sleep 3; touch '" + marker.string() + "') & echo $! > '" + pid_file.string() + "'; wait",
      grouped, {}, {1s});
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.exited);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  int grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Once the grandchild has ended it leaves no mark; left alive it would end
  // only after leaving it.
  ASSERT_TRUE(test::wait_for_end(grandchild, 10s));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the grandchild outlived the deadline";
}

/// The number a script wrote into `file`, once it is there (0 if it never is).
int number_in(const std::filesystem::path& file, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int number = 0;
    std::string line;
    if (std::ifstream in(file); std::getline(in, line) && !line.empty()) {
      number = std::atoi(line.c_str());
      if (number > 0) return number;
    }
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

TEST(ChildRun, AStopEndsTheChildAndItsGroupAtOnceUnlessItHadEndedByItself) {
  test::TempDir dir;
  child_process::Options grouped;
  grouped.own_group = true;
  const auto pid_file = dir.path() / "pid";
  const auto grandchild_file = dir.path() / "grandchild";
  const std::string names = "echo $! > '" + grandchild_file.string() + "'; echo $$ > '" + pid_file.string() + "'; ";
  // Ends the group itself when the run did not, so that a failing case does
  // not run on for the whole limit.
  const auto settle = [&](std::future<child_process::Outcome>& running, int leader) {
    if (running.wait_for(60s) == std::future_status::ready) return true;
    ::kill(-leader, SIGKILL);
    return false;
  };

  {
    // A child, and the grandchild it started, that would run for ten minutes.
    child_process::Cancel cancel;
    auto running = std::async(std::launch::async, [&] {
      return child_process::run("/bin/sh", {"-c", "sleep 600 & " + names + "wait"}, grouped, {}, {10min}, &cancel);
    });
    const int leader = number_in(pid_file);
    const int grandchild = number_in(grandchild_file);
    ASSERT_GT(leader, 0);
    ASSERT_GT(grandchild, 0);
    cancel.fire();
    ASSERT_TRUE(settle(running, leader)) << "the stop did not end the run";
    const auto outcome = running.get();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.exited);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_TRUE(test::wait_for_end(grandchild, 10s)) << "the grandchild outlived the stop";
  }

  std::filesystem::remove(pid_file);
  std::filesystem::remove(grandchild_file);
  {
    // A child that has finished, with a grandchild still holding its output
    // open, when the stop comes: it is reported as it ended, with all it wrote.
    child_process::Cancel cancel;
    auto running = std::async(std::launch::async, [&] {
      return child_process::run("/bin/sh", {"-c", "sleep 600 & " + names + "printf done; exit 3"}, grouped, {}, {10min},
                                &cancel);
    });
    const int leader = number_in(pid_file);
    ASSERT_GT(leader, 0);
    ASSERT_TRUE(test::wait_for_end(leader, 30s));  // ended, not yet reaped: the run waits on its output
    cancel.fire();
    ASSERT_TRUE(settle(running, leader)) << "the stop did not end the run";
    const auto outcome = running.get();
    EXPECT_FALSE(outcome.stopped);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.out, "done");
    EXPECT_TRUE(test::wait_for_end(number_in(grandchild_file), 10s));
  }

  // A stop that came first starts nothing.
  child_process::Cancel early;
  early.fire();
  const auto marker = dir.path() / "ran";
  const auto outcome = child_process::run("/bin/sh", {"-c", "touch '" + marker.string() + "'"}, {}, {}, {20s}, &early);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildRun, TheProgramsExitEndsEveryRunAndStartsNoMore) {
  // In a child of the test, since the exit is for the whole process.
  test::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  const auto marker = dir.path() / "ran";
  const int status = test::in_child([&] {
    child_process::Options grouped;
    grouped.own_group = true;
    auto running = std::async(std::launch::async, [&] {
      return child_process::run("/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; exec sleep 600"}, grouped, {},
                                {10min});
    });
    const int leader = number_in(pid_file);
    if (leader <= 0) return false;
    child_process::end_runs();
    if (running.wait_for(60s) != std::future_status::ready) {
      ::kill(-leader, SIGKILL);
      return false;
    }
    const auto later = child_process::run("/bin/sh", {"-c", "touch '" + marker.string() + "'"}, {}, {}, {20s});
    return running.get().stopped && test::wait_for_end(leader, 10s) && later.stopped &&
           !std::filesystem::exists(marker);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrane
