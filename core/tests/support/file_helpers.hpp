#pragma once

// Small helpers shared by the file-command tests.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

#include "lib/dispatch/app_error.hpp"

namespace kestrane::test {

/// The whole content of a file, as bytes; empty when it cannot be read (also
/// when it fails part-way, as a process's /proc file does once it ended).
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(in), {}};
  } catch (const std::exception&) {
    return {};
  }
}

/// Writes `text` to `path`, making its folders first.
inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/// Everything the descriptor holds, read from its start (pread: the
/// descriptor's offset stays where it was).
inline std::string read_all_at(int fd) {
  std::string content;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

/// The message of the AppError that `call` throws, or "(no error)".
inline std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AppError& error) {
    return error.message();
  }
  return "(no error)";
}

}  // namespace kestrane::test
