// The file watcher with several windows, each with its own project, on real
// folders through real inotify: every window hears of its own project
// whatever the others open, stop or close. A probe file in a project tells
// when every earlier change there has been through a flush, so nothing here
// waits a fixed time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/draft.hpp"
#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "commands/file_watcher.hpp"
#include "services/encoding/encoding_state.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "services/files/read_scope.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/watch/listed_folders.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_events.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::file_watcher {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Another program's save: a temporary file renamed over the file.
void replace_outside(const fs::path& path, const std::string& content) {
  {
    std::ofstream out(path.string() + ".swp", std::ios::binary | std::ios::trunc);
    out << content;
  }
  fs::rename(path.string() + ".swp", path);
}

// The windows of the program as the commands see them: events recorded by
// target, and the labels of the windows still open.
class Windows final : public AppHandle {
 public:
  void emit_all(std::string_view event, std::string payload) override { events.emit_all(event, std::move(payload)); }
  bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
    return events.emit_to(label, event, std::move(payload));
  }
  std::vector<std::string> window_labels() const override {
    const std::lock_guard guard(lock_);
    return open_;
  }
  bool present_window(std::string_view) override { return false; }
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override { return std::nullopt; }

  void close(const std::string& label) {
    const std::lock_guard guard(lock_);
    std::erase(open_, label);
  }

  test::RecordingEvents events;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> open_{"main", "second"};
};

class WatcherWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const test::TempDir* project : {&novel_, &essays_, &poems_}) fs::create_directory(project->path() / ".probe");
  }

  // Returns once every change made in `folder` (which holds a ".probe"
  // folder) before the call has been flushed to `window`, which watches it.
  void settle(const fs::path& folder, const std::string& window) {
    const std::string probes = (folder / ".probe").string();
    const auto probes_heard = [&](const std::vector<test::Emitted>& sent) {
      return std::count_if(sent.begin(), sent.end(), [&](const test::Emitted& emitted) {
        return reaches(emitted, window) && emitted.event == "directory-changed" && path_of(emitted) == probes;
      });
    };
    for (int round = 0; round < 2; ++round) {
      const auto seen = probes_heard(app_.events.all());
      const std::string probe = probes + "/" + std::to_string(++probes_);
      const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
      ASSERT_TRUE(app_.events.wait_until([&](const auto& sent) { return probes_heard(sent) > seen; }))
          << window << " heard nothing of " << probe;
    }
  }
  void settle(const test::TempDir& project, const std::string& window) { settle(project.path(), window); }

  static bool reaches(const test::Emitted& emitted, const std::string& window) {
    return emitted.target == window || emitted.target == "*";
  }

  static std::string path_of(const test::Emitted& emitted) {
    return nlohmann::json::parse(emitted.payload).at("path").get<std::string>();
  }

  // The paths of `event` sent to `window`, the probes' folders left out.
  Paths heard(const std::string& window, std::string_view event) const {
    Paths paths;
    for (const auto& emitted : app_.events.all()) {
      if (!reaches(emitted, window) || emitted.event != event) continue;
      std::string path = path_of(emitted);
      if (path.find("/.probe") == std::string::npos) paths.push_back(std::move(path));
    }
    return paths;
  }

  void start(const std::string& window, const test::TempDir& project) {
    commands::start_file_watcher({window}, project.path().string(), app_, state_, scope_, listed_);
  }
  void stop(const std::string& window) { commands::stop_file_watcher({window}, state_, scope_); }

  static std::string in(const test::TempDir& project, const std::string& name) {
    return (project.path() / name).string();
  }

  test::TempDir novel_{"kestrane-watch-novel"};
  test::TempDir essays_{"kestrane-watch-essays"};
  test::TempDir poems_{"kestrane-watch-poems"};
  Windows app_;
  read_scope::ReadScope scope_;
  ListedFolders listed_{ListedFolders::Options{.timed = false}};
  FileWatcherState state_;  // after the sink: it sends until it goes
  int probes_ = 0;
};

TEST_F(WatcherWindows, TwoWindowsOnTwoProjectsEachHearTheirOwn) {
  novel_.write_file("one.md", "novel");
  essays_.write_file("two.md", "essay");
  state_.register_open_file(in(novel_, "one.md"), "main");
  state_.register_open_file(in(essays_, "two.md"), "second");
  start("main", novel_);
  start("second", essays_);
  EXPECT_EQ(state_.watches(), 2u);

  replace_outside(in(novel_, "one.md"), "novel, changed");
  replace_outside(in(essays_, "two.md"), "essay, changed");
  settle(novel_, "main");
  settle(essays_, "second");

  EXPECT_EQ(heard("main", "directory-changed"), Paths{novel_.path().string()});
  EXPECT_EQ(heard("main", "file-changed"), Paths{in(novel_, "one.md")});
  EXPECT_EQ(heard("second", "directory-changed"), Paths{essays_.path().string()});
  EXPECT_EQ(heard("second", "file-changed"), Paths{in(essays_, "two.md")});
}

// The page stops its watch before it opens another project; either way the
// other window's watch goes on, and the stopped one is closed.
class WatcherWindowLeaving : public WatcherWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(WatcherWindowLeaving, TheOtherWindowsWatchGoesOn) {
  const bool moves = GetParam();
  start("main", novel_);
  start("second", essays_);
  stop("second");
  if (moves) start("second", poems_);
  EXPECT_EQ(state_.watches(), moves ? 2u : 1u);
  EXPECT_EQ(scope_.project_of("second"), moves ? poems_.path().string() : "");
  EXPECT_EQ(scope_.project_of("main"), novel_.path().string());

  novel_.write_file("a.md", "x");
  essays_.write_file("b.md", "x");
  poems_.write_file("c.md", "x");
  settle(novel_, "main");
  if (moves) settle(poems_, "second");
  EXPECT_EQ(heard("main", "directory-changed"), Paths{novel_.path().string()});
  EXPECT_EQ(heard("second", "directory-changed"), moves ? Paths{poems_.path().string()} : Paths{});
}

INSTANTIATE_TEST_SUITE_P(StopsOrMoves, WatcherWindowLeaving, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "MovesToAThirdProject" : "Stops"; });

TEST_F(WatcherWindows, TheProjectOpenInTwoWindowsIsWatchedOnceUntilBothStop) {
  novel_.write_file("one.md", "novel");
  state_.register_open_file(in(novel_, "one.md"), "main");
  start("main", novel_);
  start("second", novel_);
  EXPECT_EQ(state_.watches(), 1u);

  replace_outside(in(novel_, "one.md"), "changed once");
  settle(novel_, "main");
  settle(novel_, "second");
  for (const char* window : {"main", "second"}) {
    EXPECT_EQ(heard(window, "directory-changed"), Paths{novel_.path().string()}) << window;
    EXPECT_EQ(heard(window, "file-changed"), Paths{in(novel_, "one.md")}) << window;
  }

  stop("second");
  EXPECT_EQ(state_.watches(), 1u);
  replace_outside(in(novel_, "one.md"), "changed twice");
  settle(novel_, "main");
  EXPECT_EQ(heard("main", "file-changed"), Paths(2, in(novel_, "one.md")));
  EXPECT_EQ(heard("second", "file-changed"), Paths{in(novel_, "one.md")});

  stop("main");
  EXPECT_EQ(state_.watches(), 0u);
}

// A project inside another window's project: both watches see a change of
// the inner one, and each window hears of a changed open file once.
TEST_F(WatcherWindows, ANestedProjectsOpenFileIsReportedOnceToEachWindowThatHoldsIt) {
  novel_.write_file("part/chapter.md", "draft");
  fs::create_directory(novel_.path() / "part/.probe");
  start("main", novel_);
  commands::start_file_watcher({"second"}, in(novel_, "part"), app_, state_, scope_, listed_);
  state_.register_open_file(in(novel_, "part/chapter.md"), "second");

  replace_outside(in(novel_, "part/chapter.md"), "changed outside");
  settle(novel_.path() / "part", "second");
  settle(novel_.path() / "part", "main");

  EXPECT_EQ(heard("main", "file-changed"), Paths{in(novel_, "part/chapter.md")});
  EXPECT_EQ(heard("second", "file-changed"), Paths{in(novel_, "part/chapter.md")});
}

TEST_F(WatcherWindows, AClosedWindowsWatchOpenFilesAndProjectGo) {
  essays_.write_file("two.md", "essay");
  start("main", novel_);
  start("second", essays_);
  state_.register_open_file(in(essays_, "two.md"), "second");
  EXPECT_EQ(scope_.projects().size(), 2u);

  app_.close("second");
  commands::window_closed("second", state_, scope_);
  EXPECT_EQ(state_.watches(), 1u);
  EXPECT_FALSE(state_.is_open_file(in(essays_, "two.md"), "second"));
  EXPECT_EQ(scope_.projects(), Paths{novel_.path().string()});

  // A project opened by a window that closes while the watch starts is
  // neither watched nor readable through it.
  app_.close("main");
  commands::start_file_watcher({"main"}, poems_.path().string(), app_, state_, scope_, listed_);
  EXPECT_EQ(state_.watches(), 0u);
  EXPECT_EQ(scope_.projects(), Paths{});
}

// A window whose watch cannot start keeps what it watched before and hears
// why; the other windows' watches are not touched.
TEST_F(WatcherWindows, AWatchThatCannotStartLeavesEveryOtherWatchRunning) {
  start("main", novel_);
  start("second", poems_);
  // The undefined-behaviour sanitizer checks each type once, while descriptors
  // are to be had (see ScarceDescriptors): the failure's type here, and the
  // watches' threads' as they begin to run, which a busy machine may put off
  // until the descriptors are gone unless the watches are heard first.
  settle(novel_, "main");
  settle(poems_, "second");
  EXPECT_THROW(as_app_errors([] { throw WatchError("warming up"); }, "Failed to create file watcher: "), AppError);
  {
    const test::ScarceDescriptors none(0);
    const std::string error = test::error_of([&] { start("second", essays_); });
    EXPECT_TRUE(error.starts_with("Failed to create file watcher: ")) << error;
  }
  EXPECT_EQ(state_.watches(), 2u);

  novel_.write_file("a.md", "x");
  poems_.write_file("c.md", "x");
  settle(novel_, "main");
  settle(poems_, "second");
  EXPECT_EQ(heard("main", "directory-changed"), Paths{novel_.path().string()});
  EXPECT_EQ(heard("second", "directory-changed"), Paths{poems_.path().string()});
}

// A folder reached through a link in one window and by its own path in
// another: two watches of one folder. A save in either window reaches the
// other under the path that window shows, whichever of the two spellings
// the save named.
TEST_F(WatcherWindows, ASaveReachesTheWindowThatShowsTheFolderUnderAnotherPath) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("one.md", "draft");
  const std::string by_link = (shelf / "one.md").string();
  const std::string by_name = in(novel_, "one.md");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);
  EXPECT_EQ(state_.watches(), 2u);
  state_.register_open_file(by_link, "main");
  state_.register_open_file(by_name, "second");
  encoding::EncodingState encodings;

  commands::save_file({"main"}, by_link, "saved through the link", std::nullopt, encodings, scope_, app_);
  settle(novel_, "second");
  settle(shelf, "main");
  EXPECT_EQ(heard("main", "file-changed"), Paths{});
  const Paths told_second = heard("second", "file-changed");
  EXPECT_EQ(std::count(told_second.begin(), told_second.end(), by_name), 1) << testing::PrintToString(told_second);

  commands::save_file({"second"}, by_name, "saved by name", std::nullopt, encodings, scope_, app_);
  settle(novel_, "second");
  settle(shelf, "main");
  const Paths told_main = heard("main", "file-changed");
  EXPECT_EQ(std::count(told_main.begin(), told_main.end(), by_link), 1) << testing::PrintToString(told_main);
}

// A file named by its real path (a launch resolves the links of what it is
// given) belongs to the window that opened its folder through a link, and one
// named through the link to the window that opened the folder by its name.
TEST_F(WatcherWindows, AFileIsSpelledForEachWindowWhoseProjectHoldsItThroughALink) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("one.md", "chapter");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);
  start("third", poems_);
  using Spellings = std::map<std::string, std::string>;
  EXPECT_EQ(spellings_by_window(in(novel_, "one.md")), (Spellings{{"main", (shelf / "one.md").string()}}));
  EXPECT_EQ(spellings_by_window((shelf / "one.md").string()), (Spellings{{"second", in(novel_, "one.md")}}));
  // A file not there yet is spelled by its folder; one of no linked project by nobody.
  EXPECT_EQ(spellings_by_window(in(novel_, "new.md")), (Spellings{{"main", (shelf / "new.md").string()}}));
  EXPECT_EQ(spellings_by_window(in(poems_, "ode.md")), Spellings{});
  stop("main");
  EXPECT_EQ(spellings_by_window(in(novel_, "one.md")), Spellings{});
}

// The other way round: a window that opened the folder through a link
// follows a rename, or a move, made by the real paths in another window,
// rather than taking its open chapter for deleted outside and bringing the
// old file back when it saves.
TEST_F(WatcherWindows, ARenameByTheRealPathReachesTheWindowThatWentThroughALink) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("one.md", "chapter");
  fs::create_directory(novel_.path() / "part");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);
  const auto renamed_for = [&](const std::string& window) {
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& emitted : app_.events.all()) {
      if (!reaches(emitted, window) || emitted.event != "file-renamed") continue;
      const auto payload = nlohmann::json::parse(emitted.payload);
      renames.emplace_back(payload.at("old_path").get<std::string>(), payload.at("new_path").get<std::string>());
    }
    return renames;
  };
  using Renames = std::vector<std::pair<std::string, std::string>>;

  // Renamed in its folder (the tab's own rename, told to every window).
  fs::rename(novel_.path() / "one.md", novel_.path() / "uno.md");
  commands::broadcast_file_renamed(in(novel_, "one.md"), in(novel_, "uno.md"), app_);
  // Moved into a folder, told to the other windows; and the folder renamed.
  fs::rename(novel_.path() / "uno.md", novel_.path() / "part" / "uno.md");
  commands::announce_rename(app_, "second", in(novel_, "uno.md"), in(novel_, "part/uno.md"));
  fs::rename(novel_.path() / "part", novel_.path() / "partie");
  commands::announce_rename(app_, "second", in(novel_, "part"), in(novel_, "partie"));

  EXPECT_EQ(renamed_for("main"), (Renames{{in(novel_, "one.md"), in(novel_, "uno.md")},
                                          {(shelf / "one.md").string(), (shelf / "uno.md").string()},
                                          {in(novel_, "uno.md"), in(novel_, "part/uno.md")},
                                          {(shelf / "uno.md").string(), (shelf / "part/uno.md").string()},
                                          {in(novel_, "part"), in(novel_, "partie")},
                                          {(shelf / "part").string(), (shelf / "partie").string()}}));
  EXPECT_EQ(renamed_for("second"), (Renames{{in(novel_, "one.md"), in(novel_, "uno.md")},
                                            {(shelf / "one.md").string(), (shelf / "uno.md").string()}}));
}

// A deletion the same way: the window that went through a link closes its
// clean tab of the deleted chapter, as the deleting window did, rather than
// take it for deleted outside and write it back.
TEST_F(WatcherWindows, ADeletionByEitherPathReachesTheWindowThatKnowsTheOther) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("one.md", "chapter");
  novel_.write_file("part/two.md", "chapter");
  novel_.write_file("three.md", "chapter");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);
  encoding::EncodingState encodings;
  const auto deleted_for = [&](const std::string& window) {
    Paths paths;
    for (const auto& emitted : app_.events.all()) {
      if (emitted.target == window && emitted.event == "file-deleted") paths.push_back(path_of(emitted));
    }
    return paths;
  };

  commands::delete_item_for({"second"}, in(novel_, "one.md"), encodings, scope_, app_);
  commands::delete_item_for({"second"}, in(novel_, "part"), encodings, scope_, app_);
  commands::delete_item_for({"main"}, (shelf / "three.md").string(), encodings, scope_, app_);
  EXPECT_EQ(deleted_for("main"),
            (Paths{in(novel_, "one.md"), (shelf / "one.md").string(), in(novel_, "part"), (shelf / "part").string()}));
  EXPECT_EQ(deleted_for("second"), (Paths{(shelf / "three.md").string(), in(novel_, "three.md")}));
}

// A draft note is no open file, so a window hears of a note written in
// another only as it is told: the window that opened the folder through a
// link hears of a note written by the real path under its own, as the other
// way round, so that its panel, with nothing typed, follows it.
TEST_F(WatcherWindows, ANoteWrittenByEitherPathReachesTheWindowThatKnowsTheOther) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("one.md", "chapter");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);

  commands::write_draft_note_for({"second"}, novel_.path().string(), in(novel_, "one.md"), "by name", "", app_);
  commands::write_draft_note_for({"main"}, shelf.string(), (shelf / "one.md").string(), "by link", "by name", app_);
  settle(novel_, "second");
  settle(shelf, "main");
  // Each hears it under the folder it shows (a window passes over a path not in its folder).
  const auto told = [&](const std::string& window, const std::string& note) {
    const Paths paths = heard(window, "file-changed");
    return std::count(paths.begin(), paths.end(), note);
  };
  EXPECT_EQ(told("main", (shelf / ".kestrane/drafts/one.md.draft.md").string()), 1);
  EXPECT_EQ(told("second", in(novel_, ".kestrane/drafts/one.md.draft.md")), 1);
}

// A chapter that is a link to another file of the project is renamed and
// deleted as a link, alone: the window that went through a link to the
// project hears of the link under its own path, not of the file it leads to
// (which stays, and which it may have open as well).
TEST_F(WatcherWindows, ALinkChapterRenamedOrDeletedIsToldAsTheLinkToEveryWindow) {
  const test::TempDir links{"kestrane-watch-links"};
  const fs::path shelf = links.path() / "novel";
  fs::create_directory_symlink(novel_.path(), shelf);
  novel_.write_file("notes.md", "notes");
  fs::create_symlink("notes.md", novel_.path() / "link.md");
  commands::start_file_watcher({"main"}, shelf.string(), app_, state_, scope_, listed_);
  start("second", novel_);
  using Events = std::vector<std::pair<std::string, std::string>>;
  const auto told = [&](const std::string& window) {
    Events events;
    for (const auto& emitted : app_.events.all()) {
      if (!reaches(emitted, window) || (emitted.event != "file-renamed" && emitted.event != "file-deleted")) continue;
      const auto payload = nlohmann::json::parse(emitted.payload);
      events.emplace_back(emitted.event, emitted.event == "file-deleted"
                                             ? payload.at("path").get<std::string>()
                                             : payload.at("old_path").get<std::string>() + " > " +
                                                   payload.at("new_path").get<std::string>());
    }
    return events;
  };

  fs::rename(novel_.path() / "link.md", novel_.path() / "renamed.md");
  commands::announce_rename(app_, "second", in(novel_, "link.md"), in(novel_, "renamed.md"));
  encoding::EncodingState encodings;
  commands::delete_item_for({"second"}, in(novel_, "renamed.md"), encodings, scope_, app_);
  EXPECT_EQ(told("main"),
            (Events{{"file-renamed", in(novel_, "link.md") + " > " + in(novel_, "renamed.md")},
                    {"file-renamed", (shelf / "link.md").string() + " > " + (shelf / "renamed.md").string()},
                    {"file-deleted", in(novel_, "renamed.md")},
                    {"file-deleted", (shelf / "renamed.md").string()}}));
  EXPECT_TRUE(fs::exists(novel_.path() / "notes.md"));
}
}  // namespace
}  // namespace kestrane::file_watcher
