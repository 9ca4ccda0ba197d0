#include "services/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "lib/dispatch/app_error.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kestrane {
namespace {

// One lock per target, alive while some writer holds or waits for it. Two
// saves of one file share the temporary name, so they must not overlap.
class PathLocks {
 public:
  std::shared_ptr<std::mutex> acquire(const std::string& key) {
    std::lock_guard guard(mutex_);
    auto& slot = locks_[key];
    if (!slot.lock) slot.lock = std::make_shared<std::mutex>();
    ++slot.users;
    return slot.lock;
  }

  void release(const std::string& key) {
    std::lock_guard guard(mutex_);
    auto found = locks_.find(key);
    if (found != locks_.end() && --found->second.users == 0) locks_.erase(found);
  }

 private:
  struct Slot {
    std::shared_ptr<std::mutex> lock;
    std::size_t users = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Slot> locks_;
};

PathLocks& path_locks() {
  static PathLocks locks;
  return locks;
}

class PathLockGuard {
 public:
  explicit PathLockGuard(std::string key) : key_(std::move(key)), lock_(path_locks().acquire(key_)) {
    lock_->lock();
  }
  ~PathLockGuard() {
    lock_->unlock();
    path_locks().release(key_);
  }
  PathLockGuard(const PathLockGuard&) = delete;
  PathLockGuard& operator=(const PathLockGuard&) = delete;

 private:
  std::string key_;
  std::shared_ptr<std::mutex> lock_;
};

// Which step failed, with the operating system's error.
struct WriteFailure {
  bool renaming = false;
  int error_number = 0;
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteFailure{false, errno};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Syncs the folder holding `target`, so the rename itself survives a crash.
// Best effort: some file systems refuse to sync a folder.
void sync_parent(const std::filesystem::path& target) {
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

// The lock's key: every spelling of one target ("/p/a.md", "/p/./a.md",
// "/p//a.md", "a.md" run from /p) shares its temporary file, so it shares
// the lock too. Lexical only: links are not resolved.
std::string lock_key(const std::filesystem::path& target) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  return (error ? target : absolute).lexically_normal().native();
}

void write_through_temp(const std::filesystem::path& target, const std::string& temp, std::string_view bytes,
                        std::optional<mode_t> mode) {
  PathLockGuard serialised(lock_key(target));

  // An existing regular file keeps its mode; anything else gets the default.
  struct stat existing {};
  const bool keep_mode = ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  // A temporary file left by an earlier failure goes first, so the new one
  // starts with the default mode, and a link at that name is never written
  // through.
  ::unlink(temp.c_str());
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode.value_or(0666)));
    if (!fd) throw WriteFailure{false, errno};
    if (keep_mode) {
      // Running as root, a file of another user stays theirs.
      if (::geteuid() == 0 && (existing.st_uid != 0 || existing.st_gid != 0) &&
          ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
        throw WriteFailure{false, errno};
      }
    }
    if (mode || keep_mode) {
      if (::fchmod(fd.get(), mode ? *mode : existing.st_mode & 07777) != 0) throw WriteFailure{false, errno};
    }
    write_all(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) throw WriteFailure{false, errno};
    if (::close(fd.release()) != 0) throw WriteFailure{false, errno};
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) throw WriteFailure{true, errno};
  sync_parent(target);
}

}  // namespace

void atomic_write(const std::filesystem::path& target, std::string_view bytes) {
  const std::string target_text = target.string();
  const std::string temp = target_text + ".kestrane-tmp";
  try {
    write_through_temp(target, temp, bytes, std::nullopt);
  } catch (const WriteFailure& failure) {
    if (failure.renaming) {
      throw AppError::other("rename " + temp + " -> " + target_text + ": " + os_error_text(failure.error_number));
    }
    throw AppError::other("write " + temp + ": " + os_error_text(failure.error_number));
  }
}

void atomic_write_file(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  try {
    write_through_temp(target, target.string() + ".kestrane-tmp", bytes, mode);
  } catch (const WriteFailure& failure) {
    throw std::system_error(failure.error_number, std::generic_category());
  }
}

void atomic_write_io(const std::filesystem::path& target, std::string_view bytes) {
  try {
    atomic_write_file(target, bytes);
  } catch (const std::system_error& failure) {
    throw AppError::io_errno(failure.code().value());
  }
}

}  // namespace kestrane
