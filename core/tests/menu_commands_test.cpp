// refresh_menu, set_window_appearance and the menu-command event through the
// program's own command table and the real dispatcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "program/command_bindings.hpp"
#include "program/program_states.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "lib/wire/wire_text.hpp"
#include "commands/menu.hpp"
#include "menu/menu_tree.hpp"
#include "support/dispatch_harness.hpp"

namespace kestrane::menu {
namespace {

// Records what the commands ask of the application.
class RecordingApp final : public AppHandle {
 public:
  // Broadcasts are ignored; only emit_to records, as label, event and payload, and it always
  // reports delivery.
  void emit_all(std::string_view, std::string) override {}
  bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
    const std::lock_guard guard(lock_);
    events.emplace_back(std::string(label), std::string(event), std::move(payload));
    return true;
  }
  std::vector<std::string> window_labels() const override { return {"main", "second"}; }
  bool present_window(std::string_view) override { return true; }
  // Runs each task at once on the calling thread instead of queueing it for a main loop.
  void run_on_main(std::function<void()> task) override { task(); }
  // Records every bar it is asked to install, even when `failure` then reports the install as
  // failed; nullopt means success.
  std::optional<std::string> install_menu(const MenuBar& bar) override {
    const std::lock_guard guard(lock_);
    installed.push_back(bar);
    return failure;
  }

  std::optional<std::string> failure;
  std::vector<MenuBar> installed;
  std::vector<std::tuple<std::string, std::string, std::string>> events;

 private:
  // Serializes the additions to events and installed.
  std::mutex lock_;
};

std::string json_text(const std::string& text) { return wire::write_compact(wire::Json(text)); }

// The reply text expected when an argument fails to decode, encoded as a JSON string.
std::string invalid(const char* key, const char* command, const std::string& reason) {
  return json_text(std::string("invalid args `") + key + "` for command `" + command + "`: " + reason);
}

// The labels as an object, every text "<key>!", without the keys in `leave_out`.
std::string labels_object(const std::vector<std::string>& leave_out = {}) {
  // Gives every field's wire name the text "<name>!", so a menu entry's text shows which label it
  // came from, for example "file_menu!".
  wire::Json labels = wire::Json::object();
  for (const auto& name : wire::field_wire_names<MenuLabels>()) {
    if (std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end()) labels[name] = name + "!";
  }
  return wire::write_compact(labels);
}

class MenuCommandsTest : public testing::Test {
 protected:
  // States are registered once per test, before any call dispatches.
  MenuCommandsTest() { register_states(states); }

  // The default caller {"main", true} passes the window check that Caller{"", false} fails in
  // WindowAppearanceNeedsAWindowAndAFlag.
  Reply call(const char* command, std::string body, Caller caller = {"main", true}) {
    test::ReplyRecorder recorder;
    // dispatch_command only accepts the call; the reply comes through the recorder's sink, so the
    // test waits for one.
    EXPECT_TRUE(dispatch_command(
        program_command_table(),
        CommandCall{command, CallBody{CallBody::Kind::Json, std::move(body)}, std::move(caller), recorder.sink()}, app,
        states, pool));
    EXPECT_TRUE(recorder.wait_for(1)) << command;
    const auto replies = recorder.replies();
    // With no reply, returns a failed Reply "no reply" so the checks fail instead of reading an
    // empty list.
    return replies.empty() ? Reply{false, "no reply"} : replies.front();
  }

  RecordingApp app;
  StateRegistry states;
  WorkerPool pool;
};

// Finds a submenu by its text, which with labels_object is "<field>!"; the throw fails the calling
// test.
const Entry& submenu_titled(const MenuBar& bar, const std::string& title) {
  for (const Entry& submenu : bar.submenus) {
    if (submenu.text == title) return submenu;
  }
  throw std::runtime_error("no submenu " + title);
}

// Open Recent is taken to be the first submenu entry inside the File menu.
const Entry& open_recent_of(const MenuBar& bar) {
  for (const Entry& entry : submenu_titled(bar, "file_menu!").entries) {
    if (entry.kind == Entry::Kind::submenu) return entry;
  }
  throw std::runtime_error("no Open Recent");
}

TEST_F(MenuCommandsTest, RefreshInstallsAMenuBuiltFromTheLabelsAndRecentProjects) {
  // Recent projects are accepted both as {name, path} objects and as [name, path] pairs.
  const std::string projects = R"([{"name":"Novel","path":"/b/n"},["Essays","/b/e"]])";
  const Reply reply = call("refresh_menu", R"({"labels":)" + labels_object() + R"(,"recent":)" + projects + "}");
  EXPECT_TRUE(reply.ok);
  // A successful refresh replies with a JSON null body.
  EXPECT_EQ(reply.json, "null");
  ASSERT_EQ(app.installed.size(), 1u);
  const Entry& recent = open_recent_of(app.installed[0]);
  EXPECT_EQ(recent.text, "open_recent!");
  ASSERT_EQ(recent.entries.size(), 2u);
  // Each recent entry's id is "open-recent:" followed by its path.
  EXPECT_EQ(recent.entries[0].id, "open-recent:/b/n");
  EXPECT_EQ(recent.entries[1].text, "Essays");
  EXPECT_EQ(submenu_titled(app.installed[0], "help_menu!").entries[0].text, "check_for_updates!");
  // The standard items take their texts from the labels too.
  EXPECT_EQ(submenu_titled(app.installed[0], "edit_menu!").entries[0].text, "undo!");
  EXPECT_EQ(submenu_titled(app.installed[0], "window_menu!").entries.back().text, "fullscreen!");

  // The sequence form of the labels, and an empty recent list.
  std::string sequence = "[";
  // The positional form: 54 strings, t0 to t53, the count the decoding error below asks for.
  for (int i = 0; i < 54; ++i) sequence += std::string(i ? "," : "") + "\"t" + std::to_string(i) + "\"";
  EXPECT_TRUE(call("refresh_menu", R"({"labels":)" + sequence + R"(],"recent":[]})").ok);
  ASSERT_EQ(app.installed.size(), 2u);
  EXPECT_EQ(app.installed[1].submenus[1].text, "t0");
  // Entry 5 of that submenu is Open Recent; with no recent projects it holds one disabled entry,
  // id open-recent:__none__, labelled with the thirteenth label, t12.
  const Entry& none = app.installed[1].submenus[1].entries[5];
  ASSERT_EQ(none.entries.size(), 1u);
  EXPECT_EQ(none.entries[0].id, "open-recent:__none__");
  EXPECT_EQ(none.entries[0].text, "t12");
  EXPECT_FALSE(none.entries[0].enabled);
}

TEST_F(MenuCommandsTest, BadRefreshArgumentsAreRefusedBeforeTheMenuIsTouched) {
  const std::string all = labels_object();
  // The labels key is decoded before recent: with an unknown camelCase key and recent set to 5,
  // only the missing file_menu is reported. A labels array must hold exactly 54 texts.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"recent":[]})", invalid("labels", "refresh_menu", "command refresh_menu missing required key labels")},
      {R"({"labels":)" + all + "}",
       invalid("recent", "refresh_menu", "command refresh_menu missing required key recent")},
      {R"({"labels":)" + labels_object({"toggle_split", "check_for_updates"}) + R"(,"recent":[]})",
       invalid("labels", "refresh_menu", "missing field `toggle_split`")},
      {R"({"labels":{"fileMenu":"File"},"recent":5})", invalid("labels", "refresh_menu", "missing field `file_menu`")},
      {R"({"labels":["File"],"recent":[]})",
       invalid("labels", "refresh_menu", "invalid length 1, expected struct MenuLabels with 54 elements")},
      {R"({"labels":"File","recent":[]})",
       invalid("labels", "refresh_menu", R"(invalid type: string "File", expected struct MenuLabels)")},
      {R"({"labels":)" + all + R"(,"recent":[{"name":"A"}]})",
       invalid("recent", "refresh_menu", "missing field `path`")},
      {R"({"labels":)" + all + R"(,"recent":[{"path":"/a"}]})",
       invalid("recent", "refresh_menu", "missing field `name`")},
      {R"({"labels":)" + all + R"(,"recent":{"name":"A","path":"/a"}})",
       invalid("recent", "refresh_menu", "invalid type: map, expected a sequence")},
  };
  for (const auto& [body, expected] : cases) {
    const Reply reply = call("refresh_menu", body);
    EXPECT_FALSE(reply.ok) << body;
    EXPECT_EQ(reply.json, expected) << body;
  }
  // Every refusal comes before install_menu, so no bar was recorded.
  EXPECT_TRUE(app.installed.empty());
}

TEST_F(MenuCommandsTest, AFailureToInstallComesBackAsTheShellWordsIt) {
  // The install's failure text comes back as the reply, encoded as a JSON string.
  app.failure = "the menu bar cannot be installed: the application is not running";
  const Reply reply = call("refresh_menu", R"({"labels":)" + labels_object() + R"(,"recent":[]})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, json_text(*app.failure));
}

TEST_F(MenuCommandsTest, WindowAppearanceNeedsAWindowAndAFlag) {
  // The flag's value does not matter; either way the reply body is JSON null.
  EXPECT_EQ(call("set_window_appearance", R"({"dark":true})").json, "null");
  EXPECT_EQ(call("set_window_appearance", R"({"dark":false})").json, "null");
  EXPECT_EQ(call("set_window_appearance", "{}").json,
            json_text("invalid args `dark` for command `set_window_appearance`: command set_window_appearance missing "
                      "required key dark"));
  // The caller is looked at before the flag.
  const Reply outside = call("set_window_appearance", "{}", Caller{"", false});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.json, json_text("current webview is not a WebviewWindow"));
}

TEST(MenuEvents, AChosenItemReachesOnlyTheWindowThatChoseIt) {
  RecordingApp app;
  // The id goes only to the window that chose it, through emit_to, as the menu-command event with
  // the id as a JSON string whose inner quotes are escaped.
  forward_menu_event(app, "second", "open-recent:/home/a/\"Book\"");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0], std::make_tuple(std::string("second"), std::string("menu-command"),
                                           std::string(R"("open-recent:/home/a/\"Book\"")")));
}

}  // namespace
}  // namespace kestrane::menu
