// A portable copy's first start with its own web-engine store takes the page's
// local storage (the writer's view preferences) from the store it used before.
#include "services/web_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using kestrane::test::read_all;
using kestrane::test::TempDir;
using kestrane::web_store::carry_over_local_storage;

// The store an earlier run left: a database with its log and index, another
// origin's database, and what is not local storage.
fs::path earlier_store(const TempDir& temp) {
  temp.write_file("old/localstorage/kestrane_localhost_0.localstorage", "database");
  temp.write_file("old/localstorage/kestrane_localhost_0.localstorage-wal", "log");
  temp.write_file("old/localstorage/kestrane_localhost_0.localstorage-shm", "index");
  temp.write_file("old/localstorage/other_0.localstorage", "other database");
  temp.write_file("old/localstorage/notes.txt", "not local storage");
  temp.write_file("old/outside.localstorage", "beside the folder");
  fs::create_symlink(temp.path() / "old/outside.localstorage", temp.path() / "old/localstorage/link_0.localstorage");
  ::mkfifo((temp.path() / "old/localstorage/pipe_0.localstorage").c_str(), 0600);
  return temp.path() / "old";
}

std::vector<std::string> store_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebStoreCarryOver, CopiesTheDatabasesAndTheirLogsIntoANewStore) {
  TempDir temp;
  const fs::path from = earlier_store(temp);
  const fs::path to = temp.path() / "data/web-engine/data";
  const auto before = store_names(from / "localstorage");

  const auto copied = carry_over_local_storage(from, to);

  EXPECT_EQ(copied, (std::vector<std::string>{"kestrane_localhost_0.localstorage", "other_0.localstorage",
                                              "kestrane_localhost_0.localstorage-wal"}));
  EXPECT_EQ(store_names(to / "localstorage"),
            (std::vector<std::string>{"kestrane_localhost_0.localstorage", "kestrane_localhost_0.localstorage-wal",
                                      "other_0.localstorage"}));
  EXPECT_EQ(read_all(to / "localstorage/kestrane_localhost_0.localstorage"), "database");
  EXPECT_EQ(read_all(to / "localstorage/kestrane_localhost_0.localstorage-wal"), "log");
  // The store the copy used before is as it was.
  EXPECT_EQ(store_names(from / "localstorage"), before);
  EXPECT_EQ(read_all(from / "localstorage/kestrane_localhost_0.localstorage"), "database");
}

TEST(WebStoreCarryOver, LeavesAStoreThatIsThereAloneAndMakesNoneForNothing) {
  TempDir temp;
  const fs::path from = earlier_store(temp);
  // The engine has run with the new store: what it keeps there is newer.
  temp.write_file("new/localstorage/kestrane_localhost_0.localstorage", "newer");
  EXPECT_TRUE(carry_over_local_storage(from, temp.path() / "new").empty());
  EXPECT_EQ(read_all(temp.path() / "new/localstorage/kestrane_localhost_0.localstorage"), "newer");
  EXPECT_EQ(store_names(temp.path() / "new/localstorage"),
            std::vector<std::string>{"kestrane_localhost_0.localstorage"});
  // An empty store folder counts as there.
  fs::create_directories(temp.path() / "empty");
  EXPECT_TRUE(carry_over_local_storage(from, temp.path() / "empty").empty());
  EXPECT_TRUE(fs::is_empty(temp.path() / "empty"));

  // Nothing to carry: the engine makes its store itself.
  EXPECT_TRUE(carry_over_local_storage(temp.path() / "missing", temp.path() / "fresh").empty());
  EXPECT_FALSE(fs::exists(temp.path() / "fresh"));
}

TEST(WebStoreCarryOver, FileLargerThanTheLimitFails) {
  TempDir temp;
  const fs::path huge = temp.write_file("old/localstorage/kestrane_localhost_0.localstorage", "");
  fs::resize_file(huge, kestrane::web_store::kLocalStorageFileLimit + 1);
  try {
    carry_over_local_storage(temp.path() / "old", temp.path() / "new");
    FAIL() << "a file over the limit was carried over";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EFBIG);
  }
  EXPECT_FALSE(fs::exists(temp.path() / "new/localstorage/kestrane_localhost_0.localstorage"));
}

}  // namespace
