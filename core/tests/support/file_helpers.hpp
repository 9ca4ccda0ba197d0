#pragma once

// Small helpers shared by the file-command tests.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "lib/dispatch/app_error.hpp"

namespace kestrane::test {

/// The whole content of a file, as bytes; empty when it cannot be read.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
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
