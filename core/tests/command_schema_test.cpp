/*
 * Checks what build_command_schema produces. Its `commands` array holds one JSON entry per command
 * in table order, each giving name, async flag, deprecated, parameter names, keyed arguments and a
 * result form. Its `types` registry holds each referenced type record once, by path. Looking
 * entries up by name goes through entry_named. Fixed indices and counts pin both the order and the
 * size of the table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "program/command_schema.hpp"

namespace kestrane {
namespace {

using wire::Json;

// Linear search by the "name" field. It returns a reference into `commands`, so that array must
// outlive the result. A missing name throws out_of_range carrying the name, and the test then
// fails with that name shown.
const Json& entry_named(const Json& commands, const std::string& name) {
  for (const Json& entry : commands) {
    if (entry.at("name") == name) return entry;
  }
  throw std::out_of_range(name);
}

TEST(CommandSchema, HoldsEveryCommandInTableOrderWithItsKindKeysAndResultForm) {
  const CommandSchema schema = build_command_schema();
  const Json& commands = schema.commands;
  // The indices below fix positions in table order, so moving or adding a command changes them.
  ASSERT_EQ(commands.size(), 132u);
  EXPECT_EQ(commands.front().at("name"), "read_file");
  EXPECT_EQ(commands.at(44).at("name"), "is_portable_mode");
  EXPECT_EQ(commands.at(63).at("name"), "get_today_words") << "beside the statistics' other commands";
  EXPECT_EQ(commands.at(110).at("name"), "log_startup_phase");
  EXPECT_EQ(commands.back().at("name"), "test_sync_connection");

  // Collecting names into a set and comparing its size with the entry count proves no name appears
  // twice.
  std::set<std::string> names;
  std::vector<std::string> sync;
  for (const Json& entry : commands) {
    names.insert(entry.at("name").get<std::string>());
    // Synchronous commands are gathered in table order, so the comparison below checks their order
    // as well as membership.
    if (!entry.at("async").get<bool>()) sync.push_back(entry.at("name").get<std::string>());
    EXPECT_TRUE(entry.at("deprecated").is_null());
  }
  EXPECT_EQ(names.size(), commands.size());
  EXPECT_EQ(sync, (std::vector<std::string>{"scratch_folder",
                                            "renamed_to",
                                            "cancel_export",
                                            "take_stored_file_notices",
                                            "rope_open",
                                            "rope_get_lines",
                                            "rope_apply_edit",
                                            "rope_close",
                                            "rope_line_to_char",
                                            "get_pending_open_files",
                                            "get_pending_open_projects",
                                            "log_startup_phase",
                                            "log_startup_phases",
                                            "ai_fetch_stream_cancel",
                                            "list_ai_sessions",
                                            "read_ai_session",
                                            "write_ai_session",
                                            "delete_ai_session",
                                            "write_ai_memory",
                                            "set_window_appearance"}));

  // Injected parameters are named but have no argument.
  const Json& read_file = entry_named(commands, "read_file");
  // Six parameter names against two arguments. "state" appears twice, so parameter names are kept
  // as declared, not deduplicated.
  EXPECT_EQ(read_file.at("parameters"), Json::parse(R"(["window","path","open","encoding_state","state","state"])"));
  EXPECT_EQ(read_file.at("arguments").size(), 2u);
  const Json& write_binary = entry_named(commands, "write_binary_file");
  // Arguments are objects whose "key" is camelCase even where the parameter name is not.
  EXPECT_EQ(write_binary.at("arguments").at(1).at("key"), "base64Data");
  EXPECT_EQ(entry_named(commands, "set_window_appearance").at("parameters"), Json::parse(R"(["window","dark"])"));

  // A fallible command's result is wrapped as kind "result", with separate "ok" and "error" forms.
  // A type outside the primitives is given as a "ref" to its path.
  EXPECT_EQ(
      entry_named(commands, "write_file").at("result"),
      Json::parse(
          R"({"kind":"result","ok":{"kind":"ref","path":"kestrane_lib::commands::file::WrittenFile"},"error":{"kind":"primitive","name":"string"}})"));
  EXPECT_EQ(entry_named(commands, "is_portable_mode").at("result"),
            Json::parse(R"({"kind":"ref","path":"kestrane_lib::commands::portable::PortableModeInfo"})"));
  // A command with no return value has a null result, not an object.
  EXPECT_TRUE(entry_named(commands, "log_startup_phase").at("result").is_null());
  EXPECT_EQ(entry_named(commands, "claude_cli_detect").at("result").at("kind"), "nullable");
  // Counts wrapped results. The is_object check keeps at("kind") from running on null results such
  // as log_startup_phase's.
  int wrapped = 0;
  for (const Json& entry : commands) {
    const Json& result = entry.at("result");
    if (result.is_object() && result.at("kind") == "result") ++wrapped;
  }
  // 121 of the 132 commands can fail.
  EXPECT_EQ(wrapped, 121);
}

TEST(CommandSchema, EntersEachTypeOnceStartingWithTheCliOpenPayload) {
  const CommandSchema schema = build_command_schema();
  // Records are in the order the types were first entered, so the first two are fixed by the first
  // command types walked.
  const auto& records = schema.types.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].at("path"), "kestrane_lib::CliOpenPayload");
  EXPECT_EQ(records[1].at("path"), "kestrane_lib::PendingFile");
  std::set<std::string> paths;
  // insert().second is false for a path already seen, so any duplicate record fails here.
  for (const Json& record : records) EXPECT_TRUE(paths.insert(record.at("path").get<std::string>()).second);
  EXPECT_EQ(records.size(), 89u);
  // find returns nullptr for a path that was never entered.
  EXPECT_NE(schema.types.find("kestrane_lib::models::settings::ViewConfig"), nullptr);
  // The serialized "types" holds one item per record, with nothing added or dropped.
  EXPECT_EQ(schema.to_json().at("types").size(), records.size());
}

}  // namespace
}  // namespace kestrane
