// The shared atomic write: temporary name, kept permissions, links replaced,
// failures that leave the target alone, and concurrent saves of one file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "services/files/atomic_write.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using test::read_all;

mode_t lstat_mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesTheTargetKeepingItsModeAndLeavesNoTemporary) {
  test::TempDir dir;
  const fs::path target = dir.write_file("ch1.md", "old");
  ::chmod(target.c_str(), 0600);
  atomic_write(target, "new text");
  EXPECT_EQ(read_all(target), "new text");
  EXPECT_EQ(lstat_mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(dir.path() / "ch1.md.kestrane-tmp"));

  // A new file gets the default mode under the process's mask.
  const mode_t mask = ::umask(022);
  atomic_write(dir.path() / "new.md", "x");
  ::umask(mask);
  EXPECT_EQ(lstat_mode_of(dir.path() / "new.md"), 0644u);
}

TEST(AtomicWrite, KeepsTheOwnerOfAnotherUsersFileWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file for another user";
  test::TempDir dir;
  const fs::path target = dir.write_file("theirs.md", "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  atomic_write(target, "new");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST(AtomicWrite, NeverWritesThroughALink) {
  test::TempDir dir;
  const fs::path real = dir.write_file("real.md", "real");
  // A link at the target is replaced by the file.
  fs::create_symlink(real, dir.path() / "link.md");
  atomic_write(dir.path() / "link.md", "through");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.md"));
  EXPECT_EQ(read_all(dir.path() / "link.md"), "through");
  // A link at the temporary name is no write's: neither followed nor removed.
  fs::create_symlink(real, dir.path() / "other.md.kestrane-tmp");
  EXPECT_THROW(atomic_write(dir.path() / "other.md", "other"), AppError);
  EXPECT_FALSE(fs::exists(dir.path() / "other.md"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "other.md.kestrane-tmp"));
  EXPECT_EQ(read_all(real), "real");
}

TEST(AtomicWrite, FailuresNameTheTemporaryAndLeaveTheTarget) {
  test::TempDir dir;
  // A folder where the temporary file goes makes the write fail.
  const fs::path target = dir.write_file("a.md", "kept");
  fs::create_directory(dir.path() / "a.md.kestrane-tmp");
  try {
    atomic_write(target, "lost");
    FAIL() << "no error";
  } catch (const AppError& error) {
    const std::string temp = (dir.path() / "a.md.kestrane-tmp").string();
    EXPECT_EQ(error.message(), "write " + temp + ": Is a directory (os error 21)");
  }
  EXPECT_EQ(read_all(target), "kept");

  // A folder at the target makes the rename fail.
  fs::create_directory(dir.path() / "d");
  fs::create_directory(dir.path() / "d" / "inner");
  try {
    atomic_write(dir.path() / "d", "x");
    FAIL() << "no error";
  } catch (const AppError& error) {
    const std::string temp = (dir.path() / "d.kestrane-tmp").string();
    EXPECT_EQ(error.message(),
              "rename " + temp + " -> " + (dir.path() / "d").string() + ": Is a directory (os error 21)");
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "d" / "inner"));
}

// Many threads save different complete versions of one file while a reader
// keeps reading it: every read and the final file are one whole version.
// Writer `w` names the file as `spelling(w)` gives it.
void expect_whole_versions(const test::TempDir& dir, const std::function<fs::path(int)>& spelling) {
  const fs::path target = dir.path() / "book.md";
  constexpr int kWriters = 8;
  constexpr int kRounds = 40;
  constexpr std::size_t kSize = 256 * 1024;
  atomic_write(target, std::string(kSize, 'a'));

  auto is_whole_version = [&](const std::string& text) {
    return text.size() == kSize && text.find_first_not_of(text[0]) == std::string::npos;
  };

  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (!done) {
      if (!is_whole_version(read_all(target))) ++bad_reads;
    }
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string version(kSize, static_cast<char>('b' + w));
      for (int round = 0; round < kRounds; ++round) {
        try {
          atomic_write(spelling(w), version);
        } catch (const AppError&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_TRUE(is_whole_version(read_all(target)));
  EXPECT_FALSE(fs::exists(dir.path() / "book.md.kestrane-tmp"));
}

TEST(AtomicWrite, ConcurrentSavesOfOneFileNeverMixVersions) {
  test::TempDir dir;
  expect_whole_versions(dir, [&](int) { return dir.path() / "book.md"; });
}

// The spellings of one file share its temporary file, so they share its lock.
TEST(AtomicWrite, ConcurrentSavesUnderDifferentSpellingsNeverMixVersions) {
  test::TempDir dir;
  const fs::path relative = fs::relative(dir.path() / "book.md");
  const fs::path spellings[] = {dir.path() / "book.md", dir.path() / "." / "book.md",
                                fs::path(dir.path().string() + "//book.md"), relative};
  expect_whole_versions(dir, [&](int w) { return spellings[w % std::size(spellings)]; });
}

}  // namespace
}  // namespace kestrane
