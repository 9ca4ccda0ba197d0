// Children run to completion: how they ended, what they wrote, and the
// deadline, which ends a child that has closed its output but goes on, and
// with a group of its own everything it started.

#include "services/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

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

}  // namespace
}  // namespace kestrane
