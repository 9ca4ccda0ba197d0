// The recent-projects list: its order, the cap, pins and ranks, the file's
// forms, the background prune and its event, and adds racing a prune.

#include "commands/recent.hpp"
#include "commands/recent_list.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/files/stored_file_notices.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using commands::RecentProject;
using recent::RecentList;
using test::error_of;
using test::read_all;
using test::TempDir;

// Collects every emit_all under a mutex, because the prune threads in the last test emit
// concurrently. emit_to always reports failure.
class RecordingEvents final : public Events {
 public:
  void emit_all(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(std::string(event), std::move(payload));
  }
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }

  // Returns a copy, so callers read a snapshot without holding the lock.
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  // Mutable so that the const sent() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

// Every entry gets the name "name". last_opened is text, and sorting compares it as text.
RecentProject entry(std::string path, std::string last_opened, bool pinned = false,
                    std::optional<std::int64_t> sort_order = std::nullopt) {
  return {std::move(path), "name", std::move(last_opened), pinned, sort_order};
}

std::vector<std::string> paths_of(const RecentList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.path);
  return out;
}

// A time point this many whole seconds from the epoch. Negative values fall before it.
std::chrono::system_clock::time_point at_second(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(RecentOrder, PinnedThenRankedThenNewestAsText) {
  RecentList list = {
      entry("old", "1700000000"),           entry("ranked-2", "1", false, 2),
      entry("nine-digits", "999999999"),    entry("pinned-unranked", "1700000005", true),
      entry("ranked-0", "1", false, 0),     entry("new", "1700000009"),
      entry("pinned-ranked", "1", true, 5), entry("same-a", "1700000000"),
  };
  // Pinned entries come first, ranked before unranked. Ranked entries come next, by rank (0 then
  // 2). The rest are ordered by last_opened text, descending: "999999999" beats "1700000009"
  // because '9' > '1'. old and same-a share a time and keep their input order.
  recent::sort_recent(list);
  // A nine-digit time sorts as newer than a ten-digit one: the comparison is
  // by text. Entries that compare equal keep their order.
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"pinned-ranked", "pinned-unranked", "ranked-0", "ranked-2",
                                                      "nine-digits", "new", "old", "same-a"}));
}

TEST(RecentList, AddingKeepsPinAndRankAndTheCapKeepsPinnedEntriesFirst) {
  RecentList list = {entry("/a", "100", true, 3), entry("/b", "90")};
  // Re-adding an existing path updates its name and time in place. It keeps the pin and rank and
  // adds no duplicate.
  recent::add_recent(list, "/a", "Renamed", "200");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Renamed");
  EXPECT_EQ(list[0].last_opened, "200");
  EXPECT_TRUE(list[0].pinned);
  EXPECT_EQ(list[0].sort_order, 3);

  // Whether the old entries are pinned or not, the new one stays and the one
  // that came last in the stored order goes.
  for (const bool pinned : {false, true}) {
    RecentList full;
    // Twenty entries fill the cap. Their times run from "500" down to "481", so /p19 is last in
    // both stored and sorted order.
    for (int i = 0; i < 20; ++i) full.push_back(entry("/p" + std::to_string(i), std::to_string(500 - i), pinned));
    // "400" is older than every existing entry, yet the new entry is the one that stays.
    recent::add_recent(full, "/new", "New", "400");
    const auto paths = paths_of(full);
    EXPECT_EQ(paths.size(), 20u) << pinned;
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/new"), paths.end()) << pinned;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/p19"), paths.end()) << pinned;
  }

  // A project just opened comes first among the unpinned ones even after a
  // drag ranked every entry; the dragged order of the others holds.
  RecentList ranked = {entry("/pin", "1", true), entry("/x", "1"), entry("/y", "2")};
  // The drag ranks /pin 0, /y 1 and /x 2.
  recent::reorder_recent(ranked, {"/pin", "/y", "/x"});
  recent::add_recent(ranked, "/z", "Z", "3");
  EXPECT_EQ(paths_of(ranked), (std::vector<std::string>{"/pin", "/z", "/y", "/x"}));
  recent::add_recent(ranked, "/y", "Y", "4");  // a ranked entry keeps its place
  EXPECT_EQ(paths_of(ranked), (std::vector<std::string>{"/pin", "/z", "/y", "/x"}));

  // On a full list ranked by one drag, each project opened stays listed and
  // first; the one that came last goes.
  RecentList dragged;
  std::vector<std::string> order;
  for (int i = 0; i < 20; ++i) {
    dragged.push_back(entry("/d" + std::to_string(i), "100"));
    order.push_back("/d" + std::to_string(i));
  }
  // Ranks /d0 to /d19 as 0 to 19. Each add then drops the last entry: /d19, then /d18, then /d17.
  recent::reorder_recent(dragged, order);
  for (const char* opened : {"/n1", "/n2", "/n3"}) {
    recent::add_recent(dragged, opened, "N", "200");
    ASSERT_EQ(dragged.size(), 20u);
    EXPECT_EQ(dragged[0].path, opened);
  }
  // Each newly opened project goes in front of the previous one: /n3, /n2, /n1, then the dragged
  // entries from /d0.
  EXPECT_EQ(paths_of(dragged)[1], "/n2");
  EXPECT_EQ(paths_of(dragged)[2], "/n1");
  EXPECT_EQ(paths_of(dragged)[3], "/d0");
}

TEST(RecentList, ReorderPinAndRemove) {
  // /a appears twice on purpose, to show that only its first entry takes a rank.
  RecentList list = {entry("/a", "3"), entry("/b", "2"), entry("/c", "1"), entry("/a", "0")};
  recent::reorder_recent(list, {"/c", "/gone", "/a"});
  EXPECT_EQ(list[0].path, "/c");
  EXPECT_EQ(list[0].sort_order, 0);
  EXPECT_EQ(list[1].path, "/a");
  EXPECT_EQ(list[1].sort_order, 2);              // the unknown path used up index 1
  EXPECT_FALSE(list[3].sort_order.has_value());  // only the first entry of a path is ranked

  // set_pinned returns whether the path was found. Pinning clears the rank and brings the entry to
  // the front.
  EXPECT_TRUE(recent::set_pinned(list, "/b", true));
  EXPECT_EQ(list[0].path, "/b");
  EXPECT_FALSE(list[0].sort_order.has_value());
  EXPECT_FALSE(recent::set_pinned(list, "/nothing", true));

  // Both /a entries go, not just the first.
  recent::remove_recent(list, "/a");
  EXPECT_EQ(paths_of(list), (std::vector<std::string>{"/b", "/c"}));
}

TEST(RecentList, TimeIsWholeSecondsAndNeverNegative) {
  // Sub-second parts are dropped rather than rounded, and times before the epoch clamp to "0".
  EXPECT_EQ(recent::last_opened_text(at_second(1700000000) + std::chrono::milliseconds(999)), "1700000000");
  EXPECT_EQ(recent::last_opened_text(at_second(-5)), "0");
}

TEST(RecentFile, WrittenAndReadForms) {
  TempDir data;
  // An empty list is written as a compact "[]". A non-empty list is written indented by two
  // spaces, with an absent rank as null.
  recent::save_recent_projects(data.path(), {});
  EXPECT_EQ(read_all(data.path() / "recent-projects.json"), "[]");
  recent::add_project(data.path(), "/w/novel", "Novel", at_second(1700000000));
  EXPECT_EQ(read_all(data.path() / "recent-projects.json"),
            "[\n"
            "  {\n"
            "    \"path\": \"/w/novel\",\n"
            "    \"name\": \"Novel\",\n"
            "    \"last_opened\": \"1700000000\",\n"
            "    \"pinned\": false,\n"
            "    \"sort_order\": null\n"
            "  }\n"
            "]");

  const auto loaded = [&](const std::string& text) {
    data.write_file("recent-projects.json", text);
    return wire::to_text(recent::load_recent_projects(data.path()));
  };
  // Unknown keys are ignored, a missing pinned reads as false, and output always uses the fixed
  // key order.
  EXPECT_EQ(loaded(R"([{"sort_order":4,"extra":[1],"last_opened":"9","name":"N","path":"/p"}])"),
            R"([{"path":"/p","name":"N","last_opened":"9","pinned":false,"sort_order":4}])");
  // Any one of these makes the whole load empty: a fractional rank, a null pinned, a numeric time,
  // a duplicate key, an object instead of an array, a truncated text, or trailing data.
  for (const char* broken :
       {R"([{"path":"/p","name":"N","last_opened":"9","sort_order":1.5}])",
        R"([{"path":"/p","name":"N","last_opened":"9","pinned":null}])",
        R"([{"path":"/p","name":"N","last_opened":9}])", R"([{"path":"/p","path":"/q","name":"N","last_opened":"9"}])",
        R"({"path":"/p"})", "[", "[] []"}) {
    EXPECT_EQ(loaded(broken), "[]") << broken;
  }
}

TEST(RecentFile, CommandsSaveTheirChangeAndRefuseAnUnknownPin) {
  TempDir data;
  const fs::path file = data.path() / "recent-projects.json";
  recent::add_project(data.path(), "/a", "A", at_second(100));
  recent::add_project(data.path(), "/b", "B", at_second(200));
  // Pinned /a comes before the newer /b.
  recent::pin_project(data.path(), "/a", true);
  EXPECT_EQ(paths_of(recent::load_recent_projects(data.path())), (std::vector<std::string>{"/a", "/b"}));

  const std::string before = read_all(file);
  // An unknown path throws, and the file stays byte-identical.
  EXPECT_EQ(error_of([&] { recent::pin_project(data.path(), "/zzz", true); }), "Project not in recents: /zzz");
  EXPECT_EQ(read_all(file), before);

  // An empty reorder rewrites nothing. Removing a path that is already gone is not an error.
  recent::reorder_projects(data.path(), {});
  EXPECT_EQ(read_all(file), before);
  recent::remove_project(data.path(), "/a");
  recent::remove_project(data.path(), "/b");
  recent::remove_project(data.path(), "/b");
  EXPECT_EQ(read_all(file), "[]");
}

TEST(RecentFile, ACorruptListIsKeptAsideWhenFirstReadAndTheWriterIsTold) {
  TempDir data;
  const std::string corrupt = "[{\"path\": \"/a\", \"pinned\": null}]";
  data.write_file("recent-projects.json", corrupt);
  const auto copies = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data.path())) {
      if (e.path().filename().string().starts_with("recent-projects.json.bad-")) out.push_back(e.path());
    }
    return out;
  };
  // Keeps only the notices about this test's file, so notices from other stored files do not
  // count.
  const auto told = [&] {
    std::vector<stored_file::StoredFileNotice> out;
    for (auto& notice : stored_file::notices().take()) {
      if (notice.path == (data.path() / "recent-projects.json").string()) out.push_back(std::move(notice));
    }
    return out;
  };

  // The first read copies the corrupt file aside under a "bad-" name and returns an empty list. It
  // leaves the original in place and sends exactly one notice, carrying the file label, the copy's
  // path and a reason.
  EXPECT_TRUE(recent::load_recent_projects(data.path()).empty());
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(read_all(copies()[0]), corrupt);
  EXPECT_EQ(read_all(data.path() / "recent-projects.json"), corrupt) << "replaced only by the next change";
  const auto first = told();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].file, "recent_projects");
  EXPECT_EQ(first[0].copy, copies()[0].string());
  EXPECT_FALSE(first[0].reason.empty());

  // The save replaces the corrupt file. Neither the save nor the following load makes another copy
  // or another notice.
  recent::add_project(data.path(), "/new", "New", at_second(5));
  EXPECT_EQ(paths_of(recent::load_recent_projects(data.path())), std::vector<std::string>{"/new"});
  EXPECT_EQ(copies().size(), 1u);
  EXPECT_TRUE(told().empty());
}

TEST(RecentFile, ASaveThatCannotHappenIsAnIoError) {
  TempDir data;
  const fs::path blocker = data.write_file("blocker", "");
  // A regular file used as a parent directory makes the save fail with ENOTDIR, and the error text
  // carries the system's message and code.
  EXPECT_EQ(error_of([&] { recent::add_project(blocker / "root", "/a", "A", at_second(1)); }),
            "IO error: Not a directory (os error 20)");
}

TEST(RecentPrune, TheReplyHasTheStoredListAndTheEventTheListWithoutMissingFolders) {
  TempDir data;
  TempDir projects;
  const fs::path kept = projects.path() / "kept";
  const fs::path gone = projects.path() / "gone";
  fs::create_directories(kept);
  fs::create_directories(gone);
  recent::add_project(data.path(), kept.string(), "Kept", at_second(100));
  recent::add_project(data.path(), gone.string(), "Gone", at_second(200));
  fs::remove(gone);

  RecordingEvents events;
  std::vector<std::function<void()>> started;
  // The reply is the stored list unpruned, with gone first as the newer. The prune is handed to
  // the spawner as one task instead of running, so nothing is sent yet.
  const RecentList reply = recent::get_recent(
      data.path(), [&](std::function<void()> task) { started.push_back(std::move(task)); }, events);
  EXPECT_EQ(paths_of(reply), (std::vector<std::string>{gone.string(), kept.string()}));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(events.sent().empty());

  // Running the task drops the missing folder and saves. It then emits one event whose payload is
  // the saved list's wire text.
  started[0]();
  const auto sent = events.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "recent-projects-updated");
  EXPECT_EQ(sent[0].second, wire::to_text(recent::load_recent_projects(data.path())));
  EXPECT_EQ(paths_of(recent::load_recent_projects(data.path())), std::vector<std::string>{kept.string()});

  // With nothing to drop, nothing is written or sent.
  const auto written = fs::last_write_time(data.path() / "recent-projects.json");
  recent::prune_and_announce(data.path(), events);
  EXPECT_EQ(events.sent().size(), 1u);
  EXPECT_EQ(fs::last_write_time(data.path() / "recent-projects.json"), written);
}

TEST(RecentPrune, AFailedSaveSendsNothingAndLeavesTheFile) {
  TempDir data;
  recent::add_project(data.path(), "/no/such/folder", "Gone", at_second(1));
  const std::string before = read_all(data.path() / "recent-projects.json");
  // A directory at the save's temporary name makes the save fail. The prune then emits nothing,
  // and the file keeps its bytes.
  fs::create_directory(data.path() / "recent-projects.json.kestrane-tmp");
  RecordingEvents events;
  recent::prune_and_announce(data.path(), events);
  EXPECT_TRUE(events.sent().empty());
  EXPECT_EQ(read_all(data.path() / "recent-projects.json"), before);
}

TEST(RecentPrune, ProjectsAddedWhilePrunesRunAreNeverLost) {
  TempDir data;
  TempDir projects;
  recent::add_project(data.path(), "/no/such/folder", "Gone", at_second(1));
  // 8 × 2 = 16 adds. If the list ends with exactly 16 entries and the missing folder is gone, no
  // add was lost to a prune that saved an older read.
  constexpr int adders = 8;
  constexpr int per_adder = 2;  // within the cap of 20
  std::vector<std::thread> threads;
  RecordingEvents events;
  // Four pruners run ten rounds each, alongside the adders.
  for (int p = 0; p < 4; ++p) {
    threads.emplace_back([&] {
      for (int round = 0; round < 10; ++round) recent::prune_and_announce(data.path(), events);
    });
  }
  for (int a = 0; a < adders; ++a) {
    threads.emplace_back([&, a] {
      for (int i = 0; i < per_adder; ++i) {
        const fs::path folder = projects.path() / ("p" + std::to_string(a) + "-" + std::to_string(i));
        fs::create_directories(folder);
        // Times repeat across adders. Only the count of distinct paths matters here.
        recent::add_project(data.path(), folder.string(), "P", at_second(1000 + i));
      }
    });
  }
  for (auto& t : threads) t.join();
  const RecentList list = recent::load_recent_projects(data.path());
  EXPECT_EQ(list.size(), std::size_t{adders * per_adder});
  for (const auto& e : list) EXPECT_NE(e.path, "/no/such/folder");
}

}  // namespace
}  // namespace kestrane
