/*
 * Keeps one process-wide list of command names under a mutex, appended by note_fuzzed_command and
 * copied out by fuzzed_commands.
 */
#include "support/fuzzed_commands.hpp"

#include <mutex>

namespace kestrane::test {
namespace {

struct FuzzedCommands {
  std::mutex mutex;
  std::vector<std::string> names;
};

FuzzedCommands& registry() {
  // A function-local static is built on first use, so startup registrations in other files find it
  // ready.
  static FuzzedCommands commands;
  return commands;
}

}  // namespace

void note_fuzzed_command(std::string_view name) {
  FuzzedCommands& commands = registry();
  std::lock_guard lock(commands.mutex);
  commands.names.emplace_back(name);
}

std::vector<std::string> fuzzed_commands() {
  FuzzedCommands& commands = registry();
  std::lock_guard lock(commands.mutex);
  return commands.names;
}

}  // namespace kestrane::test
