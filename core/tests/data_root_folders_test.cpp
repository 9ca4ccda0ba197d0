// The folders the program makes in the data root are the writer's alone,
// whichever feature makes the root first.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/settings_file.hpp"
#include "commands/template.hpp"
#include "services/plugins/plugin_files.hpp"
#include "services/snapshots/snapshots.hpp"
#include "services/sync/sync_engine.hpp"
#include "services/stats/writing_stats.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Returns only the permission bits (07777 keeps setuid, setgid and sticky too). It returns 0 when
// stat fails, so a folder that was never made shows up as 0 rather than 0700.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets the umask to 022 for the test's lifetime and restores the previous one on destruction.
// Under 022 a plain directory creation gives 0755, so seeing 0700 shows the feature set the mode
// itself.
struct Umask {
  mode_t previous = ::umask(022);
  ~Umask() { ::umask(previous); }
};

TEST(DataRootFolders, AreMadePrivateByEveryFeatureThatMakesThem) {
  // Named, so it lives for the whole loop. A temporary would restore the umask at once.
  const Umask umask;
  struct Case {
    const char* feature;
    const char* folder;
    std::function<void(const fs::path& root, const std::string& project)> make;
  };
  // Each case names a feature, the folder it should make under the root, and a call that makes it.
  // Two cases expect the same "plugins" folder from different calls.
  const std::vector<Case> cases = {
      {"snapshot", "snapshots",
       [](const fs::path& root, const std::string& project) {
         snapshots::create_snapshot(root, project, "s", 1000, {});
       }},
      {"sync settings", "sync",
       [](const fs::path& root, const std::string& project) {
         sync::save_sync_config(root, project, {true, "https://dav.example", "ana", "secret", 5});
       }},
      {"writing statistics", "stats",
       [](const fs::path& root, const std::string& project) {
         writing_stats::record_writing_stats(root, project, 10, 1, 1000);
       }},
      {"plug-in settings", "plugins",
       [](const fs::path& root, const std::string&) {
         plugin_files::write_plugin_enabled(root, "a", true);
         plugin_files::install_builtin_plugins(root, root / "no-resources");
       }},
      {"plug-ins folder", "plugins",
       [](const fs::path& root, const std::string&) { plugin_files::make_plugins_dir(root); }},
      {"template saved from a project", "templates",
       [](const fs::path& root, const std::string& project) {
         // The project needs its ".kestrane" folder before it can be saved as a template.
         fs::create_directories(fs::path(project) / ".kestrane");
         commands::save_project_as_template_in(root / "templates", project, "Saga", {});
       }},
      {"settings", ".", [](const fs::path& root, const std::string&) { settings::save_global_settings(root, {}); }},
  };
  for (const Case& c : cases) {
    // A fresh temporary folder per case means the root does not exist yet, so the feature under
    // test is the one that creates it.
    const test::TempDir dir;
    const fs::path project = dir.path() / "novel";
    fs::create_directories(project);
    const fs::path root = dir.path() / "home" / ".kestrane";
    // Only the root's parent is made here. It gets 0755 from the umask, and the last check shows
    // the feature leaves it unchanged.
    fs::create_directories(root.parent_path());
    c.make(root, project.string());
    EXPECT_EQ(mode_of(root), 0700u) << c.feature;
    EXPECT_EQ(mode_of(root / c.folder), 0700u) << c.feature;
    EXPECT_EQ(mode_of(root.parent_path()), 0755u) << c.feature << ": a folder that was there is left as it was";
  }
}

}  // namespace
}  // namespace kestrane
