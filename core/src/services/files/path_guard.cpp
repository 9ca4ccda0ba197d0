/*
 * Checks the paths and new names the page sends before any file command uses them: a NUL byte,
 * ".." components, absolute paths under a few system folders, temporary-file endings and over-long
 * names are refused with AppError. Paths are split on "/" without touching the file system, so
 * these checks hold the text only.
 */
#include "services/files/path_guard.hpp"

#include <array>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "services/files/atomic_write.hpp"

namespace kestrane {
namespace {

// The components of a "/"-separated path, without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `<=` takes the piece after the last "/" too, and the whole path when it has none; "a//./b"
  // gives {"a", "b"}, and "" gives none.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    // When no "/" is left, `end` is the size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return parts;
}

// Each is one component below the root, so a match of the first component decides.
constexpr std::array<std::string_view, 5> kSystemFolders{"etc", "System", "usr", "bin", "sbin"};

}  // namespace

void check_name_length(std::string_view name) {
  if (name.size() > kNameLimit) {
    throw AppError::invalid_input("File name is too long: " + std::to_string(name.size()) + " bytes, the limit is " +
                                  std::to_string(kNameLimit) + " bytes");
  }
}

std::string validate_path(std::string_view path) {
  // Refused before anything else: a NUL would cut the path short wherever it is handed on as a C
  // string.
  if (path.find('\0') != std::string_view::npos) throw AppError::path_not_allowed(std::string(path));
  const std::vector<std::string_view> parts = components(path);
  for (std::string_view part : parts) {
    if (part == "..") throw AppError::path_not_allowed("Path traversal not allowed: " + std::string(path));
  }
  // Only an absolute path is matched, and only on its first component, after empty and "." ones
  // are dropped: "/./usr/x" is refused as "/usr/x" is, while "usr/x" and "/home/usr" pass.
  if (path.starts_with('/') && !parts.empty()) {
    for (std::string_view folder : kSystemFolders) {
      if (parts.front() == folder) throw AppError::path_not_allowed(std::string(path));
    }
  }
  // The length limit is checked last, so a path that is both traversing and too long reports the
  // traversal.
  for (std::string_view part : parts) check_name_length(part);
  return std::string(path);
}

std::string validate_file_name(std::string_view name) {
  // ".." is refused anywhere in the name, not only as the whole name: "a..b" is refused too.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    throw AppError::invalid_input("Invalid filename: " + std::string(name));
  }
  if (name.empty()) throw AppError::invalid_input("Filename cannot be empty");
  // The program's own temporary files end so; it never names a writer's file alike.
  if (is_temp_name(name)) {
    throw AppError::invalid_input("Names ending in " + std::string(kTempSuffix) +
                                  " are kept for the program's temporary files: " + std::string(name));
  }
  check_name_length(name);
  return std::string(name);
}

}  // namespace kestrane
