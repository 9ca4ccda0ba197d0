/*
 * Creates a private temporary folder with mkdtemp, keeps its canonical path, and removes the whole
 * tree when the object goes; write_file and write_script build every file they write on that path.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrane::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  // mkdtemp replaces the six trailing X's in place, so the pattern has to live in a writable
  // string.
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  // A failed removal is swallowed, so the destructor never throws.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write_file(std::string_view relative, std::string_view content) const {
  if (fs::path(relative).is_absolute()) {
    throw std::invalid_argument("write_file wants a path inside the folder: " + std::string(relative));
  }
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // The stream is checked after close, so a write that fails only on flush is also reported.
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::string write_script(const TempDir& dir, std::string_view name, std::string_view body) {
  // The shebang line makes /bin/sh run the script, and mode 0755 lets it be executed directly.
  const fs::path path = dir.write_file(name, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
  return path.string();
}

}  // namespace kestrane::test
