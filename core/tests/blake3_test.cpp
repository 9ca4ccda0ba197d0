// BLAKE3 from the reference C sources, checked against Debian's b3sum on
// inputs around the chunk and block sizes where the tree hashing branches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "services/watch/file_digest.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane {
namespace {

// Bytes that repeat only after 251, so no two chunks are alike.
std::string pattern_bytes(std::size_t size) {
  // Each byte is its index modulo 251, so values run 0 to 250 and then start over.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string b3sum_of(const std::filesystem::path& file) {
  // --no-names makes b3sum print only the hex digest; a failed run is reported, and whatever it
  // printed is still returned, so the comparison fails as well.
  const test::ChildResult result = test::run_child({"b3sum", "--no-names", file.string()});
  EXPECT_EQ(result.exit_code, 0) << "b3sum is part of scripts/setup: " << result.err;
  std::string digest = result.out;
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
  return digest;
}

TEST(Blake3, DigestsMatchB3sumAcrossChunkBoundaries) {
  const test::TempDir dir;
  // Sizes sit on and beside the 64-byte block and 1024-byte chunk boundaries, plus the empty input
  // and sizes spanning many chunks.
  for (const std::size_t size : {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048, 2049, 8192, 65'537, 1'000'000}) {
    const std::string bytes = pattern_bytes(size);
    const auto file = dir.write_file("input-" + std::to_string(size), bytes);
    const std::string expected = b3sum_of(file);
    EXPECT_EQ(to_hex(blake3_digest(bytes)), expected) << size << " bytes";
    EXPECT_EQ(to_hex(hash_file_contents(file)), expected) << size << " bytes, read from the file";
  }
}

TEST(Blake3, PiecesHashAsTheWhole) {
  const std::string bytes = pattern_bytes(5000);
  Blake3Hasher hasher;
  // Pieces of 777 bytes split blocks and chunks unevenly; the seventh piece starts at 4662 and
  // substr cuts it to the remaining 338 bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 777) hasher.update(std::string_view(bytes).substr(at, 777));
  EXPECT_EQ(hasher.digest(), blake3_digest(bytes));
}

TEST(Blake3, UnreadableFileIsAnIoError) {
  const test::TempDir dir;
  // A file that cannot be opened or read surfaces as "IO error: " followed by the system message.
  EXPECT_EQ(test::error_of([&] { hash_file_contents(dir.path() / "missing"); }),
            "IO error: No such file or directory (os error 2)");
  EXPECT_EQ(test::error_of([&] { hash_file_contents(dir.path()); }), "IO error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace kestrane
