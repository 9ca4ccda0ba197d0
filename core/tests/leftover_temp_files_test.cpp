// The program's own temporary files ("<name>.kestrane-tmp") that a killed
// restore or save leaves: the tree never lists them, and they are removed
// once no running instance is writing them, never while one is.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/file_ops.hpp"
#include "services/project_files.hpp"
#include "services/read_scope.hpp"
#include "services/snapshots.hpp"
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
  for (const models::FileEntry& entry : commands::list_directory(folder.string(), true, scope)) {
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

// A child of this test that runs `work` and stops for good where `work`
// calls its `stop_here`, once it has told the parent so.
class StoppedChild {
 public:
  template <class Work>
  explicit StoppedChild(Work&& work) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      const int tell = ends[1];
      try {
        work([tell] {
          const char ready = 'r';
          (void)!::write(tell, &ready, 1);
          for (;;) ::pause();
        });
      } catch (...) {
      }
      ::_exit(1);  // `work` ended without stopping
    }
    ::close(ends[1]);
    char ready = 0;
    stopped_ = ::read(ends[0], &ready, 1) == 1;
    ::close(ends[0]);
  }
  ~StoppedChild() { kill(); }

  bool stopped() const { return stopped_; }
  /// kill -9, as a crash ends a program.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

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

}  // namespace
}  // namespace kestrane
