// Snapshots against a temporary data root and a fixed clock.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "commands/snapshot.hpp"
#include "services/files/project_files.hpp"
#include "services/snapshots/snapshots.hpp"
#include "support/recording_app.hpp"
#include "support/recording_events.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::snapshots {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  test::TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path project = dir.path() / "project";
  std::string project_dir = project.string();

  void write(const std::string& relative, const std::string& text) const {
    dir.write_file("project/" + relative, text);
  }
  std::string read(const std::string& relative) const { return test::read_all(project / relative); }
};

std::vector<std::string> ids_of(const std::vector<SnapshotMeta>& list) {
  std::vector<std::string> ids;
  for (const SnapshotMeta& meta : list) ids.push_back(meta.id);
  return ids;
}

TEST(Snapshots, RootIsTheDigestB3sumGives) {
  const test::TempDir dir;
  const std::string project = "/home/writer/novel/";
  const test::ChildResult result = test::run_child({"b3sum", "--no-names", dir.write_file("key", project).string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(snapshots_root("/data", project), fs::path("/data/snapshots") / result.out.substr(0, 64));
}

TEST(Snapshots, TakesManuscriptFilesOnlyAndWritesTheRecordLast) {
  const Fixture f;
  for (const char* name :
       {"notes/Outline.MD", "notes/plan.docx", ".kestrane/project.toml", "chapters/.old/ch1.md",
        "chapters/ch1.markdown", "data/facts.jsonl", ".md", "images/灯塔.png", "plot.kanban", "notes/map.canvas"}) {
    f.write(name, "x");
  }
  const fs::path outside = f.dir.write_file("outside/target.txt", "linked text");
  fs::create_symlink(outside, f.project / "ch9.md");
  fs::create_directories(f.project / "empty");
  int reports = 0;
  const SnapshotMeta meta =
      create_snapshot(f.data, f.project_dir, "  first  ", 1'700'000'000, [&](std::uint64_t done, std::uint64_t total) {
        ++reports;
        EXPECT_LE(done, total);
      });
  EXPECT_EQ(meta.id, "snap-1700000000");
  EXPECT_EQ(meta.name, "  first  ");
  EXPECT_EQ(meta.file_count, 6u);
  EXPECT_EQ(meta.total_bytes, 6u);
  EXPECT_EQ(reports, 7);
  const fs::path folder = snapshots_root(f.data, f.project_dir) / meta.id;
  // A link that leads out of the project is not the project's.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "files/ch9.md")));
  EXPECT_TRUE(fs::exists(folder / "files/chapters/ch1.markdown"));
  EXPECT_TRUE(fs::exists(folder / "files/data/facts.jsonl"));
  EXPECT_TRUE(fs::exists(folder / "files/notes/Outline.MD"));
  EXPECT_FALSE(fs::exists(folder / "files/notes/plan.docx"));
  // The writer's pictures and boards are kept too.
  EXPECT_TRUE(fs::exists(folder / "files/images/灯塔.png"));
  EXPECT_TRUE(fs::exists(folder / "files/plot.kanban"));
  EXPECT_TRUE(fs::exists(folder / "files/notes/map.canvas"));
  EXPECT_FALSE(fs::exists(folder / "files/empty"));
  EXPECT_EQ(test::read_all(folder / "metadata.json"),
            "{\n  \"id\": \"snap-1700000000\",\n  \"name\": \"  first  \",\n  \"timestamp\": 1700000000,\n"
            "  \"file_count\": 6,\n  \"total_bytes\": 6\n}");
}

TEST(Snapshots, TwoInOneSecondNeverShareAFolder) {
  const Fixture f;
  f.write("a.md", "first text");
  const SnapshotMeta first = create_snapshot(f.data, f.project_dir, "one", 500);
  f.write("a.md", "second text");
  f.write("b.md", "new");
  const SnapshotMeta second = create_snapshot(f.data, f.project_dir, "two", 500);
  EXPECT_EQ(first.id, "snap-500");
  EXPECT_EQ(second.id, "snap-501");
  EXPECT_EQ(second.timestamp, 501u);
  const fs::path root = snapshots_root(f.data, f.project_dir);
  EXPECT_EQ(test::read_all(root / "snap-500/files/a.md"), "first text");
  EXPECT_FALSE(fs::exists(root / "snap-500/files/b.md"));
  EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)), (std::vector<std::string>{"snap-501", "snap-500"}));
  // A clock set back to an earlier second that is taken moves on the same way.
  EXPECT_EQ(create_snapshot(f.data, f.project_dir, "three", 500).id, "snap-502");
}

TEST(Snapshots, ListingIsNewestFirstAndShowsDamagedRecordsAsDamaged) {
  const Fixture f;
  fs::create_directories(f.project);
  EXPECT_TRUE(list_snapshots(f.data, f.project_dir).empty());
  for (const std::int64_t t : {100, 300, 200}) create_snapshot(f.data, f.project_dir, "s", t);
  const fs::path root = snapshots_root(f.data, f.project_dir);
  fs::create_directories(root / "snap-7");
  std::ofstream(root / "snap-7/metadata.json") << "{}";
  fs::create_directories(root / "snap-8");
  std::ofstream(root / "snap-8/metadata.json") << "{\"id\":\"snap-8\",\"name\":\"n\",\"timestamp\":8} trailing";
  fs::create_directories(root / "snap-9");
  std::ofstream(root / "snap-9/metadata.json") << R"(["snap-9", "array form", 250, 0, 0])";
  fs::create_directories(root / "snap-10/files");
  // Records that do not read are listed as damaged under their folder's id
  // and time; a folder with no record (a creation that stopped) is not.
  const std::vector<SnapshotMeta> listed = list_snapshots(f.data, f.project_dir);
  EXPECT_EQ(ids_of(listed),
            (std::vector<std::string>{"snap-300", "snap-9", "snap-200", "snap-100", "snap-8", "snap-7"}));
  EXPECT_EQ(listed[0].damaged, std::nullopt);
  EXPECT_EQ(listed[4].damaged, std::optional<bool>(true));
  EXPECT_EQ(listed[4].timestamp, 8u);
  EXPECT_EQ(listed[5].damaged, std::optional<bool>(true));
  // A snapshot folder removed by hand is simply gone.
  fs::remove_all(root / "snap-200");
  EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)),
            (std::vector<std::string>{"snap-300", "snap-9", "snap-100", "snap-8", "snap-7"}));
  EXPECT_EQ(test::error_of([&] { restore_snapshot(f.data, f.project_dir, "snap-200", 5000); }),
            "Snapshot not found: snap-200");
}

// A snapshot is the folder its id names: a record is never taken at its word
// for the id, so a crafted one names no path outside its folder, nor another
// snapshot.
TEST(Snapshots, ListedByTheirFoldersNamesNeverByWhatTheirRecordsClaim) {
  const Fixture f;
  f.write("ch1.md", "text");
  create_snapshot(f.data, f.project_dir, "kept", 100);
  create_snapshot(f.data, f.project_dir, "taken later", 200);
  const fs::path root = snapshots_root(f.data, f.project_dir);
  // A record that claims the other snapshot's id.
  std::ofstream(root / "snap-200/metadata.json", std::ios::trunc)
      << R"({"id":"snap-100","name":"impostor","timestamp":200,"file_count":1,"total_bytes":4})";
  // Folders that are no snapshot's, whatever their records say.
  for (const char* folder : {"evil", "snap-1x", "snap-.."}) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "metadata.json")
        << R"({"id":"../../../../../zz-evil","name":"crafted","timestamp":900,"file_count":0,"total_bytes":0})";
  }
  fs::create_directories(root / "snap-300/files");
  std::ofstream(root / "snap-300/metadata.json")
      << R"({"id":"../../../../../zz-evil","name":"crafted","timestamp":300,"file_count":0,"total_bytes":0})";

  const std::vector<SnapshotMeta> listed = list_snapshots(f.data, f.project_dir);
  ASSERT_EQ(ids_of(listed), (std::vector<std::string>{"snap-300", "snap-200", "snap-100"}));
  // Told as damaged, under the folder's id and time.
  EXPECT_EQ(listed[0].damaged, std::optional<bool>(true));
  EXPECT_EQ(listed[0].timestamp, 300u);
  EXPECT_EQ(listed[1].damaged, std::optional<bool>(true));
  EXPECT_EQ(listed[1].name, "");
  EXPECT_EQ(listed[2].damaged, std::nullopt);
  EXPECT_EQ(listed[2].name, "kept");
}

TEST(Snapshots, OneRecordThatCannotBeReadHidesNoOtherSnapshot) {
  const Fixture f;
  f.write("ch1.md", "text");
  create_snapshot(f.data, f.project_dir, "good", 100);
  const fs::path root = snapshots_root(f.data, f.project_dir);
  create_snapshot(f.data, f.project_dir, "latin-1", 200);
  std::ofstream(root / "snap-200/metadata.json") << "{\"id\":\"snap-200\",\"name\":\"caf\xE9\"}";
  create_snapshot(f.data, f.project_dir, "device", 300);
  fs::remove(root / "snap-300/metadata.json");
  fs::create_symlink("/dev/zero", root / "snap-300/metadata.json");
  create_snapshot(f.data, f.project_dir, "folder", 400);
  fs::remove(root / "snap-400/metadata.json");
  fs::create_directory(root / "snap-400/metadata.json");
  const std::vector<SnapshotMeta> listed = list_snapshots(f.data, f.project_dir);
  ASSERT_EQ(ids_of(listed), (std::vector<std::string>{"snap-400", "snap-300", "snap-200", "snap-100"}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i].damaged, std::optional<bool>(true)) << listed[i].id;
  EXPECT_EQ(listed[3].name, "good");
  // A damaged snapshot can still be restored and deleted.
  f.write("ch1.md", "changed");
  restore_snapshot(f.data, f.project_dir, "snap-300", 500);
  EXPECT_EQ(f.read("ch1.md"), "text");
  delete_snapshot(f.data, f.project_dir, "snap-300");
  EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)),
            (std::vector<std::string>{"snap-500", "snap-400", "snap-200", "snap-100"}));
}

TEST(Snapshots, RestoreBringsBackChangedAndDeletedFilesAndDeletesNothing) {
  const Fixture f;
  f.write("ch1.md", "chapter one, first draft");
  f.write("part/ch2.md", "chapter two");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "before", 1000);
  f.write("ch1.md", "rewritten");
  fs::remove_all(f.project / "part");
  f.write("ch3.md", "written after the snapshot");
  f.write("same.md", "unchanged");
  const SnapshotMeta with_same = create_snapshot(f.data, f.project_dir, "with same", 1001);
  struct stat before {};
  ASSERT_EQ(::stat((f.project / "same.md").c_str(), &before), 0);
  restore_snapshot(f.data, f.project_dir, with_same.id, 5000);
  struct stat after {};
  ASSERT_EQ(::stat((f.project / "same.md").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "a file that holds the snapshot's bytes is not rewritten";
  restore_snapshot(f.data, f.project_dir, meta.id, 5000);
  EXPECT_EQ(f.read("ch1.md"), "chapter one, first draft");
  EXPECT_EQ(f.read("part/ch2.md"), "chapter two");
  EXPECT_EQ(f.read("ch3.md"), "written after the snapshot");

  fs::remove_all(f.project);
  restore_snapshot(f.data, f.project_dir, meta.id, 5000);
  EXPECT_EQ(f.read("part/ch2.md"), "chapter two") << "a removed project folder is made again";
}

// A picture pasted into a chapter lives in the program's own folder
// (".kestrane/images"): a snapshot keeps it and a restore brings it back;
// what the program keeps for this computer alone (recovery copies) stays out.
TEST(Snapshots, APastedPictureLostSinceIsBroughtBack) {
  const Fixture f;
  const std::string picture("\x89PNG\r\n\x1a\n\0pasted", 15);
  f.write("ch1.md", "![](.kestrane/images/paste-1.png)");
  f.write(".kestrane/images/paste-1.png", picture);
  f.write(".kestrane/images/.hidden.png", "hidden");
  f.write(".kestrane/images/notes.txt", "not a picture");
  f.write(".kestrane/drafts/ch1.md.draft.md", "recovery copy");
  f.write(".kestrane/project.toml", "[project]\n");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "with picture", 1000);
  EXPECT_EQ(meta.file_count, 2u);
  const fs::path files = snapshots_root(f.data, f.project_dir) / meta.id / "files";
  EXPECT_FALSE(fs::exists(files / ".kestrane/drafts"));
  EXPECT_FALSE(fs::exists(files / ".kestrane/project.toml"));
  EXPECT_FALSE(fs::exists(files / ".kestrane/images/.hidden.png"));

  fs::remove(f.project / ".kestrane/images/paste-1.png");
  f.write(".kestrane/drafts/ch1.md.draft.md", "a newer recovery copy");
  const RestoreResult result = restore_snapshot(f.data, f.project_dir, meta.id, 5000);
  EXPECT_EQ(f.read(".kestrane/images/paste-1.png"), picture);
  EXPECT_EQ(result.changed, std::vector<std::string>{(f.project / ".kestrane/images/paste-1.png").string()});
  EXPECT_EQ(f.read(".kestrane/drafts/ch1.md.draft.md"), "a newer recovery copy");
}

// A restore keeps what it replaces in a snapshot of its own, says what it
// changed, writes through a chapter that is a link inside the project and
// never through a folder that became a link to another place.
TEST(Snapshots, RestoreKeepsTheFilesItReplacesAndSaysWhatItChanged) {
  const Fixture f;
  f.write("ch1.md", "snapshot text");
  f.write("ch2.md", "same");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);
  f.write("ch1.md", "typed since");
  f.write("notes.md", "new since");

  const RestoreResult result = restore_snapshot(f.data, f.project_dir, meta.id, 2000);
  EXPECT_EQ(result.changed, (std::vector<std::string>{(f.project / "ch1.md").string()}));
  ASSERT_TRUE(result.before_restore);
  EXPECT_EQ(f.read("ch1.md"), "snapshot text");
  const auto listed = list_snapshots(f.data, f.project_dir);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed.front().id, *result.before_restore);
  EXPECT_EQ(listed.front().name, "Before restore");
  EXPECT_EQ(listed.front().file_count, 3u);
  EXPECT_EQ(listed.front().total_bytes, std::string("typed since").size() + 4 + std::string("new since").size());

  // The snapshots share no file with the project: another program writing
  // into the chapters in place changes neither snapshot.
  for (const char* name : {"ch1.md", "ch2.md", "notes.md"}) std::ofstream(f.project / name, std::ios::app) << "+";

  // Restoring the "Before restore" snapshot undoes the restore.
  restore_snapshot(f.data, f.project_dir, *result.before_restore, 3000);
  EXPECT_EQ(f.read("ch1.md"), "typed since");
  EXPECT_EQ(f.read("ch2.md"), "same");
  EXPECT_EQ(f.read("notes.md"), "new since");
  restore_snapshot(f.data, f.project_dir, meta.id, 3500);
  EXPECT_EQ(f.read("ch1.md"), "snapshot text");
  EXPECT_EQ(f.read("ch2.md"), "same");
  restore_snapshot(f.data, f.project_dir, *result.before_restore, 3600);

  // Nothing to change: no write, no extra snapshot.
  const std::size_t count = list_snapshots(f.data, f.project_dir).size();
  const RestoreResult nothing = restore_snapshot(f.data, f.project_dir, *result.before_restore, 4000);
  EXPECT_TRUE(nothing.changed.empty());
  EXPECT_FALSE(nothing.before_restore);
  EXPECT_EQ(list_snapshots(f.data, f.project_dir).size(), count);
}

// The other windows with the project open hear of each file a restore
// wrote, created or replaced, as of a save there, with its new version; the
// window that restored learns them from the answer, and a file the restore
// left alone is not mentioned.
TEST(Snapshots, ARestoreIsAnnouncedToTheOtherWindows) {
  const Fixture f;
  f.write("ch1.md", "snapshot one");
  f.write("part/ch2.md", "snapshot two");
  f.write("same.md", "same");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);
  f.write("ch1.md", "typed since");
  fs::remove(f.project / "part/ch2.md");

  test::RecordingApp app;
  app.labels = {"main", "kestrane-1", "kestrane-2"};
  const RestoreResult result =
      commands::restore_snapshot_in(command::CallingWindow{"kestrane-1"}, f.data, f.project_dir, meta.id, app);
  EXPECT_EQ(f.read("part/ch2.md"), "snapshot two");
  std::vector<test::RecordingApp::Sent> expected;
  for (const char* target : {"main", "kestrane-2"}) {
    for (const auto& [relative, text] :
         {std::pair{"ch1.md", "snapshot one"}, std::pair{"part/ch2.md", "snapshot two"}}) {
      const std::string path = (f.project / relative).string();
      expected.push_back({target, "file-changed",
                          R"({"path":")" + path + R"(","version":")" + project_files::version_of(text) + R"("})"});
    }
  }
  std::vector<test::RecordingApp::Sent> announced = app.of("file-changed");
  const auto order = [](const auto& a, const auto& b) {
    return std::tie(a.target, a.payload) < std::tie(b.target, b.payload);
  };
  std::sort(announced.begin(), announced.end(), order);
  std::sort(expected.begin(), expected.end(), order);
  EXPECT_EQ(announced, expected);
  EXPECT_EQ(result.changed.size(), 2u);
  // Its progress goes to the calling window alone.
  for (const auto& sent : app.of("snapshot-progress")) EXPECT_EQ(sent.target, "kestrane-1");
  EXPECT_FALSE(app.of("snapshot-progress").empty());

  // Nothing changed: nothing to tell.
  app.sent.clear();
  commands::restore_snapshot_in(command::CallingWindow{"main"}, f.data, f.project_dir, meta.id, app);
  EXPECT_TRUE(app.of("file-changed").empty());
}

// A file saved after the restore compared it (another window's save, made
// through the project's owner as every save is, or another program's write
// while the restore writes) is never replaced unseen: the restore fails with
// a conflict, and the save stays on disk.
TEST(Snapshots, ARestoreNeverReplacesAFileSavedSinceItComparedIt) {
  struct Case {
    const char* name;
    const char* saved;   // the file saved meanwhile
    std::uint64_t when;  // at this many files written by the restore
    bool through_owner;  // a window's save, or another program's write
  };
  for (const Case& c : {Case{"a window saves a chapter it replaces", "ch1.md", 0, true},
                        Case{"a window saves a chapter it brings back", "gone.md", 0, true},
                        Case{"another program writes while it writes", "ch2.md", 1, false}}) {
    SCOPED_TRACE(c.name);
    const Fixture f;
    f.write("ch1.md", "snapshot one");
    f.write("ch2.md", "snapshot two");
    f.write("gone.md", "snapshot gone");
    const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);
    f.write("ch1.md", "one since");
    f.write("ch2.md", "two since");
    fs::remove(f.project / "gone.md");
    const project_files::ProjectFiles project(f.project_dir);
    bool saved = false;
    const Progress progress = [&](std::uint64_t done, std::uint64_t total) {
      if (saved || done != c.when || done == total) return;
      saved = true;
      if (c.through_owner) {
        project_files::WriteOptions options;
        options.expected_version = project.version(c.saved);
        options.or_absent = true;
        project.write(c.saved, "saved meanwhile", options);
      } else {
        f.write(c.saved, "saved meanwhile");
      }
    };
    EXPECT_THROW(restore_snapshot(f.data, f.project_dir, meta.id, 2000, progress), project_files::WriteConflict);
    EXPECT_TRUE(saved);
    // The snapshot of files it did not replace is not kept.
    EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)), std::vector<std::string>{meta.id});
    EXPECT_EQ(f.read(c.saved), "saved meanwhile");
    // Nothing of the restore was written.
    for (const auto& [relative, text] : {std::pair{"ch1.md", "one since"}, std::pair{"ch2.md", "two since"}}) {
      if (relative != std::string(c.saved)) {
        EXPECT_EQ(f.read(relative), text) << relative;
      }
    }
    if (std::string(c.saved) != "gone.md") {
      EXPECT_FALSE(fs::exists(f.project / "gone.md"));
    }
    // Asked again, the restore takes the file as it is now, and keeps it first.
    const RestoreResult again = restore_snapshot(f.data, f.project_dir, meta.id, 3000);
    EXPECT_EQ(f.read("ch1.md"), "snapshot one");
    ASSERT_TRUE(again.before_restore);
    EXPECT_EQ(test::read_all(snapshots_root(f.data, f.project_dir) / *again.before_restore / "files" / c.saved),
              "saved meanwhile");
  }
}

// A folder renamed while the restore ran (in another window) stops it as a
// file saved meanwhile does, and leaves no empty folder of the old name
// beside the renamed one.
TEST(Snapshots, ARestoreStoppedByAFolderRenamedMeanwhileLeavesNoFolderBehind) {
  const Fixture f;
  f.write("part/ch.md", "snapshot");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);
  f.write("part/ch.md", "since");
  bool renamed = false;
  const Progress progress = [&](std::uint64_t done, std::uint64_t) {
    if (renamed || done != 0) return;
    renamed = true;
    fs::rename(f.project / "part", f.project / "renamed");
  };
  EXPECT_THROW(restore_snapshot(f.data, f.project_dir, meta.id, 2000, progress), project_files::WriteConflict);
  EXPECT_TRUE(renamed);
  EXPECT_FALSE(fs::exists(f.project / "part"));
  EXPECT_EQ(f.read("renamed/ch.md"), "since");
  EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)), std::vector<std::string>{meta.id});
}

// A restore that cannot make a folder it needs (another window put a file
// under the folder's name while it ran) fails before it replaces anything,
// and leaves no Before restore snapshot of a restore that never took place.
TEST(Snapshots, ARestoreThatCannotMakeItsFolderLeavesNoSnapshotBehind) {
  const Fixture f;
  f.write("ch.md", "snapshot");
  f.write("part/new.md", "in the folder");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);
  f.write("ch.md", "since");
  fs::remove_all(f.project / "part");
  bool made = false;
  const Progress progress = [&](std::uint64_t done, std::uint64_t) {
    if (made || done != 0) return;
    made = true;
    f.write("part", "a file where the folder was");
  };
  EXPECT_THROW(restore_snapshot(f.data, f.project_dir, meta.id, 2000, progress), AppError);
  EXPECT_TRUE(made);
  EXPECT_EQ(f.read("ch.md"), "since");
  EXPECT_EQ(ids_of(list_snapshots(f.data, f.project_dir)), std::vector<std::string>{meta.id});
}

TEST(Snapshots, RestoreFollowsLinksInsideTheProjectOnly) {
  const Fixture f;
  f.write("book/ch1.md", "snapshot one");
  f.write("shared/common.md", "snapshot common");
  fs::create_symlink(f.project / "shared/common.md", f.project / "linked.md");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "old", 1000);

  // The chapter that is a link stays one, and its target gets the text.
  f.write("shared/common.md", "changed");
  restore_snapshot(f.data, f.project_dir, meta.id, 2000);
  EXPECT_TRUE(fs::is_symlink(f.project / "linked.md"));
  EXPECT_EQ(f.read("shared/common.md"), "snapshot common");

  // A project folder that became a link to an outside folder.
  const fs::path outside = f.dir.path() / "outside";
  f.dir.write_file("outside/ch1.md", "outside text");
  fs::remove_all(f.project / "book");
  fs::create_directory_symlink(outside, f.project / "book");
  f.write("shared/common.md", "changed again");
  const std::string error = test::error_of([&] { restore_snapshot(f.data, f.project_dir, meta.id, 3000); });
  EXPECT_TRUE(error.starts_with("Path not allowed: ")) << error;
  EXPECT_EQ(test::read_all(outside / "ch1.md"), "outside text");
  EXPECT_EQ(f.read("shared/common.md"), "changed again") << "nothing is written when one path leads out";
}

TEST(Snapshots, RefusesBadIdsAndEmptyProjects) {
  const Fixture f;
  EXPECT_EQ(test::error_of([&] { restore_snapshot(f.data, f.project_dir, "snap-../x", 5000); }),
            "Invalid input: Invalid snapshot ID: snap-../x");
  EXPECT_EQ(test::error_of([&] { delete_snapshot(f.data, f.project_dir, "../snap-1"); }),
            "Invalid input: Invalid snapshot ID: ../snap-1");
  EXPECT_EQ(test::error_of([&] { restore_snapshot(f.data, f.project_dir, "snap-", 5000); }),
            "Snapshot not found: snap-");
  EXPECT_EQ(test::error_of([&] { restore_snapshot(f.data, "", "snap-1", 5000); }),
            "Invalid input: the project folder must not be empty");
  EXPECT_EQ(test::error_of([&] { create_snapshot(f.data, f.project_dir, "n", -1); }),
            "second time provided was later than self");
  EXPECT_FALSE(fs::exists(f.data / "snapshots"));
}

TEST(Snapshots, DeleteRemovesTheFolderAndAcceptsAMissingOne) {
  const Fixture f;
  f.write("a.md", "a");
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "n", 42);
  delete_snapshot(f.data, f.project_dir, meta.id);
  EXPECT_FALSE(fs::exists(snapshots_root(f.data, f.project_dir) / meta.id));
  EXPECT_EQ(test::error_of([&] { delete_snapshot(f.data, f.project_dir, "snap-999"); }), "(no error)");
}

TEST(Snapshots, ADataRootInsideTheProjectIsNotCopiedIntoItself) {
  const Fixture f;
  f.write("a.md", "a");
  const fs::path data = f.project / "data";
  create_snapshot(data, f.project_dir, "one", 1);
  const SnapshotMeta second = create_snapshot(data, f.project_dir, "two", 2);
  EXPECT_EQ(second.file_count, 1u);
}

// A restore stopped by a full disk (here: a file-size limit, in a child
// process) leaves the manuscript as it was, never cut short.
TEST(Snapshots, RestoreThatFailsPartWayLeavesEveryFileWhole) {
  const Fixture f;
  const std::string long_text(64 * 1024, 'o');
  f.write("big.md", long_text);
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "long", 7);
  f.write("big.md", "the current short text");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      restore_snapshot(f.data, f.project_dir, meta.id, 5000);
    } catch (const AppError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the restore reports the failure";
  EXPECT_EQ(f.read("big.md"), "the current short text");
}

// A snapshot that cannot be taken whole (here a file larger than the process
// may write) leaves no folder of its own behind to be listed as damaged.
TEST(Snapshots, ASnapshotThatFailsLeavesNoFolder) {
  const Fixture f;
  f.write("small.md", "short");
  f.write("big.md", std::string(64 * 1024, 'o'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      create_snapshot(f.data, f.project_dir, "too big", 7);
    } catch (const AppError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the snapshot reports the failure";
  EXPECT_FALSE(fs::exists(snapshots_root(f.data, f.project_dir) / "snap-7"));
  EXPECT_TRUE(list_snapshots(f.data, f.project_dir).empty());
  // The next one is taken as ever.
  EXPECT_EQ(create_snapshot(f.data, f.project_dir, "fits", 7).file_count, 2u);
}

// Short of descriptors, a snapshot cannot list the project's deep folders:
// it fails and leaves no snapshot, rather than one without those chapters.
TEST(Snapshots, ASnapshotShortOfDescriptorsFailsRatherThanLeaveFilesOut) {
  const Fixture f;
  std::string deep;
  for (int i = 0; i < 24; ++i) deep += "d" + std::to_string(i) + "/";
  f.write("top.md", "top");
  f.write(deep + "ch.md", "deep");
  try {
    const test::ScarceDescriptors scarce(16);
    const SnapshotMeta made = create_snapshot(f.data, f.project_dir, "scarce", 7);
    ADD_FAILURE() << "a snapshot of " << made.file_count << " files";
  } catch (const AppError& error) {
    EXPECT_EQ(std::string(error.what()), "IO error: Too many open files (os error 24)");
  }
  EXPECT_TRUE(list_snapshots(f.data, f.project_dir).empty());
  EXPECT_EQ(create_snapshot(f.data, f.project_dir, "whole", 8).file_count, 2u);
}

// A project of more folders than the process may hold open at once is taken
// whole, and restored whole: the folders a snapshot writes into are held open
// a share of the limit at a time, not one for each folder of the project.
TEST(Snapshots, MoreFoldersThanDescriptorsAreTakenAndRestoredWhole) {
  const Fixture f;
  constexpr int kFolders = 400;
  const auto chapter = [](int i) { return "part-" + std::to_string(i) + "/ch.md"; };
  for (int i = 0; i < kFolders; ++i) f.write(chapter(i), "draft " + std::to_string(i));
  SnapshotMeta made;
  {
    const test::ScarceDescriptors scarce(300);
    made = create_snapshot(f.data, f.project_dir, "many", 7);
  }
  EXPECT_EQ(made.file_count, static_cast<std::size_t>(kFolders));
  for (int i = 0; i < kFolders; ++i) f.write(chapter(i), "rewritten");
  {
    const test::ScarceDescriptors scarce(300);
    EXPECT_EQ(restore_snapshot(f.data, f.project_dir, made.id, 8).changed.size(), static_cast<std::size_t>(kFolders));
  }
  for (int i = 0; i < kFolders; ++i) EXPECT_EQ(f.read(chapter(i)), "draft " + std::to_string(i));
}

// Run by the next test in a child process under strace: a restore of the
// project named by the environment.
TEST(SnapshotsChild, DISABLED_RestoreNamedByTheEnvironment) {
  const char* data = std::getenv("KESTRANE_TEST_RESTORE_DATA");
  const char* project = std::getenv("KESTRANE_TEST_RESTORE_PROJECT");
  const char* id = std::getenv("KESTRANE_TEST_RESTORE_ID");
  ASSERT_TRUE(data && project && id);
  const RestoreResult result = restore_snapshot(data, project, id, 9000);
  EXPECT_EQ(result.changed.size(), 30u);
}

// A crash at any moment leaves each file whole only when no new file takes
// its place before its bytes are on disk: every temporary file is written,
// then the file system synced, then the renames made, then the folders synced.
TEST(Snapshots, RestoreSyncsEveryNewFileBeforeAnyTakesItsPlace) {
  if (std::system("command -v strace > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const Fixture f;
  for (int i = 0; i < 30; ++i)
    f.write("part-" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md", "old " + std::to_string(i));
  const SnapshotMeta meta = create_snapshot(f.data, f.project_dir, "all", 7);
  for (int i = 0; i < 30; ++i) f.write("part-" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md", "new");

  const fs::path log = f.dir.path() / "strace.log";
  std::vector<std::string> environment = test::current_environment();
  // The child runs its one test whatever shard this run is.
  std::erase_if(environment, [](const std::string& variable) { return variable.starts_with("GTEST_"); });
  // The leak checker cannot run under a tracer: it is left out in the child.
  bool asan_options = false;
  for (std::string& variable : environment) {
    if (variable.starts_with("ASAN_OPTIONS=")) {
      variable += ":detect_leaks=0";
      asan_options = true;
    }
  }
  if (!asan_options) environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  environment.push_back("KESTRANE_TEST_RESTORE_DATA=" + f.data.string());
  environment.push_back("KESTRANE_TEST_RESTORE_PROJECT=" + f.project_dir);
  environment.push_back("KESTRANE_TEST_RESTORE_ID=" + meta.id);
  const test::ChildResult child =
      test::run_child({"strace", "-f", "-y", "-qq", "-o", log.string(), "-e",
                       "trace=openat,linkat,syncfs,sync,fsync,fdatasync,rename,renameat,renameat2",
                       fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                       "--gtest_filter=SnapshotsChild.DISABLED_RestoreNamedByTheEnvironment"},
                      {.environment = environment, .timeout = std::chrono::seconds(60)});
  ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(f.read("part-" + std::to_string(i % 3) + "/ch" + std::to_string(i) + ".md"), "old " + std::to_string(i));

  // The calls on the project's own folders, in order (the snapshot of the
  // files as they were goes to the data folder first).
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    if (line.find(f.project_dir + "/part-") != std::string::npos) calls.push_back(line);
  }
  std::vector<std::size_t> temps, syncs, renames, folder_syncs;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const std::string& call = calls[k];
    // "<pid>  <call>(<arguments>) = <result>"
    const std::string head = call.substr(0, call.find('('));
    const std::string name = head.substr(head.find_last_of(' ') + 1);
    // A temporary file is made at its name, or made without one and then named.
    if (call.find(".kestrane-tmp") != std::string::npos &&
        ((name == "openat" && call.find("O_CREAT") != std::string::npos) || name == "linkat"))
      temps.push_back(k);
    if (name == "syncfs" || name == "sync") syncs.push_back(k);
    if (name.starts_with("rename") && call.find(".kestrane-tmp") != std::string::npos) renames.push_back(k);
    if (name == "fsync" || name == "fdatasync") folder_syncs.push_back(k);
  }
  ASSERT_EQ(temps.size(), 30u) << calls.size() << " calls";
  ASSERT_EQ(renames.size(), 30u);
  ASSERT_FALSE(syncs.empty());
  EXPECT_LT(temps.back(), syncs.front()) << "every temporary file is written before the sync";
  EXPECT_LT(syncs.front(), renames.front()) << "the sync comes before the first rename";
  ASSERT_FALSE(folder_syncs.empty());
  EXPECT_GT(folder_syncs.back(), renames.back()) << "the folders are synced after the renames";
  EXPECT_LE(folder_syncs.size() + syncs.size(), 8u) << "a few syncs for thirty files, not two each";
}

TEST(Snapshots, ProgressReachesTheCallingWindowAtTheStartAndTheEnd) {
  const Fixture f;
  for (int i = 0; i < 50; ++i) f.write("part/ch" + std::to_string(i) + ".md", "text");
  test::RecordingEvents events;
  const command::CallingWindow window{"main-2"};
  create_snapshot(f.data, f.project_dir, "n", 9, commands::progress_to(window, f.project_dir, "create", events));
  const std::vector<test::Emitted> sent = events.all();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_LT(sent.size(), 51u) << "progress in between is thinned out";
  EXPECT_EQ(sent.front().target, "main-2");
  EXPECT_EQ(sent.front().event, "snapshot-progress");
  EXPECT_EQ(sent.front().payload,
            R"({"project_dir":")" + f.project_dir + R"(","action":"create","done":0,"total":50})");
  EXPECT_EQ(sent.back().payload,
            R"({"project_dir":")" + f.project_dir + R"(","action":"create","done":50,"total":50})");
}

}  // namespace
}  // namespace kestrane::snapshots
