#include "util/confined_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

namespace kestrane {
namespace {

using Outcome = ConfinedFile::Outcome;

// Not blocking on a pipe that has no writer; no controlling terminal from a
// device. Only regular files are kept, so neither flag matters afterwards.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::atomic<bool> kernel_refuses_openat2{false};

ConfinedFile failed(int error) { return ConfinedFile{Outcome::Failed, {}, error}; }
ConfinedFile outside() { return ConfinedFile{Outcome::Outside, {}, 0}; }

// openat2(2), which glibc does not wrap; -1 with errno set on failure.
int openat2_call(int dir, const std::string& path, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// ENOSYS: an older kernel. EPERM: a seccomp filter that does not know the call.
bool openat2_missing(int error) {
  if (error != ENOSYS && error != EPERM) return false;
  kernel_refuses_openat2 = true;
  return true;
}

ConfinedFile keep_if_regular(UniqueFd file) {
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return ConfinedFile{Outcome::NotRegular, {}, 0};
  return ConfinedFile{Outcome::Opened, std::move(file), 0};
}

// An escape attempt shows as EXDEV (a step out of the folder) or ELOOP (a
// link where none may be).
ConfinedFile from_openat2_error(int error) {
  if (error == EXDEV || error == ELOOP) return outside();
  return failed(error);
}

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::optional<std::string> real_path_of(int fd) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(descriptor_link(fd).c_str(), buffer, sizeof buffer);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Opens `path` without reading anything (O_PATH follows links but opens no
// device or pipe), lets `inside` judge where it really landed, and only then
// opens that same file for reading through its descriptor.
template <typename Inside>
ConfinedFile open_and_verify(const std::string& path, Inside inside) {
  UniqueFd handle(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!handle) return failed(errno);
  const auto real = real_path_of(handle.get());
  if (!real) return failed(errno != 0 ? errno : ENAMETOOLONG);
  if (!inside(*real)) return outside();
  struct stat info {};
  if (::fstat(handle.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return ConfinedFile{Outcome::NotRegular, {}, 0};
  UniqueFd file(::open(descriptor_link(handle.get()).c_str(), kReadFlags));
  if (!file) return failed(errno);
  return keep_if_regular(std::move(file));
}

std::string joined(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  path += relative;
  return path;
}

/// Whether a refusal of openat2 beneath a folder leaves the answer to where
/// the descriptor really lands: the kernel refuses every absolute link, even
/// one that leads back inside, and gives up on a ".." while anything on the
/// system renames (EAGAIN, its request to try again).
bool landing_decides(int error) { return error == EXDEV || error == EAGAIN; }

}  // namespace

std::string descriptor_path(int fd) { return real_path_of(fd).value_or(std::string()); }

ConfinedHandle open_handle_below(std::string_view folder, std::string_view relative, Confinement how) {
  ConfinedHandle result;
  const auto fail = [&result](Outcome outcome, int error) {
    result.outcome = outcome;
    result.error = error;
    return std::move(result);
  };
  if (!relative.empty() && relative.front() == '/') return fail(Outcome::Outside, 0);
  const std::string wanted = relative.empty() ? std::string(".") : std::string(relative);
  const std::string base(folder);
  if (how == Confinement::Kernel && !kernel_refuses_openat2) {
    UniqueFd root(
        openat2_call(AT_FDCWD, base, O_PATH | O_DIRECTORY | O_CLOEXEC, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
    if (!root && !openat2_missing(errno)) {
      const int error = errno;
      return fail(error == EXDEV || error == ELOOP ? Outcome::Outside : Outcome::Failed, error);
    }
    if (root) {
      UniqueFd handle(openat2_call(root.get(), wanted, O_PATH | O_CLOEXEC, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
      if (handle) {
        result.real = descriptor_path(handle.get());
        result.handle = std::move(handle);
        result.outcome = Outcome::Opened;
        return result;
      }
      // Judged by where it lands, as open_below does.
      const int error = errno;
      if (!landing_decides(error)) return fail(error == ELOOP ? Outcome::Outside : Outcome::Failed, error);
    }
  }
  UniqueFd handle(::open(joined(folder, wanted).c_str(), O_PATH | O_CLOEXEC));
  if (!handle) return fail(Outcome::Failed, errno);
  std::string real = descriptor_path(handle.get());
  if (real != base && !is_strictly_below(real, base)) return fail(Outcome::Outside, 0);
  result.real = std::move(real);
  result.handle = std::move(handle);
  result.outcome = Outcome::Opened;
  return result;
}

UniqueFd open_unlinked_below(int folder, std::string_view relative, int flags, Confinement how) {
  const std::string wanted(relative);
  for (std::size_t start = 0; start <= wanted.size();) {
    const std::size_t slash = std::min(wanted.find('/', start), wanted.size());
    const std::string_view part = relative.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") {
      errno = EINVAL;
      return UniqueFd();
    }
    start = slash + 1;
  }
  if (how == Confinement::Kernel && !kernel_refuses_openat2) {
    UniqueFd opened(openat2_call(folder, wanted, flags | O_NOFOLLOW,
                                 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
    // EAGAIN: the kernel saw a rename race and would have the caller retry;
    // the steps below need no retry.
    if (opened || (!openat2_missing(errno) && errno != EAGAIN)) return opened;
  }
  // One component at a time, each opened in the one before without
  // following it: a link anywhere fails the open (ELOOP or ENOTDIR).
  UniqueFd step;
  int at = folder;
  for (std::size_t start = 0;;) {
    const std::size_t slash = wanted.find('/', start);
    const std::string part = wanted.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash == std::string::npos) return UniqueFd(::openat(at, part.c_str(), flags | O_NOFOLLOW));
    UniqueFd next(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return next;
    step = std::move(next);
    at = step.get();
    start = slash + 1;
  }
}

bool is_strictly_below(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

ConfinedFile open_below(std::string_view folder, std::string_view relative, Confinement how) {
  if (relative.empty() || relative.front() == '/') return outside();
  if (how == Confinement::Kernel && !kernel_refuses_openat2) {
    // The folder itself is reached without links, so it is the one the caller
    // resolved and checked, not whatever its name leads to now.
    UniqueFd base(openat2_call(AT_FDCWD, std::string(folder), O_PATH | O_DIRECTORY | O_CLOEXEC,
                               RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
    if (!base && !openat2_missing(errno)) return from_openat2_error(errno);
    if (base) {
      UniqueFd file(
          openat2_call(base.get(), std::string(relative), kReadFlags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS));
      if (file) return keep_if_regular(std::move(file));
      if (!landing_decides(errno)) return from_openat2_error(errno);
    }
  }
  const std::string base(folder);
  return open_and_verify(joined(folder, relative),
                         [&base](const std::string& real) { return is_strictly_below(real, base); });
}

ConfinedFile open_exact(std::string_view path, Confinement how) {
  const std::string wanted(path);
  if (how == Confinement::Kernel && !kernel_refuses_openat2) {
    UniqueFd file(openat2_call(AT_FDCWD, wanted, kReadFlags, RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
    if (file) return keep_if_regular(std::move(file));
    if (!openat2_missing(errno)) return from_openat2_error(errno);
  }
  return open_and_verify(wanted, [&wanted](const std::string& real) { return real == wanted; });
}

}  // namespace kestrane
