// The look at the folders a window has listed, on real folders changed from
// outside the program: what a still window is sent (nothing), what a change
// sends (one "directory-changed" to the window that listed the folder), and
// what is forgotten.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/file_ops.hpp"
#include "services/watch/listed_folders.hpp"
#include "support/recording_app.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::file_watcher {
namespace {

namespace fs = std::filesystem;
using Sent = test::RecordingApp::Sent;

// Builds the message a look is expected to send. The payload is put together by plain
// concatenation, so it equals the sent one only for paths that hold no character JSON would
// escape.
Sent told(std::string window, const fs::path& folder) {
  return {std::move(window), "directory-changed", R"({"path":")" + folder.string() + "\"}"};
}

class ListedFoldersTest : public ::testing::Test {
 protected:
  // Both windows open the same root, so either can list any of its folders. The book folder holds
  // one visible and one hidden file, which lets tests see what a listing with or without hidden
  // files remembers.
  ListedFoldersTest() {
    project_.write_file("ch1.md", "one");
    project_.write_file("book/ch2.md", "two");
    project_.write_file("book/.hidden", "");
    project_.write_file("notes/n.md", "");
    app_.labels = {"main", "other"};
    scope_.open_project("main", root().string());
    scope_.open_project("other", root().string());
  }

  fs::path root() const { return project_.path(); }
  fs::path at(const std::string& relative) const { return root() / relative; }

  // The window lists the folder as the tree does.
  void list(const std::string& window, const fs::path& folder, bool hidden = false) {
    // The final true marks the listing as the tree's. Only those listings are remembered, as
    // OnlyTheTreesListingsAreLookedAtAgain shows.
    commands::list_directory({window}, folder.string(), hidden, true, scope_, listed_, app_);
  }
  // What one look sends.
  std::vector<Sent> look() {
    // Cleared first, so the result holds only what this one look sent.
    app_.sent.clear();
    listed_.look(app_, scope_);
    return app_.sent;
  }

  test::TempDir project_;
  test::RecordingApp app_;
  read_scope::ReadScope scope_;
  // Untimed: nothing looks in the background, and each test calls look() itself.
  ListedFolders listed_{{.timed = false}};
};

TEST_F(ListedFoldersTest, StillFoldersSendNothingAndAChangeIsToldOnceToTheWindowThatListedIt) {
  list("main", root());
  list("main", at("book"));
  list("main", at("notes"));
  list("other", root());
  // Listing a folder is not itself a change, so neither of two looks in a row sends anything.
  EXPECT_EQ(look(), std::vector<Sent>{});
  EXPECT_EQ(look(), std::vector<Sent>{});

  project_.write_file("book/ch3.md", "three");
  project_.write_file("ch0.md", "zero");
  // The root goes last, as the window refreshes it.
  EXPECT_EQ(look(), (std::vector<Sent>{told("main", at("book")), told("main", root()), told("other", root())}));
  // Told once: the window lists again what it still shows.
  EXPECT_EQ(look(), std::vector<Sent>{});
  // Main had listed three folders: root, book and notes. Root and book were told and forgotten,
  // which leaves notes; listing book again brings the count to 2.
  EXPECT_EQ(listed_.remembered("main"), 1u);
  list("main", at("book"));
  EXPECT_EQ(look(), std::vector<Sent>{});
  EXPECT_EQ(listed_.remembered("main"), 2u);
}

TEST_F(ListedFoldersTest, EverythingTheListingTellsCountsAsAChange) {
  struct Case {
    const char* name;
    bool hidden;  // as the window listed the folder
    void (*change)(const fs::path& book);
    bool told;
  };
  const Case cases[] = {
      {"a file's time", false,
       [](const fs::path& book) {
         // Access time is left alone and only the modification time moves, so the file's size and
         // content stay as they were.
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ::utimensat(AT_FDCWD, (book / "ch2.md").c_str(), times, 0);
       },
       true},
      {"a file's size", false, [](const fs::path& book) { fs::resize_file(book / "ch2.md", 10); }, true},
      {"a file made a folder", false,
       [](const fs::path& book) {
         // Same name but a different kind of entry, with the size untouched.
         fs::remove(book / "ch2.md");
         fs::create_directory(book / "ch2.md");
       },
       true},
      {"a hidden file, listed without", false, [](const fs::path& book) { fs::resize_file(book / ".hidden", 3); },
       false},
      {"a hidden file, listed with", true, [](const fs::path& book) { fs::resize_file(book / ".hidden", 3); }, true},
  };
  // Each case gets its own project and its own ListedFolders, so one case's change cannot show up
  // in the next.
  for (const Case& one : cases) {
    test::TempDir fresh;
    fresh.write_file("book/ch2.md", "two");
    fresh.write_file("book/.hidden", "");
    // Main's project now points at the fresh folder, so book lies inside main's scope.
    scope_.open_project("main", fresh.path().string());
    ListedFolders listed({.timed = false});
    commands::list_directory({"main"}, (fresh.path() / "book").string(), one.hidden, true, scope_, listed, app_);
    one.change(fresh.path() / "book");
    app_.sent.clear();
    listed.look(app_, scope_);
    EXPECT_EQ(app_.sent.size(), one.told ? 1u : 0u) << one.name;
  }
}

TEST_F(ListedFoldersTest, AFolderGoneOrOutsideTheWindowsProjectIsToldOnceThenForgotten) {
  list("main", at("book"));
  list("main", at("notes"));
  list("other", at("book"));
  // A folder that is gone and a folder replaced by a file of the same name both count as gone.
  fs::remove_all(at("book"));
  fs::remove_all(at("notes"));
  project_.write_file("notes", "a file now");
  EXPECT_EQ(look(),
            (std::vector<Sent>{told("main", at("book")), told("main", at("notes")), told("other", at("book"))}));
  EXPECT_EQ(look(), std::vector<Sent>{});
  // All three were told once and then forgotten, so main remembers nothing.
  EXPECT_EQ(listed_.remembered("main"), 0u);

  list("main", root());
  list("other", root());
  // Main's root now lies outside any project of main's, so it is told once and forgotten. Other
  // still has the project open and keeps its root.
  scope_.close_project("main");
  EXPECT_EQ(look(), std::vector<Sent>{told("main", root())});
  EXPECT_EQ(look(), std::vector<Sent>{});
  EXPECT_EQ(listed_.remembered("other"), 1u);
}

TEST_F(ListedFoldersTest, OnlyTheTreesListingsAreLookedAtAgain) {
  // An export's walk of the project, a look into the drafts: none of the tree's.
  for (const std::optional<bool> in_tree : {std::optional<bool>(), std::optional<bool>(false)}) {
    // No answer about the tree, and an answer of false: neither listing is remembered, even with
    // hidden files shown.
    commands::list_directory({"main"}, at("book").string(), true, in_tree, scope_, listed_, app_);
  }
  EXPECT_EQ(listed_.remembered("main"), 0u);
  project_.write_file("book/ch3.md", "three");
  EXPECT_EQ(look(), std::vector<Sent>{});
}

TEST_F(ListedFoldersTest, AClosedWindowsFoldersAreForgotten) {
  list("main", at("book"));
  list("other", at("book"));
  // The other window is no longer among the labels, so its folders are dropped without anything
  // being sent to it.
  app_.labels = {"main"};
  project_.write_file("book/ch3.md", "three");
  EXPECT_EQ(look(), std::vector<Sent>{told("main", at("book"))});
  EXPECT_EQ(listed_.remembered("other"), 0u);
}

TEST_F(ListedFoldersTest, OpeningAnotherProjectForgetsTheFoldersOutsideIt) {
  test::TempDir next;
  next.write_file("part/ch.md", "");
  list("main", root());
  list("main", at("book"));
  // The new folder is listed before it opens, and stays.
  list("main", next.path());
  list("main", next.path() / "part");
  listed_.opening_project("main", next.path().string());
  EXPECT_EQ(listed_.remembered("main"), 2u);
  scope_.open_project("main", next.path().string());
  project_.write_file("book/ch3.md", "three");
  next.write_file("part/ch.md", "changed");
  // The change in book goes untold because book was forgotten. The listing of next's own root
  // still shows part unchanged.
  EXPECT_EQ(look(), std::vector<Sent>{told("main", next.path() / "part")});
}

TEST_F(ListedFoldersTest, AWindowRemembersABoundedNumberOfFoldersTheOldestGoingFirst) {
  // With a limit of 2, listing root third pushes out book, the oldest.
  ListedFolders bounded({.timed = false, .limit = 2});
  for (const fs::path& folder : {at("book"), at("notes"), root()}) {
    commands::list_directory({"main"}, folder.string(), false, true, scope_, bounded, app_);
  }
  EXPECT_EQ(bounded.remembered("main"), 2u);
  // Files of the same names: the folders around them list as before.
  project_.write_file("book/ch2.md", "changed");
  project_.write_file("notes/n.md", "changed");
  bounded.look(app_, scope_);
  EXPECT_EQ(app_.sent, std::vector<Sent>{told("main", at("notes"))});
}

TEST_F(ListedFoldersTest, AListingThatFailsWhileTheFolderIsThereIsTriedAgainNextTime) {
  list("main", at("book"));
  // A look while descriptors are to be had first, as ScarceDescriptors asks.
  EXPECT_EQ(look(), std::vector<Sent>{});
  project_.write_file("book/ch3.md", "three");
  {
    // With no descriptors left, the listing fails even though the folder exists. The look sends
    // nothing and keeps book for next time.
    const test::ScarceDescriptors none(0);
    listed_.look(app_, scope_);
  }
  // The earlier look() cleared sent, and this bare look does not, so empty here means the failed
  // look sent nothing.
  EXPECT_EQ(app_.sent, std::vector<Sent>{});
  EXPECT_EQ(look(), std::vector<Sent>{told("main", at("book"))});
}

// An application that tells a waiting test when something was sent.
struct WaitedApp final : AppHandle {
  void emit_all(std::string_view, std::string) override {}
  // Kept under the lock, because the timed look can call this from another thread while the test
  // waits in first().
  bool emit_to(std::string_view label, std::string_view event, std::string payload) override {
    const std::lock_guard guard(lock);
    sent.push_back({std::string(label), std::string(event), std::move(payload)});
    arrived.notify_all();
    return true;
  }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  bool present_window(std::string_view) override { return false; }
  // The task runs at once on the calling thread.
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override { return std::nullopt; }

  std::optional<Sent> first(std::chrono::seconds limit) {
    std::unique_lock guard(lock);
    // With the predicate, wait_for returns false only when the time runs out and nothing has been
    // sent.
    if (!arrived.wait_for(guard, limit, [&] { return !sent.empty(); })) return std::nullopt;
    return sent.front();
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Sent> sent;
};

TEST_F(ListedFoldersTest, TheTimedLookFindsAChangeByItself) {
  WaitedApp app;
  // Timed by default, this looks by itself every 20 ms. The test never calls look().
  ListedFolders timed({.interval = std::chrono::milliseconds(20)});
  commands::list_directory({"main"}, at("book").string(), false, true, scope_, timed, app);
  project_.write_file("book/ch3.md", "three");
  // The 30 s limit only bounds the wait; the first send ends it as soon as it arrives.
  EXPECT_EQ(app.first(std::chrono::seconds(30)), told("main", at("book")));
  // Ends the timed looks while app is still in scope.
  timed.stop();
}

}  // namespace
}  // namespace kestrane::file_watcher
