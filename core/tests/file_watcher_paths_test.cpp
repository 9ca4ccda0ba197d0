// The watcher's path keys and folder joins.

#include <gtest/gtest.h>

#include <string>

#include "services/watch/file_watcher_paths.hpp"
#include "support/temp_dir.hpp"

namespace kestrane::file_watcher {
namespace {

// Checks, with a table of paths and with entries on a real temporary folder, how the watcher keys
// a path, joins a child name to a folder, and tells an atomic-write temporary from a real entry.
TEST(WatchKey, ComparesPathsComponentByComponent) {
  // Repeated slashes, a trailing slash and inner "." components are dropped, but a leading "./"
  // and any ".." stay: "a/./b/" keys as "a/b" while "a/../b" is unchanged.
  const struct {
    std::string path;
    std::string key;
  } cases[] = {
      {"/p/a.md", "/p/a.md"},
      {"/p//a.md", "/p/a.md"},
      {"/p/a.md/", "/p/a.md"},
      {"/p/./a.md", "/p/a.md"},
      {"//p///a.md//", "/p/a.md"},
      {"/./p", "/p"},
      {"./a.md", "./a.md"},
      {"a/./b/", "a/b"},
      {"a/../b", "a/../b"},
      {"/", "/"},
      {"", ""},
      {".", "."},
  };
  // The input path goes into each failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(watch_key(c.path), c.key) << c.path;
}

TEST(WatchPaths, JoinsWithOneSeparatorAndSpotsTemporaryFiles) {
  EXPECT_EQ(join_child("/p", "a.md"), "/p/a.md");
  EXPECT_EQ(join_child("/p/", "a.md"), "/p/a.md");
  EXPECT_EQ(join_child("rel", "a.md"), "rel/a.md");

  // Only the last component's ending counts, after a trailing slash is dropped; the suffix inside
  // a name or on a parent folder is no match.
  EXPECT_TRUE(is_atomic_write_temp("/p/a.md.kestrane-tmp"));
  EXPECT_TRUE(is_atomic_write_temp("a.md.kestrane-tmp/"));
  EXPECT_FALSE(is_atomic_write_temp("/p/a.kestrane-tmp.md"));
  EXPECT_FALSE(is_atomic_write_temp("/p/x.kestrane-tmp/a.md"));
}

TEST(WatchPaths, TheWritersOwnEntriesOfTheTemporaryNameAreReported) {
  const test::TempDir dir;
  const std::string file = dir.write_file("a.md.kestrane-tmp", "the writer's").string();
  const std::string folder = dir.write_file("notes.kestrane-tmp/ch.md", "").parent_path().string();
  // A file or folder that exists under the temporary name is not taken for a temporary; only a
  // name gone from disk is.
  EXPECT_FALSE(is_atomic_write_temp(file));
  EXPECT_FALSE(is_atomic_write_temp(folder));
  EXPECT_FALSE(is_atomic_write_temp(folder + "/"));
  EXPECT_TRUE(is_atomic_write_temp((dir.path() / "gone.md.kestrane-tmp").string())) << "renamed into place";
}

}  // namespace
}  // namespace kestrane::file_watcher
