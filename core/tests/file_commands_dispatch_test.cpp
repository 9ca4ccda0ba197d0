// The file tree's commands through the program's command table and the real
// dispatcher: camelCase keys, absent optional flags, the listing's shape and
// error replies.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program/command_bindings.hpp"
#include "services/watch/listed_folders.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/dispatch_harness.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

using test::DispatchHarness;
using test::json_text;
using test::ReplyRecorder;

Reply reply_to_json(DispatchHarness& harness, const std::string& name, const wire::Json& body) {
  return harness.reply_to(name, wire::write_compact(body));
}

TEST(FileCommandsDispatch, TakeTheirArgumentsByTheirPageKeys) {
  test::TempDir dir;
  DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  const std::string root = dir.path().string();

  Reply created = reply_to_json(harness, "create_file", {{"parentDir", root}, {"filename", "ch.md"}});
  EXPECT_TRUE(created.ok);
  EXPECT_EQ(created.json, json_text(root + "/ch.md"));

  Reply renamed = reply_to_json(harness, "rename_item", {{"oldPath", root + "/ch.md"}, {"newName", "one.md"}});
  EXPECT_EQ(renamed.json, json_text(root + "/one.md"));

  Reply listed = reply_to_json(harness, "list_directory", {{"path", root}});
  ASSERT_TRUE(listed.ok);
  const wire::Json entries = wire::Json::parse(listed.json);
  ASSERT_EQ(entries.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : entries[0].items()) keys.push_back(item.key());
  EXPECT_EQ(entries[0].at("name"), "one.md");
  // Both times are always sent, as a number or null.
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "is_dir", "size", "mtime", "ctime"}));
  // Only the tree's listing is looked at again, for the window that asked.
  auto& listed_folders = *harness.states.find<file_watcher::ListedFolders>();
  EXPECT_EQ(listed_folders.remembered("main"), 0u);
  EXPECT_TRUE(reply_to_json(harness, "list_directory", {{"path", root}, {"inTree", true}}).ok);
  EXPECT_EQ(listed_folders.remembered("main"), 1u);

  Reply refused = reply_to_json(harness, "delete_item", {{"path", "/etc/hosts"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, json_text("Path not allowed: /etc/hosts"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "one.md"));
}

}  // namespace
}  // namespace kestrane
