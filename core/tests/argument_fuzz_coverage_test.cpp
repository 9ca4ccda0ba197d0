// The parts of the argument fuzz test (argument_fuzz_*_test.cpp) cover every
// command of the program, each once.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/command_schema.hpp"
#include "support/fuzzed_commands.hpp"

namespace kestrane {
namespace {

TEST(ArgumentFuzz, PartsCoverEveryCommandOnce) {
  std::vector<std::string> commands;
  for (const wire::Json& entry : build_command_schema().commands)
    commands.push_back(entry.at("name").get<std::string>());
  std::vector<std::string> fuzzed = test::fuzzed_commands();
  std::sort(commands.begin(), commands.end());
  std::sort(fuzzed.begin(), fuzzed.end());
  EXPECT_EQ(fuzzed, commands);
}

}  // namespace
}  // namespace kestrane
