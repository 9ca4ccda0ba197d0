// The shell's own commands are declared once (host/shell_catalog.hpp):
// the shell answers exactly those names, and the command schema carries
// them with their bodies and answers for the page's bindings.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/shell_catalog.hpp"
#include "program/command_schema.hpp"
#include "shell/framework_commands.hpp"

namespace kestrane {
namespace {

using wire::Json;

TEST(ShellCatalog, TheShellAnswersExactlyTheCatalogsNames) {
  std::vector<std::string_view> declared;
  for (const auto& command : framework::kShellCommands) declared.push_back(command.name);
  std::ranges::sort(declared);
  EXPECT_EQ(std::ranges::adjacent_find(declared), declared.end());
  EXPECT_EQ(shell::framework_command_names(), declared);
}

TEST(ShellCatalog, TheSchemaCarriesEachShellCommandWithItsBodyAndAnswer) {
  const CommandSchema schema = build_command_schema();
  const Json described = schema.to_json();
  const Json& commands = described.at("shell_commands");
  ASSERT_EQ(commands.size(), framework::kShellCommands.size());
  const auto named = [&](std::string_view name) -> const Json& {
    for (const Json& entry : commands) {
      if (entry.at("name") == name) return entry;
    }
    throw std::out_of_range(std::string(name));
  };
  EXPECT_EQ(named("plugin:window|set_title").at("arguments"),
            Json::parse(R"({"kind":"ref","path":"kestrane_lib::framework::SetTitle"})"));
  EXPECT_EQ(named("plugin:window|set_title").at("result"), Json::parse(R"({"kind":"unit"})"));
  EXPECT_TRUE(named("plugin:process|restart").at("arguments").is_null());
  EXPECT_EQ(
      named("plugin:updater|check").at("result"),
      Json::parse(R"({"kind":"nullable","inner":{"kind":"ref","path":"kestrane_lib::framework::FoundRelease"}})"));
  // Checked strings and bounded sizes are plain strings and integers to the page.
  const Json* options = schema.types.find("kestrane_lib::framework::WebviewWindowOptions");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->at("fields").at(0).at("type"), Json::parse(R"({"kind":"primitive","name":"string"})"));
  EXPECT_EQ(options->at("fields").at(3).at("type"),
            Json::parse(R"({"kind":"nullable","inner":{"kind":"primitive","name":"int32"}})"));
}

}  // namespace
}  // namespace kestrane
