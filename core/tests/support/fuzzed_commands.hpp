#pragma once

// The commands the parts of the argument fuzz test cover
// (support/argument_fuzz.hpp), registered as the test program starts.

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::test {

/// Records that a part of the fuzz test covers the command `name`.
void note_fuzzed_command(std::string_view name);

/// The commands every part covers, in registration order (with repeats).
std::vector<std::string> fuzzed_commands();

/// Registers the commands that `for_each_command` visits; for a
/// namespace-scope constant, so that it runs as the program starts.
template <class ForEachCommand>
bool register_fuzzed_commands(ForEachCommand for_each_command) {
  for_each_command([](const auto& decl) { note_fuzzed_command(decl.name); });
  return true;
}

}  // namespace kestrane::test
