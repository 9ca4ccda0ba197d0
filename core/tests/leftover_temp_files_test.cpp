// The program's own temporary files ("<name>.kestrane-tmp") that a killed
// restore or save leaves: the tree never lists them, and they are removed
// once no running instance is writing them, never while one is, at any
// descriptor limit. The writer's own files and folders of such names are
// never taken for them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/file_ops.hpp"
#include "commands/file_text.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/files/folder_listing.hpp"
#include "services/files/project_files.hpp"
#include "services/files/read_scope.hpp"
#include "services/snapshots/snapshots.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// The temporary files below `folder`, as paths relative to it.
std::vector<std::string> temp_files_below(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".kestrane-tmp")) {
      found.push_back(entry.path().lexically_relative(folder).string());
    }
  }
  return found;
}

// What the tree shows of `folder`: every name, hidden ones included.
std::vector<std::string> tree_names(const fs::path& folder, read_scope::ReadScope& scope) {
  std::vector<std::string> names;
  for (const models::FileEntry& entry : folder_listing::list_folder(folder.string(), true, scope.projects())) {
    names.push_back(entry.name);
  }
  return names;
}

bool shows_temp_file(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.ends_with(".kestrane-tmp")) return true;
  }
  return false;
}

// A child of this test (another instance, as far as files go) that runs
// `work` and waits each time `work` calls its `stop_here`, once it has told
// the parent so, until the parent lets it go on or kills it. `descriptors`,
// when given, is the child's limit of open files (as `prlimit --nofile`).
class StoppedChild {
 public:
  template <class Work>
  explicit StoppedChild(Work&& work, std::optional<rlim_t> descriptors = std::nullopt) {
    int told[2];
    int resumed[2];
    if (::pipe(told) != 0 || ::pipe(resumed) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told[0]);
      ::close(resumed[1]);
      if (descriptors) {
        const rlimit limit{*descriptors, *descriptors};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
      }
      const int tell = told[1];
      const int wait_for = resumed[0];
      try {
        work([tell, wait_for] {
          const char ready = 'r';
          (void)!::write(tell, &ready, 1);
          char go = 0;
          if (::read(wait_for, &go, 1) != 1) ::_exit(4);
        });
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(told[1]);
    ::close(resumed[0]);
    told_ = told[0];
    resume_ = resumed[1];
    stopped_ = wait_for_stop();
  }
  ~StoppedChild() {
    kill();
    if (told_ >= 0) ::close(told_);
    if (resume_ >= 0) ::close(resume_);
  }

  /// Whether the child waits at a `stop_here`.
  bool stopped() const { return stopped_; }
  /// Lets the child go on: true when it stops again, false once it ended
  /// (its exit status is then exit_status()).
  bool go_on() {
    const char go = 'g';
    (void)!::write(resume_, &go, 1);
    stopped_ = wait_for_stop();
    return stopped_;
  }
  /// Lets the child go on to its end: its exit status (0 when `work` ended well).
  int resume() {
    while (go_on()) {
    }
    return exit_status_;
  }
  int exit_status() const { return exit_status_; }
  /// kill -9, as a crash ends a program.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  bool wait_for_stop() {
    char ready = 0;
    if (::read(told_, &ready, 1) == 1) return true;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  pid_t pid_ = -1;
  int told_ = -1;
  int resume_ = -1;
  bool stopped_ = false;
  int exit_status_ = -1;
};

// Runs `work` in a child process with at most `descriptors` open files: its exit status.
template <class Work>
int run_in_child(rlim_t descriptors, Work&& work) {
  StoppedChild child(
      [&](const auto& stop_here) {
        work();
        stop_here();
      },
      descriptors);
  if (!child.stopped()) return -1;
  return child.resume();
}

#if defined(__x86_64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kNativeArch = 0;  // no filter: the tests that need one are skipped
#endif

std::function<void()>* trapped_stop = nullptr;

void on_trapped_call(int) {
  (*trapped_stop)();
  for (;;) ::pause();
}

// Makes this process (a child of the test) stop before its first call of any
// of the system calls `calls`, and run `stop`, which never returns (the test
// kills it there, as a crash would). With `refuse_unnamed` a file made
// without a name (O_TMPFILE) is refused as a file system that cannot make one
// refuses it. False when this system takes no filter.
bool stop_before(const std::vector<long>& calls, bool refuse_unnamed, std::function<void()>& stop) {
  if (kNativeArch == 0) return false;
  trapped_stop = &stop;
  struct sigaction action {};
  action.sa_handler = on_trapped_call;
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  const auto statement = [](std::uint16_t code, std::uint32_t k) { return sock_filter{code, 0, 0, k}; };
  const auto jump = [](std::uint32_t k, std::uint8_t if_equal, std::uint8_t otherwise) {
    return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, if_equal, otherwise, k};
  };
  std::vector<sock_filter> program{
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(kNativeArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const long call : calls) {
    program.push_back(jump(static_cast<std::uint32_t>(call), 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
  }
  if (refuse_unnamed) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint32_t kFlagsWord = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
#else
    constexpr std::uint32_t kFlagsWord = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t) + 4;
#endif
    constexpr std::uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    program.push_back(jump(__NR_openat, 0, 4));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kFlagsWord));
    program.push_back(statement(BPF_ALU | BPF_AND | BPF_K, kUnnamed));
    program.push_back(jump(kUnnamed, 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A step of a save, and the system calls that begin it.
struct KillPoint {
  const char* step;
  std::vector<long> calls;
  bool unnamed_only = false;  // a step only a file made without a name goes through
  bool before_mark = false;   // the file, when it has a name by then, bears no mark yet
};

std::vector<long> rename_calls() {
  std::vector<long> calls{__NR_renameat2};
#ifdef __NR_renameat
  calls.push_back(__NR_renameat);
#endif
#ifdef __NR_rename
  calls.push_back(__NR_rename);
#endif
  return calls;
}

// A save killed at any step (kill -9 right before one of its system calls)
// leaves the chapter whole, and nothing that stops its next save, nor
// anything the tree, a snapshot or sync would take for the writer's own
// file. Where the file system makes no file without a name, a save killed
// before it could lock and mark its file leaves that file empty and
// unmarked: the tree shows it (nothing tells it from the writer's) until the
// next save of that chapter takes it.
TEST(LeftoverTempFiles, ASaveKilledAtAnyStepLeavesNothingThatStopsTheNextSave) {
  const std::vector<KillPoint> points{
      {"lock", {__NR_flock}, false, true}, {"mark", {__NR_fsetxattr}, false, true},
      {"name", {__NR_linkat}, true},       {"sync", {__NR_fsync}},
      {"rename", rename_calls()},          {"unmark", {__NR_fremovexattr}},
  };
  for (const bool unnamed : {true, false}) {
    for (const KillPoint& point : points) {
      if (point.unnamed_only && !unnamed) continue;
      SCOPED_TRACE(std::string("killed before ") + point.step + (unnamed ? "" : ", no unnamed files"));
      test::TempDir dir;
      const fs::path project = dir.path() / "project";
      test::write_text_file(project / "ch1.md", "the saved text");
      read_scope::ReadScope scope;
      scope.open_project("main", project.string());

      StoppedChild save([&](const auto& stop_here) {
        static std::function<void()> stop;
        stop = stop_here;
        if (!stop_before(point.calls, !unnamed, stop)) ::_exit(5);
        project_files::ProjectFiles(project.string()).write("ch1.md", "the new text");
      });
      if (!save.stopped() && save.exit_status() == 5) GTEST_SKIP() << "no system-call filter here";
      ASSERT_TRUE(save.stopped()) << "the save never came to that step";
      save.kill();

      const std::string kept = test::read_all(project / "ch1.md");
      EXPECT_TRUE(kept == "the saved text" || kept == "the new text") << kept;
      const bool left_unmarked = !unnamed && point.before_mark;
      const std::vector<std::string> shown = left_unmarked ? std::vector<std::string>{"ch1.md", "ch1.md.kestrane-tmp"}
                                                           : std::vector<std::string>{"ch1.md"};
      std::vector<std::string> names = tree_names(project, scope);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, shown);
      std::vector<std::string> walked;
      for (const auto& entry : project_files::ProjectFiles(project.string()).files()) walked.push_back(entry.relative);
      std::sort(walked.begin(), walked.end());
      EXPECT_EQ(walked, shown);
      if (!left_unmarked) {
        EXPECT_EQ(temp_files_below(project), std::vector<std::string>{}) << "the walk removed it";
      }

      EXPECT_NO_THROW(project_files::ProjectFiles(project.string()).write("ch1.md", "saved again"));
      EXPECT_EQ(test::read_all(project / "ch1.md"), "saved again");
      EXPECT_EQ(temp_files_below(project), std::vector<std::string>{});
    }
  }
}

TEST(LeftoverTempFiles, ARestoreKilledHalfWayLeavesNoneTheTreeShowsOrKeeps) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path project = dir.path() / "project";
  constexpr int kFiles = 400;
  const auto chapter = [](int i) { return "part-" + std::to_string(i % 4) + "/ch" + std::to_string(i) + ".md"; };
  for (int i = 0; i < kFiles; ++i) test::write_text_file(project / chapter(i), "old " + std::to_string(i));
  const snapshots::SnapshotMeta meta = snapshots::create_snapshot(data, project.string(), "old", 1000);
  for (int i = 0; i < kFiles; ++i) test::write_text_file(project / chapter(i), "new " + std::to_string(i));
  read_scope::ReadScope scope;
  scope.open_project("main", project.string());

  // Stopped once half of the files are written beside their targets.
  StoppedChild restore([&](const auto& stop_here) {
    snapshots::restore_snapshot(data, project.string(), meta.id, 5000, [&](std::uint64_t done, std::uint64_t total) {
      if (total == kFiles && done >= kFiles / 2) stop_here();
    });
  });
  ASSERT_TRUE(restore.stopped());
  ASSERT_GE(temp_files_below(project).size(), static_cast<std::size_t>(kFiles / 2));
  // While the restore still runs its files are not listed, and stay.
  EXPECT_FALSE(shows_temp_file(tree_names(project / "part-0", scope)));
  EXPECT_GE(temp_files_below(project).size(), static_cast<std::size_t>(kFiles / 2));

  restore.kill();
  EXPECT_FALSE(shows_temp_file(tree_names(project, scope)));
  for (int part = 0; part < 4; ++part) {
    const std::vector<std::string> names = tree_names(project / ("part-" + std::to_string(part)), scope);
    EXPECT_FALSE(shows_temp_file(names));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles / 4));
  }
  EXPECT_EQ(temp_files_below(project), std::vector<std::string>{}) << "nothing writes them any more";
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(test::read_all(project / chapter(i)), "new " + std::to_string(i));
}

TEST(LeftoverTempFiles, ASaveKilledHalfWayLeavesNoneTheTreeShowsOrKeeps) {
  test::TempDir dir;
  const fs::path project = dir.path() / "project";
  test::write_text_file(project / "ch1.md", "the saved text");
  read_scope::ReadScope scope;
  scope.open_project("main", project.string());

  StoppedChild save([&](const auto& stop_here) {
    project_files::ProjectFiles(project.string()).write_streamed("ch1.md", [&](const auto& write) {
      write("half of the new te");
      stop_here();
    });
  });
  ASSERT_TRUE(save.stopped());
  ASSERT_EQ(temp_files_below(project), std::vector<std::string>{"ch1.md.kestrane-tmp"});
  EXPECT_EQ(tree_names(project, scope), std::vector<std::string>{"ch1.md"});
  const auto walked_names = [&] {
    std::vector<std::string> names;
    for (const auto& entry : project_files::ProjectFiles(project.string()).files()) names.push_back(entry.relative);
    return names;
  };
  EXPECT_EQ(walked_names(), std::vector<std::string>{"ch1.md"});
  EXPECT_EQ(temp_files_below(project), std::vector<std::string>{"ch1.md.kestrane-tmp"})
      << "a running save's file is never taken from it";

  // A walk of the project (a snapshot's, a sync's) removes it once the save is gone.
  save.kill();
  EXPECT_EQ(walked_names(), std::vector<std::string>{"ch1.md"});
  EXPECT_EQ(temp_files_below(project), std::vector<std::string>{});
  EXPECT_EQ(tree_names(project, scope), std::vector<std::string>{"ch1.md"});
  EXPECT_EQ(test::read_all(project / "ch1.md"), "the saved text");
  // The next save of the chapter goes through as ever.
  project_files::ProjectFiles(project.string()).write("ch1.md", "saved again");
  EXPECT_EQ(test::read_all(project / "ch1.md"), "saved again");
}

// On a file system that keeps no extended attributes (a USB stick's FAT or
// exFAT, many network shares; ramfs here) a write cannot mark its temporary
// file: a save killed half way must not keep every later save of that
// chapter from going through. Run in a mount namespace of a child's own.
TEST(LeftoverTempFiles, ASaveKilledHalfWayOnAFileSystemWithoutMarksDoesNotStopTheNextSave) {
  test::TempDir dir;
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  const int result = test::in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", project.c_str(), "ramfs", 0, nullptr) != 0) {
      ::_exit(2);
    }
    test::write_text_file(project / "ch1.md", "the saved text");
    {
      StoppedChild save([&](const auto& stop_here) {
        project_files::ProjectFiles(project.string()).write_streamed("ch1.md", [&](const auto& write) {
          write("half of the new te");
          stop_here();
        });
      });
      if (!save.stopped()) ::_exit(3);
      save.kill();
    }
    if (temp_files_below(project) != std::vector<std::string>{"ch1.md.kestrane-tmp"}) ::_exit(4);
    project_files::ProjectFiles(project.string()).write("ch1.md", "saved again");
    return test::read_all(project / "ch1.md") == "saved again" && temp_files_below(project).empty();
  });
  if (result == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(result, 0);
}

// Files and folders the writer named like the program's temporary files,
// some of them made by the program itself, are the writer's like any other:
// listed, walked, snapshotted and kept, whoever lists the tree.
TEST(LeftoverTempFiles, TheWritersOwnFilesOfTheTemporaryNameAreNeverTaken) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path project = dir.path() / "project";
  test::write_text_file(project / "story.md", "the story");
  test::write_text_file(project / "story.md.kestrane-tmp", "notes the writer keeps beside it");
  test::write_text_file(project / "notes.kestrane-tmp" / "ideas.md", "ideas in a folder so named");
  const project_files::ProjectFiles files(project.string());
  // Written by the program, then renamed by it to such a name.
  files.write("ch2.md", "the chapter's only copy");
  ASSERT_TRUE(files.rename("ch2.md", "ch2.kestrane-tmp"));
  // Saved by the program under such a name.
  files.write("draft.kestrane-tmp", "saved under that name");
  read_scope::ReadScope scope;
  scope.open_project("main", project.string());

  const std::vector<std::string> expected{"ch2.kestrane-tmp", "draft.kestrane-tmp", "notes.kestrane-tmp", "story.md",
                                          "story.md.kestrane-tmp"};
  const auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(tree_names(project, scope)), expected);
  // Another instance's listing and walk take nothing either.
  EXPECT_EQ(run_in_child(200,
                         [&] {
                           files.list("");
                           files.files();
                         }),
            0);
  EXPECT_EQ(sorted(tree_names(project, scope)), expected);
  std::vector<std::string> walked;
  for (const auto& entry : files.files()) walked.push_back(entry.relative);
  EXPECT_EQ(sorted(walked),
            (std::vector<std::string>{"ch2.kestrane-tmp", "draft.kestrane-tmp", "notes.kestrane-tmp/ideas.md",
                                      "story.md", "story.md.kestrane-tmp"}));
  const snapshots::SnapshotMeta meta = snapshots::create_snapshot(data, project.string(), "all", 1000);
  EXPECT_TRUE(fs::exists(snapshots::snapshots_root(data, project.string()) / meta.id / "files" / "notes.kestrane-tmp" /
                         "ideas.md"));
  EXPECT_EQ(test::read_all(project / "ch2.kestrane-tmp"), "the chapter's only copy");
  EXPECT_EQ(test::read_all(project / "draft.kestrane-tmp"), "saved under that name");
  EXPECT_EQ(test::read_all(project / "story.md.kestrane-tmp"), "notes the writer keeps beside it");
  EXPECT_EQ(test::read_all(project / "notes.kestrane-tmp" / "ideas.md"), "ideas in a folder so named");
}

// Saving a file whose temporary name the writer's own file holds, in a folder
// outside any project: the save fails, naming it, and takes nothing.
TEST(LeftoverTempFiles, ASaveNeverReplacesTheWritersFileAtItsTemporaryName) {
  test::TempDir dir;
  const fs::path story = dir.path() / "loose" / "story.md";
  test::write_text_file(story, "saved before");
  test::write_text_file(story.string() + ".kestrane-tmp", "the writer's other file");
  fs::create_symlink("story.md", story.string() + "-link.md.kestrane-tmp");
  read_scope::ReadScope scope;
  encoding::EncodingState encodings;

  EXPECT_EQ(test::error_of([&] { commands::write_file(story.string(), "new text", std::nullopt, encodings, scope); }),
            "write " + story.string() + ".kestrane-tmp: File exists (os error 17)");
  EXPECT_EQ(test::read_all(story.string() + ".kestrane-tmp"), "the writer's other file");
  EXPECT_EQ(test::read_all(story), "saved before");
  // A link the writer put at such a name is theirs too.
  EXPECT_EQ(
      test::error_of([&] { commands::write_file(story.string() + "-link.md", "x", std::nullopt, encodings, scope); }),
      "write " + story.string() + "-link.md.kestrane-tmp: File exists (os error 17)");
  EXPECT_TRUE(fs::is_symlink(story.string() + "-link.md.kestrane-tmp"));
  // Once the writer moves it away, the save goes through.
  fs::rename(story.string() + ".kestrane-tmp", dir.path() / "loose" / "kept.md");
  commands::write_file(story.string(), "new text", std::nullopt, encodings, scope);
  EXPECT_EQ(test::read_all(story), "new text");
  // An empty file there that nobody holds is what an earlier version's save
  // left when it was killed before it could mark its file: it holds nothing
  // of the writer's, and the save takes it rather than failing for good.
  test::write_text_file(story.string() + ".kestrane-tmp", "");
  commands::write_file(story.string(), "newer text", std::nullopt, encodings, scope);
  EXPECT_EQ(test::read_all(story), "newer text");
  EXPECT_FALSE(fs::exists(story.string() + ".kestrane-tmp"));
  EXPECT_EQ(test::read_all(dir.path() / "loose" / "kept.md"), "the writer's other file");
}

// One instance restores many files with few descriptors (prlimit --nofile=200)
// while another, as short of them, lists and walks the project: the restore's
// temporary files are all still there when it goes on, and it ends whole.
TEST(LeftoverTempFiles, ALiveRestoreKeepsItsFilesFromAnotherInstanceAtALowDescriptorLimit) {
  test::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path project = dir.path() / "project";
  constexpr int kFiles = 400;
  constexpr rlim_t kDescriptors = 200;
  const auto chapter = [](int i) { return "part-" + std::to_string(i % 4) + "/ch" + std::to_string(i) + ".md"; };
  for (int i = 0; i < kFiles; ++i) test::write_text_file(project / chapter(i), "old " + std::to_string(i));
  const snapshots::SnapshotMeta meta = snapshots::create_snapshot(data, project.string(), "old", 1000);
  for (int i = 0; i < kFiles; ++i) test::write_text_file(project / chapter(i), "new " + std::to_string(i));

  // Stopped every 16 files in the second half, with temporary files of
  // many writes waiting for their turn to take their targets' places.
  StoppedChild restore(
      [&](const auto& stop_here) {
        snapshots::restore_snapshot(data, project.string(), meta.id, 5000,
                                    [&](std::uint64_t done, std::uint64_t total) {
                                      if (total == kFiles && done >= kFiles / 2 && done < kFiles && done % 16 == 0)
                                        stop_here();
                                    });
      },
      kDescriptors);
  ASSERT_TRUE(restore.stopped());
  int stops = 0;
  do {
    ++stops;
    const std::vector<std::string> live = temp_files_below(project);
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(run_in_child(kDescriptors,
                           [&] {
                             const project_files::ProjectFiles files(project.string());
                             for (int part = 0; part < 4; ++part) files.list("part-" + std::to_string(part));
                             files.files();
                           }),
              0);
    EXPECT_EQ(temp_files_below(project), live) << "a running restore's files are never taken from it";
  } while (restore.go_on());
  EXPECT_GE(stops, 10);
  EXPECT_EQ(restore.exit_status(), 0) << "the restore ends whole";
  int restored = 0;
  for (int i = 0; i < kFiles; ++i) restored += test::read_all(project / chapter(i)) == "old " + std::to_string(i);
  EXPECT_EQ(restored, kFiles);
  EXPECT_EQ(temp_files_below(project), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrane
