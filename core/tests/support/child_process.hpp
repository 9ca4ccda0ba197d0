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

// Runs `body` in a forked copy of this process (so that a resource limit or a
// mount it makes stays there) and returns what the copy reports on its exit
// status: 0 when `body` returned true, 1 when it returned false or threw, or
// the status `body` exits with itself (2 for "skipped", by convention); 3
// when a signal ended it.
int in_child(const std::function<bool()>& body);

// This process's environment as NAME=value texts, to edit and hand on.
std::vector<std::string> current_environment();

}  // namespace kestrane::test
