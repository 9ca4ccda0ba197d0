// The owner of a project's files: confined to the project, regular files
// only, versioned, one atomic write, its own writes recorded.

#include "services/files/project_files.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/pipe_guard.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using project_files::ProjectFiles;
using project_files::WriteOptions;
using test::error_of;
using test::in_child;
using test::read_all;

TEST(ProjectFiles, ReadsAndWritesWithVersionsAndRefusesAStaleWrite) {
  const test::TempDir dir;
  dir.write_file("p/ch1.md", "first");
  const ProjectFiles project((dir.path() / "p").string());

  const auto read = project.read("ch1.md");
  EXPECT_EQ(read.bytes, "first");
  EXPECT_EQ(read.version, project_files::version_of("first"));
  EXPECT_EQ(project.read((dir.path() / "p/ch1.md").string()).version, read.version);

  // A write from the version read goes through and gives the new version.
  WriteOptions from_read;
  from_read.expected_version = read.version;
  const std::string second = project.write("ch1.md", "second", from_read);
  EXPECT_EQ(second, project_files::version_of("second"));
  EXPECT_EQ(read_all(dir.path() / "p/ch1.md"), "second");

  // Another write from the old version is a conflict and writes nothing.
  const std::string conflict = error_of([&] { project.write("ch1.md", "stale", from_read); });
  EXPECT_TRUE(conflict.starts_with(project_files::kConflictPrefix)) << conflict;
  EXPECT_EQ(read_all(dir.path() / "p/ch1.md"), "second");
  // A change made outside is one too.
  dir.write_file("p/ch1.md", "outside");
  from_read.expected_version = second;
  EXPECT_TRUE(
      error_of([&] { project.write("ch1.md", "mine", from_read); }).starts_with(project_files::kConflictPrefix));
  EXPECT_EQ(read_all(dir.path() / "p/ch1.md"), "outside");
  // A conflict is an error of its own type, known without reading its text.
  EXPECT_THROW(project.write("ch1.md", "mine", from_read), project_files::WriteConflict);
  // So is one made while a long write (a download) is on its way, up to the
  // moment its bytes would take the file's place.
  from_read.expected_version = project_files::version_of("outside");
  const std::string during = error_of([&] {
    project.write_streamed(
        "ch1.md",
        [&](const auto& write) {
          write("downloaded ");
          dir.write_file("p/ch1.md", "saved meanwhile");
          write("text");
        },
        from_read);
  });
  EXPECT_TRUE(during.starts_with(project_files::kConflictPrefix)) << during;
  EXPECT_EQ(read_all(dir.path() / "p/ch1.md"), "saved meanwhile");
  EXPECT_FALSE(fs::exists(dir.path() / "p/ch1.md.kestrane-tmp"));

  // "Nothing there yet" is a version too.
  WriteOptions new_file;
  new_file.expected_version = std::string(project_files::kAbsent);
  project.write("new.md", "new", new_file);
  EXPECT_TRUE(
      error_of([&] { project.write("new.md", "again", new_file); }).starts_with(project_files::kConflictPrefix));
  EXPECT_EQ(project.version("missing.md"), "");

  // The program's own writes are recorded under the path as the project spells it.
  const std::string path = (dir.path() / "p/new.md").string();
  EXPECT_TRUE(project_files::own_writes().is_own(path, project_files::version_of("new")));
  EXPECT_TRUE(
      project_files::own_writes().is_own((dir.path() / "p/./new.md").string(), project_files::version_of("new")));
  EXPECT_FALSE(project_files::own_writes().is_own(path, project_files::version_of("outside")));

  // The mode of a file stays; no temporary file is left.
  ::chmod((dir.path() / "p/ch1.md").c_str(), 0640);
  project.write("ch1.md", "kept mode");
  EXPECT_EQ(fs::status(dir.path() / "p/ch1.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(dir.path() / "p/ch1.md.kestrane-tmp"));

  // Text keeps the encoding it was found in.
  dir.write_file(
      "p/gbk.txt",
      std::string(
          "\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7\xa3\xa1\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xb2\xe2\xca\xd4\xa1\xa3"));
  const auto text = project.read_text("gbk.txt");
  EXPECT_EQ(text.encoding, "GBK");
  project.write_text("gbk.txt", text.text, text.encoding);
  EXPECT_EQ(project.read_text("gbk.txt").text, text.text);
  EXPECT_EQ(project.read_text("ch1.md").encoding, "UTF-8");
}

TEST(ProjectFiles, RefusesPathsThatAreNotBelowTheProject) {
  const test::TempDir dir;
  dir.write_file("p/a.md", "a");
  dir.write_file("other/b.md", "b");
  const ProjectFiles project((dir.path() / "p").string());
  for (const std::string& path :
       {std::string("../other/b.md"), std::string("a/../../other/b.md"), (dir.path() / "other/b.md").string(),
        std::string("a\0b", 3), std::string(""), dir.path().string() + "/p"}) {
    EXPECT_TRUE(error_of([&] { project.read(path); }).starts_with("Path not allowed")) << path;
    EXPECT_TRUE(error_of([&] { project.write(path, "x"); }).starts_with("Path not allowed")) << path;
  }
  EXPECT_EQ(read_all(dir.path() / "other/b.md"), "b");
  EXPECT_EQ(project.relative("./sub//x.md"), "sub/x.md");
}

// Links: followed while they stay inside the project, never out of it.
TEST(ProjectFiles, WritesThroughLinksInsideTheProjectOnly) {
  const test::TempDir dir;
  dir.write_file("outside/ch1.md", "outside");
  dir.write_file("p/shared/common.md", "common");
  dir.write_file("p/ch.md", "ch");
  const fs::path p = dir.path() / "p";
  fs::create_directory_symlink(dir.path() / "outside", p / "book");  // a folder that became a link out
  fs::create_symlink(p / "shared/common.md", p / "linked.md");       // a chapter linked to a file inside
  fs::create_symlink("shared/common.md", p / "relative.md");         // the same, relative
  fs::create_symlink(dir.path() / "outside/ch1.md", p / "out.md");   // a chapter linked to a file outside
  fs::create_symlink("/dev/zero", p / "zero.md");
  fs::create_symlink(p / "nothing.md", p / "dangling.md");
  const ProjectFiles project(p.string());

  for (const char* refused : {"book/ch1.md", "out.md", "zero.md", "book/new.md", "dangling.md"}) {
    EXPECT_TRUE(error_of([&] { project.write(refused, "written"); }).starts_with("Path not allowed")) << refused;
  }
  EXPECT_EQ(read_all(dir.path() / "outside/ch1.md"), "outside");
  EXPECT_FALSE(fs::exists(dir.path() / "outside/new.md"));
  EXPECT_FALSE(fs::exists(p / "nothing.md"));
  for (const char* refused : {"book/ch1.md", "out.md", "zero.md"}) {
    EXPECT_TRUE(error_of([&] { project.read(refused); }).starts_with("Path not allowed")) << refused;
  }

  project.write("linked.md", "through");
  EXPECT_TRUE(fs::is_symlink(p / "linked.md"));
  EXPECT_EQ(read_all(p / "shared/common.md"), "through");
  project.write("relative.md", "again");
  EXPECT_TRUE(fs::is_symlink(p / "relative.md"));
  EXPECT_EQ(read_all(p / "shared/common.md"), "again");
  EXPECT_EQ(project.read("linked.md").bytes, "again");
}

// A write finds its folder inside the project and holds it open: a folder
// moved out of the project while the write runs (a download on its way, a
// restore of many files) gets nothing, the writer is told, and no temporary
// file is left. One moved within the project still gets its file.
TEST(ProjectFiles, AFolderMovedOutOfTheProjectDuringAWriteGetsNothing) {
  const test::TempDir dir;
  const fs::path p = dir.path() / "p";
  const auto move_during = [&](const fs::path& to, const std::function<void(const std::function<void()>&)>& write) {
    fs::remove_all(p / "moved");
    fs::remove_all(dir.path() / "outside");
    dir.write_file("p/sub/a.md", "a");
    dir.write_file("p/sub/b.md", "b");
    fs::create_directories(dir.path() / "outside");
    bool moved = false;
    return error_of([&] {
      write([&] {
        if (!moved) fs::rename(p / "sub", to);
        moved = true;
      });
    });
  };
  fs::create_directories(p);
  const ProjectFiles project(p.string());
  const auto streamed = [&](const std::function<void()>& move) {
    project.write_streamed("sub/new.md", [&](const auto& write) {
      write("part one, ");
      move();
      write("part two");
    });
  };
  const auto batch = [&](const std::function<void()>& move) {
    project.write_batch(
        {{"sub/a.md", "A", false, std::nullopt, std::nullopt}, {"sub/b.md", "B", false, std::nullopt, std::nullopt}},
        [&](std::size_t done) {
          if (done == 1) move();
        });
  };
  const fs::path away = dir.path() / "outside/sub";
  const auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(move_during(away, streamed), "Path not allowed: " + (p / "sub/new.md").string() +
                                             ": its folder was moved out of the project while it was written; "
                                             "nothing was written");
  EXPECT_EQ(names(away), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_TRUE(move_during(away, batch).starts_with("Path not allowed: " + (p / "sub/a.md").string())) << p;
  EXPECT_EQ(read_all(away / "a.md"), "a");
  EXPECT_EQ(read_all(away / "b.md"), "b");
  EXPECT_EQ(names(away), (std::vector<std::string>{"a.md", "b.md"}));

  EXPECT_EQ(move_during(p / "moved", streamed), "(no error)");
  EXPECT_EQ(read_all(p / "moved/new.md"), "part one, part two");
  EXPECT_EQ(move_during(p / "moved", batch), "(no error)");
  EXPECT_EQ(read_all(p / "moved/a.md") + read_all(p / "moved/b.md"), "AB");
}

// The kernel's confined open gives up on a link through ".." whenever
// anything on the system renames meanwhile (another program saving): such a
// chapter still reads and saves.
TEST(ProjectFiles, ALinkThroughDotDotReadsAndWritesWhileOthersRename) {
  const test::TempDir dir;
  dir.write_file("p/ch.md", "ch");
  dir.write_file("busy/a", "");
  const fs::path p = dir.path() / "p";
  fs::create_directory(p / "book");
  fs::create_symlink("../ch.md", p / "book/link.md");
  const ProjectFiles project(p.string());
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    const fs::path a = dir.path() / "busy/a";
    const fs::path b = dir.path() / "busy/b";
    while (!done) {
      ::rename(a.c_str(), b.c_str());
      ::rename(b.c_str(), a.c_str());
    }
  });
  const std::string fine = "(no error)";
  std::string failure = fine;
  for (int i = 0; i < 2000 && failure == fine; ++i) {
    failure = error_of([&] { project.read("book/link.md"); });
    if (failure == fine && i % 100 == 0) failure = error_of([&] { project.write("book/link.md", "ch"); });
  }
  done = true;
  renamer.join();
  EXPECT_EQ(failure, fine);
  EXPECT_TRUE(fs::is_symlink(p / "book/link.md"));
}

TEST(ProjectFiles, ReadsAndCopiesRegularFilesOnly) {
  const test::TempDir dir;
  const fs::path p = dir.path() / "p";
  dir.write_file("p/ch.md", "chapter");
  ASSERT_EQ(::mkfifo((p / "pipe.md").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", p / "zero.md");
  fs::create_directory(p / "folder.md");
  const ProjectFiles project(p.string());

  test::unless_stuck({p / "pipe.md"}, [&] {
    EXPECT_TRUE(error_of([&] { project.read("pipe.md"); }).starts_with("IO error: Not a regular file"));
    EXPECT_TRUE(error_of([&] { project.copy("pipe.md", "pipe copy.md"); }).starts_with("IO error: Not a regular file"));
    EXPECT_TRUE(error_of([&] { project.write("pipe.md", "x"); }).starts_with("IO error: Not a regular file"));
  });
  EXPECT_TRUE(error_of([&] { project.copy("zero.md", "zero copy.md"); }).starts_with("Path not allowed"));
  EXPECT_FALSE(error_of([&] { project.read("folder.md"); }) == "(no error)");
  EXPECT_TRUE(error_of([&] { project.read("missing.md"); }).starts_with("File not found"));
  EXPECT_FALSE(fs::exists(p / "pipe copy.md"));
  EXPECT_FALSE(fs::exists(p / "zero copy.md"));

  // A read past the limit is refused.
  EXPECT_TRUE(error_of([&] { project.read("ch.md", 3); }).find("File too large") != std::string::npos);

  // A copy keeps the mode and never replaces what is there.
  ::chmod((p / "ch.md").c_str(), 0600);
  project.copy("ch.md", "ch copy.md");
  EXPECT_EQ(read_all(p / "ch copy.md"), "chapter");
  EXPECT_EQ(fs::status(p / "ch copy.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(error_of([&] { project.copy("ch.md", "ch copy.md"); }), "Already exists: " + (p / "ch copy.md").string());
}

TEST(ProjectFiles, WalksFilesWithoutLeavingTheProject) {
  const test::TempDir dir;
  const fs::path p = dir.path() / "p";
  dir.write_file("outside/secret.md", "secret");
  dir.write_file("p/a.md", "a");
  dir.write_file("p/sub/b.md", "b");
  dir.write_file("p/.hidden/c.md", "c");
  fs::create_directory_symlink(dir.path() / "outside", p / "book");
  fs::create_directory_symlink(p / "sub", p / "loop");
  fs::create_symlink(p / "a.md", p / "alias.md");
  fs::create_symlink(dir.path() / "outside/secret.md", p / "secret.md");
  ASSERT_EQ(::mkfifo((p / "pipe.md").c_str(), 0644), 0);
  const ProjectFiles project(p.string());

  std::vector<std::string> found;
  for (const auto& entry : project.files([](std::string_view folder) { return !folder.starts_with("."); })) {
    found.push_back(entry.relative + (entry.is_link ? " (link)" : ""));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"a.md", "alias.md (link)", "sub/b.md"}));

  project.make_folders("x/y");
  EXPECT_TRUE(fs::is_directory(p / "x/y"));
  EXPECT_TRUE(error_of([&] { project.make_folders("book/z"); }).starts_with("Path not allowed"));
  EXPECT_FALSE(fs::exists(dir.path() / "outside/z"));
}

// What a failed write says, and that it leaves no temporary file, run in a
// child (test::in_child) so that its file-size limit or mount stays there.
TEST(ProjectFiles, AFailedWriteOnAFullDiskSaysSoAndLeavesNoTemporaryFile) {
  const test::TempDir dir;
  const fs::path p = dir.path() / "p";
  dir.write_file("p/ch1.md", "kept");
  const std::string message = "The disk is full: ch1.md was not saved. Free some space and save again.";
  const std::string big(256 * 1024, 'x');
  const auto failed_cleanly = [&] {
    const std::string error = error_of([&] { ProjectFiles(p.string()).write("ch1.md", big); });
    return error == message && read_all(p / "ch1.md") == "kept" && !fs::exists(p / "ch1.md.kestrane-tmp");
  };

  // A file-size limit (EFBIG, with the signal ignored).
  EXPECT_EQ(in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{64 * 1024, 64 * 1024};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              return failed_cleanly();
            }),
            0);

  // A file system that is full (ENOSPC): a small one mounted over the
  // project in a mount namespace of the child's own, where that is allowed.
  const int full = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", p.c_str(), "tmpfs", 0, "size=128k") != 0) {
      ::_exit(2);
    }
    std::ofstream(p / "ch1.md") << "kept";
    return failed_cleanly();
  });
  if (full == 2) GTEST_SKIP() << "no mount namespace here; the file-size limit case ran";
  EXPECT_EQ(full, 0);
}

}  // namespace
}  // namespace kestrane
