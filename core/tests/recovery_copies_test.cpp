// Recovery copies with their owner, on a real project folder: a live window's
// copy is never offered, removed or written over by another window of this
// program or of another; a copy whose window is gone (closed, or its program
// killed) is taken by the next window that looks, and so are the copies
// written before owners existed; one that cannot be tested is left alone;
// a deleted chapter's copies go with it, and a renamed or moved one's follow
// it. A file outside the project, or opened alone, keeps its copies in the
// data root, under the same rules.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/draft.hpp"
#include "commands/file_ops.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/files/read_scope.hpp"
#include "services/files/recovery_copies.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "util/unique_fd.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using commands::delete_draft_note_for;
using commands::has_draft_note_for;
using commands::read_draft_note_for;
using commands::take_recovery_copies;
using commands::write_draft_note_for;
using Names = std::vector<std::string>;

const std::string kWindow = "main";
const std::string kOtherWindow = "kestrane-1700000000000";
// A window of another program, as its folder of copies is named.
const std::string kGone = "0123456789abcdef0123456789abcdef";

class RecoveryCopies : public ::testing::Test {
 protected:
  std::string project() const { return dir_.path().string(); }
  std::string file(const std::string& relative) const { return project() + "/" + relative; }
  fs::path drafts() const { return dir_.path() / ".kestrane" / "drafts"; }
  fs::path owners() const { return drafts() / "recovery"; }

  // A copy left by a window of another program, in its own folder with its
  // lock file (held by nobody unless a test says so).
  fs::path gone_copy(const std::string& name, const std::string& text) const {
    dir_.write_file(".kestrane/drafts/recovery/" + kGone + "/lock", "");
    return dir_.write_file(".kestrane/drafts/recovery/" + kGone + "/" + name, text);
  }

  test::TempDir dir_;
  test::RecordingApp app_;
};

// Every copy file below the drafts folder, relative to it, sorted.
Names copy_files(const fs::path& drafts) {
  Names found;
  if (!fs::exists(drafts)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(drafts)) {
    if (entry.is_regular_file() && recovery_copies::is_copy_name(entry.path().filename().string()))
      found.push_back(fs::relative(entry.path(), drafts).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(RecoveryCopies, AnotherWindowNeitherOffersNorRemovesNorWritesOverALiveWindowsCopy) {
  app_.labels = {kWindow, kOtherWindow};
  const command::CallingWindow a{kWindow};
  const command::CallingWindow b{kOtherWindow};
  const std::string key = file("vol1/ch1.md") + ".~recovery";
  write_draft_note_for(a, project(), key, "typed in a background tab", std::nullopt, app_);

  // Window b opens the project and the chapter: nothing to offer, and its
  // Discard with nothing typed removes nothing.
  EXPECT_EQ(take_recovery_copies(b, project(), std::nullopt, app_), Names{});
  EXPECT_EQ(take_recovery_copies(b, project(), file("vol1/ch1.md"), app_), Names{});
  EXPECT_EQ(read_draft_note_for(b, project(), key), std::nullopt);
  EXPECT_FALSE(has_draft_note_for(b, project(), key));
  delete_draft_note_for(b, project(), key, app_);
  // It types in the chapter too: each window keeps its own copy.
  write_draft_note_for(b, project(), key, "typed in the other window", std::nullopt, app_);
  EXPECT_EQ(read_draft_note_for(a, project(), key), "typed in a background tab");
  EXPECT_EQ(read_draft_note_for(b, project(), key), "typed in the other window");
  EXPECT_EQ(copy_files(drafts()).size(), 2U);

  // Window a closes: b takes a's copy once its own is gone (one copy of a
  // file a window's at a time), then offers it as its own.
  app_.labels = {kOtherWindow};
  EXPECT_EQ(take_recovery_copies(b, project(), file("vol1/ch1.md"), app_), Names{"vol1__ch1.md.~recovery.draft.md"});
  EXPECT_EQ(read_draft_note_for(b, project(), key), "typed in the other window");
  delete_draft_note_for(b, project(), key, app_);
  EXPECT_EQ(take_recovery_copies(b, project(), std::nullopt, app_), Names{"vol1__ch1.md.~recovery.draft.md"});
  EXPECT_EQ(read_draft_note_for(b, project(), key), "typed in a background tab");
  EXPECT_EQ(copy_files(drafts()).size(), 1U);

  // The last copy removed, the window's folder goes with its lock.
  delete_draft_note_for(b, project(), key, app_);
  EXPECT_EQ(copy_files(drafts()), Names{});
  EXPECT_TRUE(fs::is_empty(owners()));
}

// The other program is a real process that holds the lock, killed as a crash kills.
TEST_F(RecoveryCopies, ACopyOfAnotherProgramIsTakenOnlyOnceThatProgramIsKilled) {
  const fs::path copy = gone_copy("ch1.md.~recovery.draft.md", "the crashed words");
  const std::string lock = (owners() / kGone / "lock").string();
  const pid_t holder = ::fork();
  if (holder == 0) {
    // A group of its own, so that the kill takes the command that inherits the lock too.
    ::setpgid(0, 0);
    ::execlp("flock", "flock", lock.c_str(), "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(holder, 0);
  // Held once a lock of our own cannot be taken.
  const UniqueFd probe(::open(lock.c_str(), O_RDONLY | O_CLOEXEC));
  for (int i = 0; i < 1000 && ::flock(probe.get(), LOCK_EX | LOCK_NB) == 0; ++i) {
    ::flock(probe.get(), LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  recovery_copies::Owners program;
  const std::string key = file("ch1.md") + ".~recovery";
  EXPECT_EQ(program.take(kWindow, project(), std::nullopt), Names{});
  EXPECT_EQ(program.read(kWindow, project(), key), std::nullopt);
  EXPECT_EQ(program.remove(kWindow, project(), key), std::nullopt);
  EXPECT_EQ(test::read_all(copy), "the crashed words");

  ::kill(-holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The lock is free once the last of the group has ended.
  for (int i = 0; i < 1000 && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::flock(probe.get(), LOCK_UN);
  EXPECT_EQ(program.take(kWindow, project(), std::nullopt), Names{"ch1.md.~recovery.draft.md"});
  EXPECT_EQ(program.read(kWindow, project(), key), "the crashed words");
  // The gone window's folder went once it was empty.
  EXPECT_FALSE(fs::exists(owners() / kGone));
}

// Whether some open file holds a lock on `file`, as the kernel lists them:
// looked at without taking it.
bool lock_held(const fs::path& file) {
  struct stat entry {};
  if (::stat(file.c_str(), &entry) != 0) return false;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(entry.st_dev), minor(entry.st_dev),
                static_cast<unsigned long long>(entry.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(id) != std::string::npos) return true;
  }
  return false;
}

// A window taking the copies of a gone window holds their lock until they
// are its own: another window looking meanwhile takes none of them, so a
// file's two copies never go to two windows.
TEST_F(RecoveryCopies, AWindowTakingAGoneWindowsCopiesHoldsTheirLockMeanwhile) {
  for (const char* kind : {".~recovery", ".~recovery-2"})
    commands::write_draft_note(project(), file("ch.md") + kind, std::string("before") + kind);
  recovery_copies::Owners program;
  // The window's own folder is held a while (as by a window that found it
  // empty and is removing it): its take waits there, the copies chosen.
  const fs::path own = owners() / program.id_of(kWindow);
  fs::create_directories(own);
  UniqueFd own_lock(::open((own / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(own_lock.get(), LOCK_EX | LOCK_NB), 0);
  std::atomic<bool> done = false;
  Names taken;
  std::thread taking([&] {
    taken = program.take(kWindow, project(), std::nullopt);
    done = true;
  });
  bool held = false;
  for (int i = 0; i < 10000 && !done && !(held = lock_held(owners() / "legacy.lock")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (held) {
    EXPECT_EQ(program.take(kOtherWindow, project(), std::nullopt), Names{});
  }
  own_lock.reset();
  taking.join();
  EXPECT_TRUE(held) << "the lock of the copies was let go before they were taken";
  EXPECT_EQ(taken.size(), 2U);
}

// Copies written before owners existed lie in the drafts folder itself: the
// first window that looks takes them, as a gone window's, long names too.
TEST_F(RecoveryCopies, CopiesFromBeforeOwnersAreTakenAsAGoneWindowsByOneWindow) {
  const std::string long_name = std::string(240, 'a') + ".md";
  const std::string keys[] = {file("ch.md") + ".~recovery", file("ch.md") + ".~recovery-2",
                              file(long_name) + ".~recovery"};
  for (const std::string& key : keys) commands::write_draft_note(project(), key, "before: " + key);
  commands::write_draft_note(project(), file("ch.md"), "a draft note, not a copy");

  recovery_copies::Owners program;
  EXPECT_EQ(program.take(kWindow, project(), std::vector{file("ch.md")}).size(), 2U);
  EXPECT_EQ(program.take(kWindow, project(), std::nullopt).size(), 3U);
  for (const std::string& key : keys) EXPECT_EQ(program.read(kWindow, project(), key), "before: " + key);
  EXPECT_EQ(program.take(kOtherWindow, project(), std::nullopt), Names{});
  EXPECT_EQ(program.read(kOtherWindow, project(), keys[0]), std::nullopt);
  EXPECT_EQ(commands::read_draft_note(project(), file("ch.md")), "a draft note, not a copy");
  for (const std::string& copy : copy_files(drafts())) EXPECT_TRUE(copy.starts_with("recovery/")) << copy;
}

// Out of descriptors, no lock can be tested or taken: every copy stays
// where it is, and no copy is written where another window would take it.
TEST_F(RecoveryCopies, WithoutDescriptorsEveryCopyIsLeftAlone) {
  gone_copy("ch.md.~recovery.draft.md", "a gone window's words");
  commands::write_draft_note(project(), file("old.md") + ".~recovery", "words from before owners");
  const Names before = copy_files(drafts());
  const test::TempDir scratch;
  const int status = test::in_child([&] {
    recovery_copies::Owners program;
    // The same work once with descriptors to spare: the undefined-behaviour
    // checker looks at an object's type through a pipe the first time it
    // meets it, which it could not make below.
    program.write(kWindow, scratch.path().string(), scratch.path().string() + "/a.md.~recovery", "x");
    program.take(kWindow, scratch.path().string(), std::nullopt);
    bool warmed = false;
    try {
      throw AppError::io_errno(EMFILE);
    } catch (const AppError& error) {
      warmed = error.kind() == AppError::Kind::io;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<UniqueFd> hog;
    hog.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (UniqueFd fd(::dup(hog.front().get())); fd; fd.reset(::dup(hog.front().get()))) hog.push_back(std::move(fd));
    try {
      program.take(kWindow, project(), std::nullopt);
    } catch (const AppError&) {
      // Failing is as good as taking nothing.
    }
    bool wrote = true;
    try {
      program.write(kWindow, project(), file("new.md") + ".~recovery", "x");
    } catch (const AppError&) {
      wrote = false;
    }
    hog.clear();
    const bool untouched = copy_files(drafts()) == before && !wrote;
    // With descriptors back, the same window takes both.
    return warmed && untouched && program.take(kWindow, project(), std::nullopt).size() == 2;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(RecoveryCopies, ADeletedChaptersCopiesGoWithItAndOnlyThose) {
  for (const char* name : {"vol1/ch1.md", "vol1/ch2.md", "vol1__notes.md", "other.md"}) dir_.write_file(name, "text");
  read_scope::ReadScope scope;
  scope.open_project(kWindow, project());
  encoding::EncodingState encodings;
  app_.labels = {kWindow, kOtherWindow};
  const command::CallingWindow a{kWindow};
  const command::CallingWindow live{kOtherWindow};
  const auto key = [&](const char* name) { return file(name) + ".~recovery"; };
  write_draft_note_for(a, project(), key("vol1/ch1.md"), "mine", std::nullopt, app_);
  write_draft_note_for(live, project(), key("vol1/ch1.md"), "a live window's", std::nullopt, app_);
  gone_copy("vol1__ch2.md.~recovery-2.draft.md", "a gone window's");
  // Named like a copy of vol1/notes.md, but the copy of a file beside the
  // folder, written before copies were named one file's each.
  dir_.write_file(".kestrane/drafts/vol1__notes.md.~recovery.draft.md", "beside the folder");
  write_draft_note_for(a, project(), key("other.md"), "of another chapter", std::nullopt, app_);

  commands::delete_item_for(a, file("vol1"), encodings, scope, app_);
  // The live window hears that the program deleted it, the calling one knows.
  EXPECT_EQ(
      app_.of("file-deleted"),
      (std::vector<test::RecordingApp::Sent>{{kOtherWindow, "file-deleted", R"({"path":")" + file("vol1") + R"("})"}}));
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol1/ch1.md")), std::nullopt);
  EXPECT_EQ(read_draft_note_for(live, project(), key("vol1/ch1.md")), "a live window's");
  EXPECT_EQ(copy_files(drafts()).size(), 3U);
  EXPECT_EQ(test::read_all(drafts() / "vol1__notes.md.~recovery.draft.md"), "beside the folder");
  EXPECT_EQ(read_draft_note_for(a, project(), key("other.md")), "of another chapter");

  commands::delete_item_for(a, file("other.md"), encodings, scope, app_);
  EXPECT_EQ(read_draft_note_for(a, project(), key("other.md")), std::nullopt);
  EXPECT_EQ(copy_files(drafts()).size(), 2U);
}

// A copy stays a chapter's through a rename or a move of the chapter or of a
// folder above it: the calling window's copies and a gone window's follow,
// a live window's are left to that window to move.
TEST_F(RecoveryCopies, ARenamedOrMovedChaptersCopiesFollowIt) {
  for (const char* name : {"vol1/ch1.md", "vol1/sub/第二章.md", "other.md", "vol2/keep.md"})
    dir_.write_file(name, "text");
  read_scope::ReadScope scope;
  scope.open_project(kWindow, project());
  encoding::EncodingState encodings;
  app_.labels = {kWindow, kOtherWindow};
  const command::CallingWindow a{kWindow};
  const command::CallingWindow live{kOtherWindow};
  const auto key = [&](const std::string& name, const char* kind = ".~recovery") { return file(name) + kind; };
  write_draft_note_for(a, project(), key("vol1/ch1.md"), "mine", std::nullopt, app_);
  write_draft_note_for(live, project(), key("vol1/ch1.md"), "a live window's", std::nullopt, app_);
  gone_copy("vol1__sub__第二章.md.~recovery.draft.md", "a crash's");
  gone_copy("vol1__sub__第二章.md.~recovery-2.draft.md", "a crash's and more");
  write_draft_note_for(a, project(), key("other.md"), "of another chapter", std::nullopt, app_);

  EXPECT_EQ(commands::rename_item_for(a, file("vol1"), "Vol1", false, encodings, scope, app_), file("Vol1"));
  EXPECT_EQ(read_draft_note_for(a, project(), key("Vol1/ch1.md")), "mine");
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol1/ch1.md")), std::nullopt);
  EXPECT_EQ(read_draft_note_for(a, project(), key("Vol1/sub/第二章.md")), "a crash's");
  EXPECT_EQ(read_draft_note_for(a, project(), key("Vol1/sub/第二章.md", ".~recovery-2")), "a crash's and more");
  EXPECT_EQ(read_draft_note_for(live, project(), key("vol1/ch1.md")), "a live window's");
  EXPECT_EQ(read_draft_note_for(a, project(), key("other.md")), "of another chapter");

  // Moved into another folder, then renamed back: the copy is where the chapter is.
  EXPECT_EQ(commands::move_item_for(a, file("Vol1/ch1.md"), file("vol2"), encodings, scope, app_), file("vol2/ch1.md"));
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol2/ch1.md")), "mine");
  EXPECT_EQ(commands::rename_item_for(a, file("Vol1"), "vol1", false, encodings, scope, app_), file("vol1"));
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol1/sub/第二章.md")), "a crash's");
  // A copy left of a file gone from the new name gives way to the chapter's own.
  write_draft_note_for(a, project(), key("vol2/keep 2.md"), "of a file gone from there", std::nullopt, app_);
  write_draft_note_for(a, project(), key("vol2/keep.md"), "kept", std::nullopt, app_);
  EXPECT_EQ(commands::rename_item_for(a, file("vol2/keep.md"), "keep 2.md", false, encodings, scope, app_),
            file("vol2/keep 2.md"));
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol2/keep 2.md")), "kept");
  EXPECT_EQ(read_draft_note_for(a, project(), key("vol2/keep.md")), std::nullopt);
  EXPECT_EQ(copy_files(drafts()).size(), 6U);
}

// What a window that is gone left follows a rename too where the renaming
// window has its own copy of the chapter: the crash's text waits under the
// new name, and no file made later under the old name is offered it. A copy
// it left under the new name, of a file that was not there, is no text of
// the chapter renamed there.
TEST_F(RecoveryCopies, AGoneWindowsCopiesBesideTheWindowsOwnFollowAndNoneOfTheNewNameIsOffered) {
  for (const char* name : {"ch.md", "two.md"}) dir_.write_file(name, "text");
  read_scope::ReadScope scope;
  scope.open_project(kWindow, project());
  encoding::EncodingState encodings;
  app_.labels = {kWindow};
  const command::CallingWindow a{kWindow};
  const auto key = [&](const std::string& name) { return file(name) + ".~recovery"; };
  write_draft_note_for(a, project(), key("ch.md"), "mine", std::nullopt, app_);
  gone_copy("ch.md.~recovery.draft.md", "a crash's");
  gone_copy("新 章.md.~recovery.draft.md", "of a file gone from there");

  EXPECT_EQ(commands::rename_item_for(a, file("ch.md"), "new.md", false, encodings, scope, app_), file("new.md"));
  EXPECT_EQ(commands::rename_item_for(a, file("two.md"), "新 章.md", false, encodings, scope, app_), file("新 章.md"));
  EXPECT_EQ(take_recovery_copies(a, project(), file("ch.md"), app_), Names{});
  EXPECT_EQ(take_recovery_copies(a, project(), file("新 章.md"), app_), Names{});
  EXPECT_EQ(read_draft_note_for(a, project(), key("new.md")), "mine");
  // The writer answered the window's own: the crash's is offered next.
  delete_draft_note_for(a, project(), key("new.md"), app_);
  EXPECT_EQ(take_recovery_copies(a, project(), file("new.md"), app_), Names{"new.md.~recovery.draft.md"});
  EXPECT_EQ(read_draft_note_for(a, project(), key("new.md")), "a crash's");
}

// Chapters whose paths once named one copy ("a/b.md" and "a__b.md") each
// keep their own, through a crash; a copy named as before is taken as the
// copy of the chapter that keeps the name when it is there, else as the
// copy of the other chapter its name reads as.
TEST_F(RecoveryCopies, ChaptersWhosePathsOnceSharedACopysNameKeepTheirOwn) {
  const char* chapters[] = {"a/b.md", "a__b.md", "a_/b.md", "a/_b.md"};
  for (const char* name : chapters) dir_.write_file(name, "saved");
  app_.labels = {kWindow};
  const auto key = [&](const std::string& name) { return file(name) + ".~recovery"; };
  for (const char* name : chapters)
    write_draft_note_for(command::CallingWindow{kWindow}, project(), key(name), std::string("typed in ") + name,
                         std::nullopt, app_);
  // The window is gone (its program killed): another takes every copy, each its chapter's.
  app_.labels = {kOtherWindow};
  const command::CallingWindow next{kOtherWindow};
  EXPECT_EQ(take_recovery_copies(next, project(), std::nullopt, app_).size(), 4U);
  for (const char* name : chapters)
    EXPECT_EQ(read_draft_note_for(next, project(), key(name)), std::string("typed in ") + name);

  // Copies named as before, left by a window that is gone.
  for (const char* name : chapters) delete_draft_note_for(next, project(), key(name), app_);
  gone_copy("a__b.md.~recovery.draft.md", "named as before");
  gone_copy("a__b.md.~recovery-2.draft.md", "named as before, and more");
  EXPECT_EQ(take_recovery_copies(next, project(), file("a__b.md"), app_), Names{});
  EXPECT_EQ(take_recovery_copies(next, project(), file("a/b.md"), app_).size(), 2U);
  EXPECT_EQ(read_draft_note_for(next, project(), key("a/b.md")), "named as before");
  delete_draft_note_for(next, project(), key("a/b.md"), app_);
  delete_draft_note_for(next, project(), file("a/b.md") + ".~recovery-2", app_);
  // With no folder "a", the copy is the chapter "a__b.md"'s.
  fs::remove_all(dir_.path() / "a");
  gone_copy("a__b.md.~recovery.draft.md", "named as before");
  EXPECT_EQ(take_recovery_copies(next, project(), file("a/b.md"), app_), Names{});
  EXPECT_EQ(take_recovery_copies(next, project(), file("a__b.md"), app_), Names{"__%a__b.md.~recovery.draft.md"});
  EXPECT_EQ(read_draft_note_for(next, project(), key("a__b.md")), "named as before");
  // "a___b.md" reads first as "a/_b.md", then as "a_/b.md", which is there.
  gone_copy("a___b.md.~recovery.draft.md", "of a_/b.md");
  Names taken = take_recovery_copies(next, project(), std::nullopt, app_);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (Names{"__%a_%2Fb.md.~recovery.draft.md", "__%a__b.md.~recovery.draft.md"}));
  EXPECT_EQ(read_draft_note_for(next, project(), key("a_/b.md")), "of a_/b.md");

  // A copy named one file's each is its file's alone, even once that file
  // is gone (deleted outside while unsaved) and another reads like it.
  dir_.write_file("x/y.md", "saved");
  dir_.write_file("x__y.md", "saved");
  write_draft_note_for(command::CallingWindow{kWindow}, project(), key("x/y.md"), "typed in x/y.md", std::nullopt,
                       app_);
  fs::remove_all(dir_.path() / "x");
  EXPECT_EQ(take_recovery_copies(next, project(), file("x__y.md"), app_), Names{});
  EXPECT_EQ(read_draft_note_for(next, project(), key("x__y.md")), std::nullopt);
  EXPECT_EQ(take_recovery_copies(next, project(), file("x/y.md"), app_), Names{"x__y.md.~recovery.draft.md"});
  EXPECT_EQ(read_draft_note_for(next, project(), key("x/y.md")), "typed in x/y.md");
}

// The writer removed the project folder, or moved it away, while a chapter
// of it was open with unsaved text: its copy is not written there, which
// would make the folder again where the writer removed it.
TEST_F(RecoveryCopies, ACopyOfAProjectWhoseFolderIsGoneDoesNotMakeTheFolderAgain) {
  const command::CallingWindow a{kWindow};
  const fs::path gone = dir_.path() / "novel";
  dir_.write_file("novel/ch.md", "saved");
  const std::string key = gone.string() + "/ch.md.~recovery";
  write_draft_note_for(a, gone.string(), key, "typed", std::nullopt, app_);
  fs::remove_all(gone);
  EXPECT_THROW(write_draft_note_for(a, gone.string(), key, "typed more", std::nullopt, app_), AppError);
  EXPECT_FALSE(fs::exists(gone));
  // Nothing to read, remove or take there either, and nothing made.
  EXPECT_EQ(read_draft_note_for(a, gone.string(), key), std::nullopt);
  delete_draft_note_for(a, gone.string(), key, app_);
  EXPECT_EQ(take_recovery_copies(a, gone.string(), std::nullopt, app_), Names{});
  EXPECT_FALSE(fs::exists(gone));
}

// [the window's project ("" for none), the file, kept in the data root]
TEST(RecoveryCopiesPlace, AFileOutsideTheProjectOrOpenedAloneHasItsCopiesInTheDataRoot) {
  const struct {
    const char* project;
    const char* file;
    bool in_data_root;
  } cases[] = {
      {"/p", "/p/ch.md.~recovery", false}, {"/p/", "/p/vol/ch.md", false}, {"/p", "/elsewhere/ch.md.~recovery-2", true},
      {"/p", "/p2/ch.md.~recovery", true}, {"/p/vol", "/p/ch.md", true},   {"", "/p/ch.md.~recovery", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::kept_in_data_root(c.project, c.file), c.in_data_root) << c.project << " " << c.file;
  }
}

// Two loose files of one name, one in the project's place of the same name:
// each keeps its own copy in the data root (made the writer's alone), the
// folders they lie in get nothing, and a copy a window left is offered
// elsewhere only once that window is gone.
TEST_F(RecoveryCopies, LooseFilesKeepTheirOwnCopiesInTheDataRootAndNothingBesideThem) {
  const test::TempDir outside;
  const fs::path data_root = outside.path() / "data";
  const std::string root = data_root.string();
  const std::string letters = outside.path() / "Letters" / "notes.md";
  const std::string downloads = outside.path() / "Downloads" / "notes.md";
  outside.write_file("Letters/notes.md", "Dear Anna,");
  outside.write_file("Downloads/notes.md", "A list.");
  app_.labels = {kWindow, kOtherWindow};
  const command::CallingWindow a{kWindow};
  const command::CallingWindow b{kOtherWindow};
  const auto key = [](const std::string& path) { return path + ".~recovery"; };

  commands::write_draft_note_in(root, a, "", key(letters), "Dear Anna, typed alone.", std::nullopt, app_);
  commands::write_draft_note_in(root, a, project(), key(downloads), "A list, typed beside the project.", std::nullopt,
                                app_);
  commands::write_draft_note_in(root, a, project(), key(file("notes.md")), "The project's notes.", std::nullopt, app_);
  EXPECT_FALSE(fs::exists(outside.path() / "Letters" / ".kestrane"));
  EXPECT_FALSE(fs::exists(outside.path() / "Downloads" / ".kestrane"));
  EXPECT_EQ(fs::status(data_root).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(copy_files(drafts()),
            Names{"recovery/" + recovery_copies::owners().id_of(kWindow) + "/notes.md.~recovery.draft.md"});
  const Names stored = copy_files(data_root / "recovery");
  ASSERT_EQ(stored.size(), 2U);
  // Each holds its file's path before the text.
  Names held;
  for (const std::string& copy : stored) held.push_back(test::read_all(data_root / "recovery" / copy));
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (Names{downloads + std::string(1, '\0') + "A list, typed beside the project.",
                         letters + std::string(1, '\0') + "Dear Anna, typed alone."}));

  // Each file reads its own, with or without the project.
  EXPECT_EQ(commands::read_draft_note_in(root, a, project(), key(letters)), "Dear Anna, typed alone.");
  EXPECT_EQ(commands::read_draft_note_in(root, a, "", key(downloads)), "A list, typed beside the project.");
  EXPECT_EQ(commands::read_draft_note_in(root, a, project(), key(file("notes.md"))), "The project's notes.");
  EXPECT_TRUE(commands::has_draft_note_in(root, a, "", key(letters)));

  // Another window is offered nothing while the window lives, then takes the
  // letter's copy alone once it is gone.
  EXPECT_EQ(commands::take_recovery_copies_in(root, b, "", letters, app_), Names{});
  EXPECT_EQ(commands::read_draft_note_in(root, b, "", key(letters)), std::nullopt);
  app_.labels = {kOtherWindow};
  EXPECT_EQ(commands::take_recovery_copies_in(root, b, "", letters, app_).size(), 1U);
  EXPECT_EQ(commands::read_draft_note_in(root, b, "", key(letters)), "Dear Anna, typed alone.");
  EXPECT_EQ(commands::read_draft_note_in(root, b, "", key(downloads)), std::nullopt);

  // A copy whose path is another file's is not offered for this one; a pipe
  // in a copy's place is refused at once.
  const fs::path own = data_root / "recovery" / recovery_copies::owners().id_of(kOtherWindow);
  const fs::path copy = own / copy_files(own).front();
  test::write_text_file(copy, downloads + std::string(1, '\0') + "Not the letter.");
  EXPECT_EQ(commands::read_draft_note_in(root, b, "", key(letters)), std::nullopt);
  fs::remove(copy);
  ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
  EXPECT_THROW(commands::read_draft_note_in(root, b, "", key(letters)), AppError);
  fs::remove(copy);

  // Saved: its copy goes, and the window's folder with it once empty.
  commands::delete_draft_note_in(root, b, "", key(letters), app_);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(copy_files(data_root / "recovery").size(), 1U);
  EXPECT_FALSE(fs::exists(outside.path() / "Letters" / ".kestrane"));
}

// A start looks for every copy of a loose file whose window is gone: the
// answer names each by its file's path, as the page reads it, whatever the
// digest; a copy that holds no path of its name, a pipe or a huge one is
// left out of the answer without being read whole, and nothing hangs.
TEST_F(RecoveryCopies, EveryLooseCopyOfAGoneWindowIsAnsweredByItsFilesPath) {
  const test::TempDir outside;
  const fs::path data_root = outside.path() / "data";
  const std::string root = data_root.string();
  const std::string letter = outside.path() / "Letters" / "letter.md";
  const std::string scratch = outside.path() / "cache" / "kestrane_scratch_1.md";
  app_.labels = {kWindow, kOtherWindow};
  const command::CallingWindow a{kWindow};
  const command::CallingWindow b{kOtherWindow};
  commands::write_draft_note_in(root, a, "", letter + ".~recovery", "Dear Anna,", std::nullopt, app_);
  commands::write_draft_note_in(root, a, "", letter + ".~recovery-2", "Dear Anna, and more.", std::nullopt, app_);
  commands::write_draft_note_in(root, a, "", scratch + ".~recovery", "Untitled words.", std::nullopt, app_);
  const fs::path own = data_root / "recovery" / recovery_copies::owners().id_of(kWindow);
  // Beside them, copies no file can claim.
  const std::string gone = outside.path() / "gone.md";
  test::write_text_file(own / "0123456789abcdef0123456789abcdef.~recovery.draft.md",
                        gone + std::string(1, '\0') + "Not this name's.");
  ASSERT_EQ(::mkfifo((own / "fedcba9876543210fedcba9876543210.~recovery.draft.md").c_str(), 0600), 0);
  test::write_text_file(own / "00000000000000000000000000000000.~recovery.draft.md", std::string(8 << 20, 'x'));

  // Not while the window lives.
  EXPECT_EQ(commands::take_recovery_copies_in(root, b, "", std::nullopt, app_), Names{});
  app_.labels = {kOtherWindow};
  Names keys = commands::take_recovery_copies_in(root, b, "", std::nullopt, app_);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Names{letter + ".~recovery", letter + ".~recovery-2", scratch + ".~recovery"}));
  EXPECT_EQ(commands::read_draft_note_in(root, b, "", scratch + ".~recovery"), "Untitled words.");
  // One file's: its keys alone.
  EXPECT_EQ(commands::take_recovery_copies_in(root, b, "", scratch, app_), Names{scratch + ".~recovery"});
}

}  // namespace
}  // namespace kestrane
