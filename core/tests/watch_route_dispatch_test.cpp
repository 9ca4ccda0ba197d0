// The watcher, routing and launcher commands through the real dispatcher:
// bound, and taking their arguments by the page's keys.

#include <gtest/gtest.h>

#include <string>

#include "lib/dispatch/command_call.hpp"
#include "lib/wire/wire_text.hpp"
#include "support/dispatch_harness.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

using test::DispatchHarness;
using test::json_text;
using test::ReplyRecorder;

TEST(WatchRouteDispatch, CommandsAreBoundUnderTheirPageKeys) {
  const test::TempDir dir;
  const auto file = dir.write_file("a.md", "text").string();
  const std::string root = dir.path().string();
  DispatchHarness harness;
  // program_command_table gives a const table while the harness holds a mutable pointer, hence the
  // cast.
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());

  // A file given as dirPath is refused with a JSON string reply, whereas a directory returns null.
  EXPECT_EQ(harness.reply_to("start_file_watcher", R"({"dirPath":)" + json_text(file) + "}").json,
            json_text("Not a directory: " + file));
  EXPECT_EQ(harness.reply_to("start_file_watcher", R"({"dirPath":)" + json_text(root) + "}").json, "null");
  // register_open_file wants a file, so the directory path is reported as not found.
  EXPECT_EQ(harness.reply_to("register_open_file", R"({"path":)" + json_text(root) + "}").json,
            json_text("File not found: " + root));
  for (const char* command : {"register_open_file", "unregister_open_file"}) {
    EXPECT_EQ(harness.reply_to(command, R"({"path":)" + json_text(file) + "}").json, "null") << command;
  }
  EXPECT_EQ(harness.reply_to("stop_file_watcher", "").json, "null");

  // With forceNew, the reply names no winning window.
  EXPECT_EQ(harness.reply_to("route_single_file_open_cmd", R"({"path":"/p/a.md","forceNew":true})").json,
            R"({"winner_label":null})");

  const Reply status = harness.reply_to("cli_shim_status", "{}");
  ASSERT_TRUE(status.ok) << status.json;
  const wire::Json record = wire::Json::parse(status.json);
  // The install path is fixed, but the source path depends on where the program runs, so only its
  // suffix is checked.
  EXPECT_EQ(record.at("install_path"), "/usr/local/bin/kestrane");
  EXPECT_TRUE(record.at("source_path").get<std::string>().ends_with("/bundled-cli/kestrane"));
}

}  // namespace
}  // namespace kestrane
