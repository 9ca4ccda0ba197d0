// The memory file a large reply reaches the web process in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/sealed_file.hpp"

namespace {

using kestrane::shell::sealed_memory_file;

std::string read_whole(int fd) {
  std::string text;
  char buffer[65536];
  off_t at = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(SealedMemoryFile, HoldsTheTextExactlyAndNobodyCanChangeIt) {
  // Multibyte text, a nul and a size that is no multiple of a page.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "灯塔 😀 \"x\"\n";
  text.push_back('\0');
  text += "end";
  const auto file = sealed_memory_file("test-reply", text);
  ASSERT_TRUE(file);
  struct stat status {};
  ASSERT_EQ(fstat(file.get(), &status), 0);
  EXPECT_EQ(static_cast<std::size_t>(status.st_size), text.size());
  EXPECT_EQ(read_whole(file.get()), text);
  EXPECT_NE(fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);

  const int seals = fcntl(file.get(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  // Through the descriptor itself, and through a fresh opening of the file.
  EXPECT_EQ(pwrite(file.get(), "X", 1, 0), -1);
  EXPECT_EQ(ftruncate(file.get(), 1), -1);
  EXPECT_EQ(ftruncate(file.get(), static_cast<off_t>(text.size()) + 1), -1);
  EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, 0), -1);
  const std::string again = "/proc/self/fd/" + std::to_string(file.get());
  const int writable = open(again.c_str(), O_WRONLY | O_CLOEXEC);
  if (writable >= 0) {
    EXPECT_EQ(write(writable, "X", 1), -1);
    close(writable);
  }
  EXPECT_EQ(read_whole(file.get()), text);
}

TEST(SealedMemoryFile, AnEmptyTextMakesAnEmptyFile) {
  const auto file = sealed_memory_file("test-reply", "");
  ASSERT_TRUE(file);
  EXPECT_EQ(read_whole(file.get()), "");
}

}  // namespace
