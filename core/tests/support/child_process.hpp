#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::test {

struct ChildOptions {
  // The file to run when argv[0] is not it (to test how the program names
  // itself). Either one is looked up in PATH when it has no slash.
  std::optional<std::string> executable = {};
  // Replaces the whole environment; nullopt inherits this process's.
  std::optional<std::vector<std::string>> environment = {};
  std::optional<std::filesystem::path> working_directory = {};
  // After this the child's whole process group is killed.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // Standard output is a pipe whose reading end is already closed, so every
  // write to it fails.
  bool broken_stdout = false;
};

struct ChildResult {
  std::optional<int> exit_code;  // set when the child exited
  std::optional<int> signal;     // set when a signal ended it
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv with standard input from /dev/null and both outputs captured in
// full. The child starts in a process group of its own, with every signal at
// its default action and none blocked. Throws when it cannot be started.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// This process's environment as NAME=value texts, to edit and hand on.
std::vector<std::string> current_environment();

// Runs `body` in a forked child of this test, so that what it sets (a
// file-size limit, a mount) stays there, and returns what the child reports
// on its exit status: 0 when `body` returned true, 1 when it returned false
// or threw, the code of an `_exit` it called itself (2 for "skipped", say).
int in_child(const std::function<bool()>& body);

// Waits up to `limit` for process `pid` (any process, not only a child of
// this one) to end, woken by the kernel when it does. True once it has ended:
// gone, or a zombie its parent has yet to reap.
bool wait_for_end(int pid, std::chrono::milliseconds limit);

}  // namespace kestrane::test
