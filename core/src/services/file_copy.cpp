/*
 * Copies folder trees and single files, following symbolic links. Walk keeps two lists of
 * device-and-inode identities: path_ holds the folders currently being descended, so meeting one
 * of them again through a link fails with ELOOP, and skipped_ holds the skip folders plus every
 * destination folder made, which entry passes over. Anything that is not a folder goes to
 * copy_file, which refuses all but regular files. The first failure is thrown as filesystem_error
 * and ends the copy.
 */
#include "services/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <system_error>
#include <utility>

#include "util/unique_fd.hpp"

namespace kestrane::file_copy {
namespace fs = std::filesystem;
namespace {

// Two paths name the same thing when device and inode match, whatever their spelling or the links
// between them.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// Always throws, tagging the system's error number with the path that caused it.
[[noreturn]] void fail(int error_number, const fs::path& path) {
  throw fs::filesystem_error("copy", path, std::error_code(error_number, std::generic_category()));
}

// The identity of what `path` leads to, links followed; none when nothing is there.
std::optional<std::pair<Identity, bool>> identify(const fs::path& path) {
  // stat follows links, so the second member is true when the link's target is a folder.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{Identity{info.st_dev, info.st_ino}, S_ISDIR(info.st_mode)};
}

class Walk {
 public:
  // Skip folders absent at construction are dropped and never compared.
  explicit Walk(const CopyOptions& options) {
    for (const fs::path& folder : options.skip) {
      if (auto found = identify(folder)) skipped_.push_back(found->first);
    }
  }

  void folder(const fs::path& source, const fs::path& destination) {
    const auto found = identify(source);
    if (!found) fail(errno, source);
    if (!found->second) fail(ENOTDIR, source);
    // The folder is already on the current descent, so copying it again would never end.
    if (std::find(path_.begin(), path_.end(), found->first) != path_.end()) fail(ELOOP, source);
    std::error_code error;
    // Succeeds when the destination already exists, so a copy can merge into an existing folder.
    fs::create_directories(destination, error);
    if (error) throw fs::filesystem_error("create folder", destination, error);
    // A destination inside the source would otherwise be copied into itself.
    if (const auto made = identify(destination)) skipped_.push_back(made->first);
    path_.push_back(found->first);
    fs::directory_iterator it(source, error);
    if (error) throw fs::filesystem_error("list folder", source, error);
    // Increment reports through `error`; the loop stops and the same error is thrown below.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (error) break;
      entry(it->path(), destination / it->path().filename());
    }
    if (error) throw fs::filesystem_error("list folder", source, error);
    path_.pop_back();
  }

  void entry(const fs::path& source, const fs::path& destination) {
    const auto found = identify(source);
    // A path that cannot be identified, such as a dangling link, falls to copy_file and fails when
    // it is opened.
    if (found && found->second) {
      if (std::find(skipped_.begin(), skipped_.end(), found->first) != skipped_.end()) return;
      folder(source, destination);
    } else {
      file_copy::copy_file(source, destination);
    }
  }

 private:
  std::vector<Identity> path_;
  std::vector<Identity> skipped_;
};

}  // namespace

void copy_dir_recursive(const fs::path& source, const fs::path& destination, const CopyOptions& options) {
  Walk(options).folder(source, destination);
}

void copy_entry(const fs::path& source, const fs::path& destination, const CopyOptions& options) {
  Walk(options).entry(source, destination);
}

void copy_file(const fs::path& source, const fs::path& destination) {
  // Opened without blocking, so a named pipe is refused rather than waited on.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) fail(errno, source);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) fail(errno, source);
  if (S_ISDIR(info.st_mode)) fail(EISDIR, source);
  if (!S_ISREG(info.st_mode)) fail(EINVAL, source);
  const int flags = ::fcntl(in.get(), F_GETFL);
  // Blocking is restored once the file is known to be regular, so reads wait normally.
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
  // The mode here applies only to a newly created file and may be narrowed by umask; the fchmod at
  // the end sets the exact bits either way.
  UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777));
  if (!out) fail(errno, destination);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno, source);
    }
    if (got == 0) break;
    // Write can accept fewer bytes than asked, so the rest of the block is written until all of it
    // is done.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail(errno, destination);
      }
      done += put;
    }
  }
  if (::fchmod(out.get(), info.st_mode & 07777) != 0) fail(errno, destination);
}

}  // namespace kestrane::file_copy
