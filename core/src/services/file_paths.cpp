#include "services/file_paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace kestrane {

namespace {

// The names in the open folder `folder`, read before any is removed.
std::vector<std::string> names_in(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) throw AppError::io_errno(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), &::closedir);
  if (!dir) {
    const int error = errno;
    ::close(listed);
    throw AppError::io_errno(error);
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) throw AppError::io_errno(errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

// Removes `name` inside the folder open as `at`. A folder is opened without
// following a link, so a link put in its place is removed as a link. A name
// gone meanwhile counts as removed, except for the item asked for.
void remove_at(int at, const std::string& name, bool top) {
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT && !top) return;
    throw AppError::io_errno(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    UniqueFd folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
      for (const std::string& inner : names_in(folder.get())) remove_at(folder.get(), inner, false);
      folder.reset();
      if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) == 0 || (errno == ENOENT && !top)) return;
      throw AppError::io_errno(errno);
    }
    // Swapped for something that is not a folder: removed below as it is.
    if (errno != ENOTDIR && errno != ELOOP && !(errno == ENOENT && !top)) throw AppError::io_errno(errno);
    if (errno == ENOENT) return;
  }
  if (::unlinkat(at, name.c_str(), 0) == 0 || (errno == ENOENT && !top)) return;
  throw AppError::io_errno(errno);
}

}  // namespace

void remove_entry(const std::filesystem::path& parent, const std::string& name) {
  UniqueFd folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw AppError::io_errno(errno);
  remove_at(folder.get(), name, true);
}

PathEnds path_ends(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  while (!trimmed.empty() && trimmed != trimmed.root_path() &&
         (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  if (trimmed.empty() || trimmed == trimmed.root_path()) return {};
  return {trimmed.parent_path(), trimmed.filename().string()};
}

bool exists_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_folder_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool starts_with_components(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // a trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw AppError::io_errno(errno);
  if (::rename(from.c_str(), to.c_str()) != 0) throw AppError::io_errno(errno);
  return true;
}

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

}  // namespace kestrane
