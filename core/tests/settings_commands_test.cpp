// Effective settings, writing sections of either file, and reading a
// project's configuration: directly, and through the real dispatcher for the
// page's keys and the argument errors.

#include "commands/project.hpp"
#include "commands/project_file.hpp"
#include "commands/settings.hpp"
#include "commands/settings_file.hpp"
#include "program/command_bindings.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "models/project_toml.hpp"
#include "services/files/project_files.hpp"
#include "services/files/stored_file_notices.hpp"
#include "support/dispatch_harness.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using test::error_of;
using test::json_text;
using test::read_all;
using test::TempDir;

// Builds a project configuration with only the name set and every other section left at its
// defaults, so each test starts from a file that loads and changes just the fields it checks.
models::ProjectConfig project_named(std::string name) {
  models::ProjectConfig config;
  config.project.name = std::move(name);
  return config;
}

// Serialises through the same writer the tests later compare file contents against, and puts it at
// the folder's .kestrane/project.toml, the path the settings and project commands read.
void write_project(const TempDir& dir, const models::ProjectConfig& config) {
  dir.write_file(".kestrane/project.toml", models::write_project_toml(config));
}

// The project value wins over the global one, the default is 14, and the result is then held to
// 12..18. For example, global 30 with project 8 takes 8 and raises it to 12, while global 65535
// alone comes down to 18.
TEST(EffectiveSettings, FontSizeIsResolvedThenClamped) {
  struct Case {
    std::optional<std::uint16_t> global;
    std::optional<std::uint16_t> project;
    std::uint16_t effective;
  };
  const std::vector<Case> cases = {
      {30, std::nullopt, 18},
      {std::nullopt, 8, 12},
      {30, 8, 12},
      {16, std::nullopt, 16},
      {std::nullopt, std::nullopt, 14},
      {12, std::nullopt, 12},
      {std::nullopt, 18, 18},
      {0, std::nullopt, 12},
      {65535, std::nullopt, 18},
      {13, 17, 17},
  };
  // Each case gets fresh records, so no value carries over between cases; the failure message
  // prints -1 for a size that is absent.
  for (const auto& c : cases) {
    models::GlobalSettings global;
    global.view.sidebar_font_size = c.global;
    models::ProjectConfig project = project_named("p");
    project.view.sidebar_font_size = c.project;
    EXPECT_EQ(settings::resolve_effective_settings(global, project).view.sidebar_font_size, c.effective)
        << (c.global ? *c.global : -1) << " " << (c.project ? *c.project : -1);
  }
}

// Shows where each field comes from: sort mode from the project, hidden files and last-used folder
// from the global record, and the rest from defaults. An empty global template still counts as
// set. The plugin maps merge key by key, with the project winning: "b" is false globally and true
// in the project, so it comes out true.
TEST(EffectiveSettings, EachFieldComesFromTheProjectTheGlobalRecordOrTheDefault) {
  models::GlobalSettings global;
  global.view.show_hidden_files = true;
  global.new_file.template_name = "";
  global.new_file.last_used_dir = "/global/last";
  global.plugins.enabled = {{"a", true}, {"b", false}};
  models::ProjectConfig project = project_named("p");
  project.view.sort_mode = "name-desc";
  project.new_file.detect_from_folder = false;
  project.plugins.enabled = {{"b", true}, {"c", false}};

  EXPECT_EQ(wire::to_text(settings::resolve_effective_settings(global, project)),
            R"({"view":{"sort_mode":"name-desc","show_hidden_files":true,"wrap_file_names":false,)"
            R"("sidebar_font_size":14},"new_file":{"template":"","detect_from_folder":false,)"
            R"("auto_rename_from_h1":true,"default_dir":null,"last_used_dir":"/global/last"},)"
            R"("plugins":{"enabled":{"a":true,"b":true,"c":false}},"is_project_scoped":true})");

  // With an empty global record and no project, every field is its default, both folder fields are
  // null and the result is not project-scoped.
  EXPECT_EQ(wire::to_text(settings::resolve_effective_settings({}, std::nullopt)),
            R"({"view":{"sort_mode":"numeric-asc","show_hidden_files":false,"wrap_file_names":false,)"
            R"("sidebar_font_size":14},"new_file":{"template":"第{N}章-{title}","detect_from_folder":true,)"
            R"("auto_rename_from_h1":true,"default_dir":null,"last_used_dir":null},)"
            R"("plugins":{"enabled":{}},"is_project_scoped":false})");
}

// A project overrides the global sort mode only when its file loads. A folder with no file, or
// with a file that fails to parse, falls back to the global record without an error.
TEST(EffectiveSettings, AProjectCountsOnlyWhenItsFileLoads) {
  TempDir data;
  data.write_file("settings.json", R"({"view":{"sort_mode":"mtime-desc"}})");
  TempDir folder;
  // Returns the scoped flag together with the sort mode, so each probe checks both which source
  // was used and the value it gave.
  const auto scoped = [&](const std::optional<std::string>& dir) {
    const models::EffectiveSettings effective = settings::effective_settings(data.path(), dir);
    return std::make_pair(effective.is_project_scoped, effective.view.sort_mode);
  };
  EXPECT_EQ(scoped(std::nullopt), std::make_pair(false, std::string("mtime-desc")));
  EXPECT_EQ(scoped(folder.path().string()), std::make_pair(false, std::string("mtime-desc")));
  // The section header is never closed, so the file cannot be parsed.
  folder.write_file(".kestrane/project.toml", "[project\nname = \"x\"\n");
  EXPECT_EQ(scoped(folder.path().string()), std::make_pair(false, std::string("mtime-desc")));

  models::ProjectConfig project = project_named("p");
  project.view.sort_mode = "name-asc";
  write_project(folder, project);
  EXPECT_EQ(scoped(folder.path().string()), std::make_pair(true, std::string("name-asc")));
}

// A section that is given replaces the stored one whole, with no merge. The stored
// show_hidden_files disappears because the new view leaves it out. Sections that are not given,
// including image hosts, publish and the pandoc path, stay exactly as they were.
TEST(WriteSettings, AGivenGlobalSectionReplacesTheStoredOneWholeAndTheRestStays) {
  TempDir data;
  data.write_file("settings.json",
                  R"({"view":{"sort_mode":"name-asc","show_hidden_files":true},"new_file":{"template":"t"},)"
                  R"("plugins":{"enabled":{"a":true}},"image_hosts":{"hosts":[],"active_host_id":"h",)"
                  R"("auto_on_paste":true},"publish":{"channels":[]},"pandoc_path":"/p"})");
  settings::SectionChanges changes;
  // As the expected text shows, the first field is the sort mode and the last is the sidebar font
  // size. 99 is stored as given and only clamped when effective settings are resolved.
  changes.view = models::ViewConfig{"mtime-desc", std::nullopt, std::nullopt, 99};
  settings::write_global_sections(data.path(), changes);
  EXPECT_EQ(wire::to_text(settings::load_global_settings(data.path())),
            R"({"view":{"sort_mode":"mtime-desc","sidebar_font_size":99},"new_file":{"template":"t"},)"
            R"("plugins":{"enabled":{"a":true}},"image_hosts":{"hosts":[],"active_host_id":"h",)"
            R"("auto_on_paste":true},"publish":{"channels":[]},"pandoc_path":"/p"})");
  EXPECT_EQ(settings::effective_settings(data.path(), std::nullopt).view.sidebar_font_size, 18);

  // Clearing the changes leaves only plugins given; the stored map is replaced, so "a" is gone
  // afterwards.
  changes = {};
  changes.plugins = models::PluginsConfig{{{"b", false}}};
  settings::write_global_sections(data.path(), changes);
  EXPECT_EQ(settings::load_global_settings(data.path()).plugins.enabled, (std::map<std::string, bool>{{"b", false}}));
}

// Even with no sections, the data folder and the settings file are created, and the file is
// written pretty-printed with an empty view object first.
TEST(WriteSettings, NoSectionGivenStillCreatesTheFileWithTheDefaults) {
  TempDir dir;
  settings::write_global_sections(dir.path() / "data", {});
  EXPECT_TRUE(read_all(dir.path() / "data" / "settings.json").starts_with("{\n  \"view\": {},\n"));
}

// Writing the view section of a project rewrites the file through the project serialiser with only
// the view changed. Outline, goal, template, plugins and image host come through unchanged.
TEST(WriteSettings, AProjectSectionReplacesOnlyItselfInTheFile) {
  TempDir folder;
  models::ProjectConfig project = project_named("Saga");
  project.outline.order = {"a.md"};
  project.writing.daily_goal = 800;
  project.new_file.template_name = "{N}";
  project.plugins.enabled = {{"x", true}};
  project.active_image_host_id = "h";
  write_project(folder, project);

  settings::SectionChanges changes;
  changes.view = models::ViewConfig{std::nullopt, std::nullopt, true, 99};
  settings::write_project_sections(folder.path().string(), changes);
  project.view = *changes.view;
  EXPECT_EQ(read_all(folder.path() / ".kestrane" / "project.toml"), models::write_project_toml(project));
  TempDir data;
  // The data folder is empty, so the global record is all defaults and the stored 99 is clamped to
  // 18.
  EXPECT_EQ(settings::effective_settings(data.path(), folder.path().string()).view.sidebar_font_size, 18);
}

// The project file can be open in another window's tab: that window hears of
// the save as of a change on disk, with the file's new version; the window
// that saved is not told.
TEST(WriteSettings, TheOtherWindowsHearOfTheProjectFileSaved) {
  TempDir folder;
  write_project(folder, project_named("Saga"));
  test::RecordingApp app;
  // Two windows are open, and the write below comes from "main".
  app.labels = {"main", "kestrane-1"};
  settings::SectionChanges changes;
  changes.view = models::ViewConfig{std::nullopt, std::nullopt, true, 14};
  commands::write_project_sections_for(command::CallingWindow{"main"}, folder.path().string(), changes, app);
  const fs::path file = folder.path() / ".kestrane" / "project.toml";
  // Exactly one notice is sent, to the other window, and it carries the version computed from the
  // file's new contents; the saving window gets nothing.
  EXPECT_EQ(app.sent, std::vector{test::RecordingApp::file_changed("kestrane-1", file.string(),
                                                                   project_files::version_of(read_all(file)))});
}

// The message path is the given folder string with "/.kestrane/project.toml" appended as it is, so
// a trailing slash gives a double slash. The .kestrane folder is not created on refusal.
TEST(WriteSettings, AFolderWithoutALoadableProjectFileIsRefusedAndNothingIsCreated) {
  TempDir folder;
  const std::string dir = folder.path().string();
  const auto write_view = [](const std::string& d) {
    settings::SectionChanges changes;
    changes.view = models::ViewConfig{};
    return error_of([&] { settings::write_project_sections(d, changes); });
  };
  EXPECT_EQ(write_view(dir), "File not found: " + dir + "/.kestrane/project.toml");
  EXPECT_EQ(write_view(dir + "/"), "File not found: " + dir + "//.kestrane/project.toml");
  EXPECT_FALSE(fs::exists(folder.path() / ".kestrane"));
}

// A file that cannot be read is named in the error, with the underlying parse or IO reason after
// the prefix, and is left untouched.
TEST(WriteSettings, AProjectFileThatCannotBeReadIsNamedWithTheReasonAndLeftAsItIs) {
  TempDir folder;
  const std::string dir = folder.path().string();
  const std::string location = dir + "/.kestrane/project.toml";
  settings::SectionChanges changes;
  changes.view = models::ViewConfig{"name-asc", std::nullopt, std::nullopt, std::nullopt};
  const auto write_view = [&] { return error_of([&] { settings::write_project_sections(dir, changes); }); };
  const std::string refused = "The project's configuration " + location + " could not be read, so nothing was saved: ";

  folder.write_file(".kestrane/project.toml", "not = [toml");
  const std::string parse = write_view();
  EXPECT_TRUE(parse.starts_with(refused + "TOML parse error: TOML parse error at line 1, column ")) << parse;
  EXPECT_EQ(read_all(folder.path() / ".kestrane" / "project.toml"), "not = [toml");

  // A directory in the file's place is the IO case, and it is still a directory afterwards.
  fs::remove(folder.path() / ".kestrane" / "project.toml");
  fs::create_directory(folder.path() / ".kestrane" / "project.toml");
  EXPECT_EQ(write_view(), refused + "IO error: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(folder.path() / ".kestrane" / "project.toml"));
}

// A directory under the temporary name makes the save fail. This error has no refusal prefix,
// unlike a read failure, and the original file keeps its contents.
TEST(WriteSettings, AProjectFileThatCannotBeReplacedIsAnIoError) {
  TempDir folder;
  write_project(folder, project_named("p"));
  fs::create_directory(folder.path() / ".kestrane" / "project.toml.kestrane-tmp");
  settings::SectionChanges changes;
  changes.view = models::ViewConfig{"name-asc", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(error_of([&] { settings::write_project_sections(folder.path().string(), changes); }),
            "IO error: Is a directory (os error 21)");
  EXPECT_EQ(read_all(folder.path() / ".kestrane" / "project.toml"), models::write_project_toml(project_named("p")));
}

// Where the file is missing, or the path given is a file rather than a folder, detect reports no
// project while read reports the missing file. Parse, IO and UTF-8 failures are errors from both.
TEST(ProjectCommands, DetectAndReadFollowTheFileThere) {
  TempDir folder;
  const std::string dir = folder.path().string();
  const std::string location = dir + "/.kestrane/project.toml";

  EXPECT_FALSE(commands::detect_project(dir).has_value());
  EXPECT_EQ(error_of([&] { commands::read_project_config(dir); }), "File not found: " + location);
  const fs::path file = folder.write_file("notes.md", "x");
  EXPECT_FALSE(commands::detect_project(file.string()).has_value());

  folder.write_file(".kestrane/project.toml", "[project]\nname = \"N\"\ntype = \n");
  const std::string parse_error = error_of([&] { commands::detect_project(dir); });
  EXPECT_TRUE(parse_error.starts_with("TOML parse error: TOML parse error at line 3, column ")) << parse_error;
  EXPECT_EQ(error_of([&] { commands::read_project_config(dir); }), parse_error);

  fs::remove(folder.path() / ".kestrane" / "project.toml");
  fs::create_directory(folder.path() / ".kestrane" / "project.toml");
  EXPECT_EQ(error_of([&] { commands::detect_project(dir); }), "IO error: Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { commands::read_project_config(dir); }), "IO error: Is a directory (os error 21)");

  fs::remove(folder.path() / ".kestrane" / "project.toml");
  folder.write_file(".kestrane/project.toml", "[project]\nname = \"\xFF\"\n");
  EXPECT_EQ(error_of([&] { commands::detect_project(dir); }), "IO error: stream did not contain valid UTF-8");
}

// A project's configuration is read and written only inside the project: a
// ".kestrane" folder or a "project.toml" that is a link out of it, or a pipe,
// is refused, and nothing outside is read or written.
TEST(ProjectCommands, LinksOutOfTheProjectAndPipesAreRefused) {
  // Four folders: one outside holding a valid file; one whose .kestrane is a link to it; one whose
  // project.toml is a link to its file; and one whose project.toml is a named pipe.
  TempDir outside;
  const std::string outside_text = models::write_project_toml(project_named("outside"));
  outside.write_file("project.toml", outside_text);
  TempDir linked;
  fs::create_directory_symlink(outside.path(), linked.path() / ".kestrane");
  TempDir link_file;
  fs::create_directories(link_file.path() / ".kestrane");
  fs::create_symlink(outside.path() / "project.toml", link_file.path() / ".kestrane" / "project.toml");
  TempDir pipe;
  fs::create_directories(pipe.path() / ".kestrane");
  ASSERT_EQ(::mkfifo((pipe.path() / ".kestrane" / "project.toml").c_str(), 0644), 0);

  settings::SectionChanges changes;
  changes.view = models::ViewConfig{"name-asc", std::nullopt, std::nullopt, std::nullopt};
  const std::string refused = "The project's configuration ";
  struct Case {
    std::string what;
    std::function<void()> call;
    std::string error_start;
  };
  // Reads and detects through links report a disallowed path, writes report the refusal prefix,
  // and reading the pipe is an IO error.
  const std::vector<Case> cases = {
      {"read through a linked folder", [&] { commands::read_project_config(linked.path().string()); },
       "Path not allowed: "},
      {"detect through a linked folder", [&] { commands::detect_project(linked.path().string()); },
       "Path not allowed: "},
      {"write through a linked folder", [&] { settings::write_project_sections(linked.path().string(), changes); },
       refused},
      {"read a link out", [&] { commands::read_project_config(link_file.path().string()); }, "Path not allowed: "},
      {"write a link out", [&] { settings::write_project_sections(link_file.path().string(), changes); }, refused},
      {"read a pipe", [&] { commands::read_project_config(pipe.path().string()); }, "IO error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = error_of(c.call);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
  // Afterwards the outside file still has its text and the link is still a link, so no write went
  // through it or replaced it.
  EXPECT_EQ(read_all(outside.path() / "project.toml"), outside_text);
  EXPECT_TRUE(fs::is_symlink(link_file.path() / ".kestrane" / "project.toml"));
}

// Goes through the program's real command table, so argument decoding and reply encoding are part
// of what is checked.
TEST(SettingsCommandsDispatch, PageKeysResultsAndArgumentErrors) {
  TempDir folder;
  const std::string dir = folder.path().string();
  models::ProjectConfig project = project_named("N");
  project.active_image_host_id = "h";
  write_project(folder, project);

  test::DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  const std::string dir_arg = wire::write_compact(wire::Json{{"dirPath", dir}});

  // Empty sections are left out of the record the page gets.
  Reply detected = harness.reply_to("detect_project", dir_arg);
  EXPECT_TRUE(detected.ok);
  // The record shows the project's defaults for type, version, daily goal and auto-save, plus the
  // image host that was set.
  EXPECT_EQ(detected.json, R"({"project":{"name":"N","type":"novel","version":"0.1.0"},"outline":{"order":[]},)"
                           R"("writing":{"daily_goal":2000,"auto_save_minutes":5},"active_image_host_id":"h"})");
  // Read returns the same record as detect for a folder with a loadable file.
  EXPECT_EQ(harness.reply_to("read_project_config", dir_arg).json, detected.json);
  // A folder that does not exist makes detect reply null rather than an error.
  EXPECT_EQ(harness.reply_to("detect_project", R"({"dirPath":"/no/such/folder"})").json, "null");

  struct Refused {
    std::string command;
    std::string body;
    std::string message;
  };
  // Each reply names the argument key and the command, then the decoder's reason. 70000 is refused
  // because it does not fit in u16, while 99 passes decoding and is only clamped later.
  const std::vector<Refused> refused = {
      {"detect_project", "{}",
       "invalid args `dirPath` for command `detect_project`: command detect_project missing required key dirPath"},
      {"write_project_settings", R"({"view":{}})",
       "invalid args `dirPath` for command `write_project_settings`: command write_project_settings missing required "
       "key dirPath"},
      {"write_project_settings", R"({"dirPath":")" + dir + R"(","view":{"sidebar_font_size":70000}})",
       "invalid args `view` for command `write_project_settings`: invalid value: integer `70000`, expected u16"},
      {"write_global_settings", R"({"newFile":{"detect_from_folder":"yes"}})",
       "invalid args `newFile` for command `write_global_settings`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"write_global_settings", R"({"plugins":{"enabled":{"a":1}}})",
       "invalid args `plugins` for command `write_global_settings`: invalid type: integer `1`, expected a boolean"},
      {"set_project_pinned", R"({"path":"/p","pinned":"yes"})",
       "invalid args `pinned` for command `set_project_pinned`: invalid type: string \"yes\", expected a boolean"},
      {"reorder_recent_projects", R"({"orderedPaths":"a"})",
       "invalid args `orderedPaths` for command `reorder_recent_projects`: invalid type: string \"a\", expected a "
       "sequence"},
  };
  for (const auto& r : refused) {
    Reply reply = harness.reply_to(r.command, r.body);
    EXPECT_FALSE(reply.ok) << r.command;
    // The error reply body is the message encoded as a JSON string.
    EXPECT_EQ(reply.json, json_text(r.message)) << r.body;
  }
  // A refused section writes nothing.
  EXPECT_EQ(read_all(folder.path() / ".kestrane" / "project.toml"), models::write_project_toml(project));
}

// Notices are held in one store for the whole process.
TEST(SettingsCommandsDispatch, StoredFileNoticesAreTakenOnce) {
  test::DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  // Emptying the store first keeps notices recorded elsewhere in the run out of this reply.
  stored_file::notices().take();
  stored_file::notices().record({"settings", "/d/settings.json", "/d/settings.json.bad-1", "expected value"});
  stored_file::notices().record({"recent_projects", "/d/recent-projects.json", std::nullopt, "Is a directory"});
  // The same file with the same copy is told once.
  stored_file::notices().record({"settings", "/d/settings.json", "/d/settings.json.bad-1", "expected value"});

  // Entries come out in the order first recorded, the duplicate appears once, and an absent copy
  // is null.
  EXPECT_EQ(harness.reply_to("take_stored_file_notices", "{}").json,
            R"([{"file":"settings","path":"/d/settings.json","copy":"/d/settings.json.bad-1",)"
            R"("reason":"expected value"},{"file":"recent_projects","path":"/d/recent-projects.json","copy":null,)"
            R"("reason":"Is a directory"}])");
  // Taking empties the store, so a second take returns an empty list.
  EXPECT_EQ(harness.reply_to("take_stored_file_notices", "{}").json, "[]");
}

}  // namespace
}  // namespace kestrane
