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
using test::ReplyRecorder;

Reply call(DispatchHarness& harness, const std::string& name, const std::string& body) {
  ReplyRecorder recorder;
  EXPECT_TRUE(harness.call(name, body, recorder));
  EXPECT_TRUE(recorder.wait_for(1));
  return recorder.replies().at(0);
}

std::string json_text(const std::string& text) { return wire::write_compact(wire::Json(text)); }

TEST(WatchRouteDispatch, CommandsAreBoundUnderTheirPageKeys) {
  const test::TempDir dir;
  const auto file = dir.write_file("a.md", "text").string();
  const std::string root = dir.path().string();
  DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());

  EXPECT_EQ(call(harness, "start_file_watcher", R"({"dirPath":)" + json_text(file) + "}").json,
            json_text("Not a directory: " + file));
  EXPECT_EQ(call(harness, "start_file_watcher", R"({"dirPath":)" + json_text(root) + "}").json, "null");
  EXPECT_EQ(call(harness, "register_open_file", R"({"path":)" + json_text(root) + "}").json,
            json_text("File not found: " + root));
  for (const char* command : {"register_open_file", "unregister_open_file"}) {
    EXPECT_EQ(call(harness, command, R"({"path":)" + json_text(file) + "}").json, "null") << command;
  }
  EXPECT_EQ(call(harness, "stop_file_watcher", "").json, "null");

  EXPECT_EQ(call(harness, "route_single_file_open_cmd", R"({"path":"/p/a.md","forceNew":true})").json,
            R"({"winner_label":null})");

  const Reply status = call(harness, "cli_shim_status", "{}");
  ASSERT_TRUE(status.ok) << status.json;
  const wire::Json record = wire::Json::parse(status.json);
  EXPECT_EQ(record.at("install_path"), "/usr/local/bin/kestrane");
  EXPECT_TRUE(record.at("source_path").get<std::string>().ends_with("/bundled-cli/kestrane"));
}

}  // namespace
}  // namespace kestrane
