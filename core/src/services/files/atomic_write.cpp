#include "services/files/atomic_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lib/dispatch/app_error.hpp"
#include "util/blake3_digest.hpp"
#include "util/confined_open.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"
#include "util/unique_fd.hpp"
#include "util/write_all.hpp"

namespace kestrane {
namespace {

// The temporary file a write of `name` goes through: "<name>.kestrane-tmp",
// or, for a name too long to take the suffix within the system's 255 bytes,
// the name cut short (at a character's start) with a digest of the whole.
std::string temp_name(const std::string& name) {
  constexpr std::string_view suffix = ".kestrane-tmp";
  constexpr std::size_t kNameMax = 255;
  if (name.size() + suffix.size() <= kNameMax) return name + std::string(suffix);
  const std::string digest = to_hex(blake3_digest(name)).substr(0, 16);
  std::size_t cut = kNameMax - suffix.size() - digest.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "~" + digest + std::string(suffix);
}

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

  /// The lock of `key` when nobody holds it, taken; nothing otherwise.
  std::shared_ptr<std::mutex> try_acquire(const std::string& key) {
    std::lock_guard guard(mutex_);
    auto& slot = locks_[key];
    if (!slot.lock) slot.lock = std::make_shared<std::mutex>();
    if (!slot.lock->try_lock()) {
      if (slot.users == 0) locks_.erase(key);
      return nullptr;
    }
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
  static auto* const locks = new PathLocks();  // never destroyed: workers may outlive main
  return *locks;
}

class PathLockGuard {
 public:
  explicit PathLockGuard(std::string key) : key_(std::move(key)), lock_(path_locks().acquire(key_)) { lock_->lock(); }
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

void write_or_fail(int fd, std::string_view bytes) {
  if (const int error = write_all(fd, bytes)) throw WriteFailure{false, error};
}

// The lock's key: the folder's real path and the entry's name, so every
// spelling of one target ("/p/a.md", "/p/./a.md", a link to /p) shares its
// temporary file and its lock. Lexical when the folder's path is unknown.
std::string lock_key(int folder, const std::string& name) {
  std::string real = descriptor_path(folder);
  if (real.empty()) return "fd:" + std::to_string(folder) + "/" + name;
  if (!real.ends_with('/')) real += '/';
  return real + name;
}

// Puts the temporary file at `name`: over whatever is there, or only where
// nothing is. Some file systems know no "no replace" rename; a hard link
// refuses a taken name just as well there.
int rename_into_place(int folder, const std::string& temp, const std::string& name, bool create_only) {
  if (!create_only) return ::renameat(folder, temp.c_str(), folder, name.c_str());
  if (::renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0) return -1;
  ::unlinkat(folder, temp.c_str(), 0);
  return 0;
}

// How long a write waits for another running instance's write of the same
// file (which holds its temporary file) to end before it gives up.
constexpr auto kTempWait = std::chrono::seconds(30);

// Whether `fd` is the entry `name` of `folder` (not one that took its place).
bool is_entry(int folder, const std::string& name, int fd) {
  struct stat at {};
  struct stat held {};
  return ::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
         at.st_dev == held.st_dev && at.st_ino == held.st_ino;
}

// The mark a write puts on its temporary file, and takes off the file once
// it has taken the target's place: a file the writer named, whatever its
// name, never bears it, so the program's own temporary files are told apart
// by more than the suffix of their names. A file system that keeps no such
// marks leaves the file unmarked, and it is then never taken for the
// program's own by a listing or walk; only the write of its own target takes
// such a file over once nobody holds it, as a crash's.
constexpr const char* kTempMark = "user.kestrane.temporary";
constexpr std::string_view kTempMarkValue = "atomic write";

void put_mark(int fd) { ::fsetxattr(fd, kTempMark, kTempMarkValue.data(), kTempMarkValue.size(), 0); }

void take_mark_off(int fd) { ::fremovexattr(fd, kTempMark); }

bool marked(int fd) {
  char value[kTempMarkValue.size()];
  const ssize_t size = ::fgetxattr(fd, kTempMark, value, sizeof value);
  return size == static_cast<ssize_t>(sizeof value) && std::string_view(value, sizeof value) == kTempMarkValue;
}

// Whether the file system holding `fd` keeps no marks at all (FAT, exFAT,
// many network shares): no write's file there bears one.
bool marks_unkept(int fd) {
  char value[kTempMarkValue.size()];
  return ::fgetxattr(fd, kTempMark, value, sizeof value) < 0 && errno == ENOTSUP;
}

// Whether the entry `name` of `folder` bears the mark, read by its path
// through the folder's descriptor: no descriptor is needed, so it answers
// at any descriptor limit. Nothing when that path cannot be used (no /proc).
std::optional<bool> marked_at(int folder, const std::string& name) {
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  char value[kTempMarkValue.size()];
  const ssize_t size = ::lgetxattr(path.c_str(), kTempMark, value, sizeof value);
  if (size >= 0) {
    return size == static_cast<ssize_t>(sizeof value) && std::string_view(value, sizeof value) == kTempMarkValue;
  }
  if (errno == ENODATA || errno == ERANGE || errno == ENOTSUP) return false;
  return std::nullopt;
}

enum class TempState {
  gone,
  removed,
  in_use,    // a running write holds it (or another program locked it)
  not_ours,  // no write's: the writer's own file, left as it is
  unmarked,  // nobody holds it, on a file system that keeps no marks: whose it is is not known
  no_locks,  // a write's, on a file system that keeps no locks: whether it is running is not known
  unknown    // it cannot be opened here: whose it is and whether a write holds it are not known
};

struct TempLook {
  TempState state;
  int error_number = 0;  // why it could not be opened, for unknown
};

// Removes the temporary file `temp` of `folder` when it is provably a write's
// own and no running write holds it: every write marks its temporary file
// and holds it locked (flock) from its creation until it is renamed into
// place or removed, and the lock ends with the process that held it, so a
// marked file nobody holds was left by a write that ended without finishing
// (a crash, kill -9). With `take_empty` (the write of its own target) an
// empty unmarked file that nobody holds goes too: it is what a write made at
// that name and killed before it could mark it left (an earlier version's,
// or one where files cannot be made without a name), and it holds nothing of
// the writer's. Throws WriteFailure when it cannot be removed; anything
// else (unmarked, locked, not a regular file, not to be opened) stays.
TempLook remove_if_abandoned(int folder, const std::string& temp, bool take_empty = false) {
  struct stat info {};
  if (::fstatat(folder, temp.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? TempLook{TempState::gone} : TempLook{TempState::unknown, errno};
  }
  if (!S_ISREG(info.st_mode)) return {TempState::not_ours};  // never opened: a device or pipe is not a write's
  UniqueFd fd(::openat(folder, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? TempLook{TempState::gone} : TempLook{TempState::unknown, errno};
  if (::fstat(fd.get(), &info) != 0) return {TempState::unknown, errno};
  if (!S_ISREG(info.st_mode)) return {TempState::not_ours};
  // Locked first: a write locks its new file before it marks it.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return {TempState::in_use};
    if (marks_unkept(fd.get())) return {TempState::unmarked};
    return {marked(fd.get()) ? TempState::no_locks : TempState::not_ours};
  }
  if (!marked(fd.get())) {
    if (marks_unkept(fd.get())) return {TempState::unmarked};
    if (!take_empty || ::fstat(fd.get(), &info) != 0 || info.st_size != 0 || info.st_nlink != 1)
      return {TempState::not_ours};
  }
  // Another write may have put its own file at the name meanwhile.
  if (!is_entry(folder, temp, fd.get())) return {TempState::gone};
  if (::unlinkat(folder, temp.c_str(), 0) != 0 && errno != ENOENT) throw WriteFailure{false, errno};
  return {TempState::removed};
}

// A new file without a name in `folder` (O_TMPFILE), already locked and
// marked as a write's own: a write killed before it has a name leaves
// nothing, and once it has one it is a write's own that nobody holds. Nothing
// where the file system (or the kernel) makes no file without a name.
UniqueFd create_unnamed(int folder, mode_t mode) {
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {};
    throw WriteFailure{false, errno};
  }
  // Nobody else can reach it to hold it; a file system without locks leaves
  // it unlocked, as a file made at its name is there.
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  put_mark(fd.get());
  return fd;
}

// Gives the file without a name open as `fd` the name `temp` in `folder`:
// 0, or -1 with errno (EEXIST when the name is taken). Through /proc, or by
// the descriptor itself where /proc is missing and the process may.
int name_unnamed(int fd, int folder, const std::string& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::linkat(fd, "", folder, temp.c_str(), AT_EMPTY_PATH);
}

// Creates the temporary file `temp` of `folder`, new, locked for as long as
// the descriptor lives, and marked as a write's: made without a name, locked
// and marked, then named, where the file system allows, else made at its
// name and locked and marked a moment later. One left by a write that ended
// without finishing goes first; one a running write (of another instance)
// holds is waited for. Anything else at the name (the writer's own file,
// link or folder) is left as it is, and the write fails.
UniqueFd create_temp(int folder, const std::string& temp, mode_t mode) {
  const auto deadline = std::chrono::steady_clock::now() + kTempWait;
  bool looked_again = false;
  UniqueFd unnamed = create_unnamed(folder, mode);
  for (;;) {
    if (unnamed) {
      if (name_unnamed(unnamed.get(), folder, temp) == 0) return unnamed;
      if (errno == ENOENT || errno == EPERM) {
        // It cannot be named from its descriptor here (no /proc): made at
        // its name instead, which fails alike should the folder be gone.
        unnamed.reset();
        continue;
      }
      if (errno != EEXIST) throw WriteFailure{false, errno};
    } else {
      UniqueFd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (fd) {
        // Locked at once, unless a cleaner holds it for the moment it takes
        // to see that it bears no mark yet.
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
          if (errno != EWOULDBLOCK) {
            put_mark(fd.get());
            return fd;  // a file system without locks: written unlocked, as before
          }
          if (std::chrono::steady_clock::now() > deadline) {
            if (is_entry(folder, temp, fd.get())) ::unlinkat(folder, temp.c_str(), 0);
            throw WriteFailure{false, EBUSY};
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (is_entry(folder, temp, fd.get())) {
          put_mark(fd.get());
          return fd;
        }
        // Removed between its creation and the lock: made again.
        continue;
      }
      if (errno != EEXIST) throw WriteFailure{false, errno};
    }
    // The name is taken.
    struct stat info {};
    if (::fstatat(folder, temp.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) throw WriteFailure{false, errno};
      continue;
    }
    if (S_ISDIR(info.st_mode)) throw WriteFailure{false, EISDIR};
    const TempLook look = remove_if_abandoned(folder, temp, true);
    switch (look.state) {
      case TempState::gone:
      case TempState::removed:
        continue;
      case TempState::in_use:
        break;
      case TempState::no_locks:
      case TempState::unmarked:
        // Where locks tell nothing, a write's file is taken over as it
        // always was; so is the file a write killed half way left where
        // no file bears a mark (the name is one the writer cannot give).
        if (::unlinkat(folder, temp.c_str(), 0) != 0 && errno != ENOENT) throw WriteFailure{false, errno};
        continue;
      case TempState::not_ours:
        // Looked at once more: another instance's write that made its file
        // at its name (where none is made without one) marks it a moment
        // later.
        if (looked_again) throw WriteFailure{false, EEXIST};
        looked_again = true;
        break;
      case TempState::unknown:
        throw WriteFailure{false, look.error_number};
    }
    if (std::chrono::steady_clock::now() > deadline) throw WriteFailure{false, EBUSY};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes `bytes` to `temp` beside `name`, not yet synced: whatever was at
// `temp` goes first, so the new file starts with the default mode and a link
// there is never written through. An existing regular file's mode (and, for
// root, its owner) carries over. Nothing is left at `temp` when it fails.
UniqueFd write_temp(int folder, const std::string& name, const std::string& temp,
                    const std::function<void(int fd)>& fill, const AtomicWriteOptions& options) {
  // An existing regular file keeps its mode; anything else gets the default.
  struct stat existing {};
  const bool keep_mode =
      ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode);
  UniqueFd fd = create_temp(folder, temp, options.mode.value_or(0666));
  try {
    if (keep_mode) {
      // Running as root, a file of another user stays theirs.
      if (::geteuid() == 0 && (existing.st_uid != 0 || existing.st_gid != 0) &&
          ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
        throw WriteFailure{false, errno};
      }
    }
    if (options.mode || keep_mode) {
      if (::fchmod(fd.get(), options.mode ? *options.mode : existing.st_mode & 07777) != 0)
        throw WriteFailure{false, errno};
    }
    try {
      fill(fd.get());
    } catch (const std::system_error& error) {
      // A write the filler made failed (a full disk): said as this write's own.
      throw WriteFailure{false, error.code().value()};
    }
  } catch (...) {
    // A failed write leaves nothing behind: a half-written temporary file
    // would keep a full disk full and show in the project's tree.
    ::unlinkat(folder, temp.c_str(), 0);
    throw;
  }
  return fd;
}

// The folder open for syncing (a descriptor given may be O_PATH, which
// cannot be synced). Best effort: nothing when it cannot be opened.
UniqueFd folder_for_sync(int folder) { return UniqueFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

void write_through_temp(int folder, const std::string& name, const std::function<void(int fd)>& fill,
                        const AtomicWriteOptions& options) {
  PathLockGuard serialised(lock_key(folder, name));
  if (options.before) options.before();

  const std::string temp = temp_name(name);
  UniqueFd fd = write_temp(folder, name, temp, fill, options);
  try {
    if (::fsync(fd.get()) != 0) throw WriteFailure{false, errno};
    if (options.before_rename) options.before_rename();
    // Still held open, and so locked, until it has taken the target's place.
    if (rename_into_place(folder, temp, name, options.create_only) != 0) throw WriteFailure{true, errno};
  } catch (...) {
    ::unlinkat(folder, temp.c_str(), 0);
    throw;
  }
  // The file is the target now, no temporary file: should the writer ever
  // give it a temporary file's name, it is still theirs.
  take_mark_off(fd.get());
  // Its bytes are synced; an error closing it changes nothing on disk.
  fd.reset();
  // The rename itself survives a crash once the folder is synced. Best
  // effort: some file systems refuse to sync a folder.
  UniqueFd synced = folder_for_sync(folder);
  if (synced) ::fsync(synced.get());
}

// The folder that holds `target`, for writing in it.
UniqueFd parent_folder(const std::filesystem::path& target, std::string& name) {
  std::filesystem::path parent = target.parent_path();
  name = target.filename().native();
  if (parent.empty()) parent = ".";
  if (name.empty() || name == "." || name == "..") throw WriteFailure{false, EISDIR};
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw WriteFailure{false, errno};
  return folder;
}

void write_path(const std::filesystem::path& target, std::string_view bytes, const AtomicWriteOptions& options) {
  std::string name;
  const UniqueFd folder = parent_folder(target, name);
  write_through_temp(
      folder.get(), name, [&](int fd) { write_or_fail(fd, bytes); }, options);
}

std::string file_name_of(const std::string& shown) {
  const std::size_t slash = shown.find_last_of('/');
  return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

}  // namespace

std::string write_failure_text(const std::string& shown, int error_number, bool renaming) {
  const std::string temp = shown + ".kestrane-tmp";
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "The disk is full: " + utf8::lossy(file_name_of(shown)) +
             " was not saved. Free some space and save again.";
    case EEXIST:
      if (renaming) return "Already exists: " + shown;
      break;
    default:
      break;
  }
  if (renaming) return "rename " + temp + " -> " + shown + ": " + os_error_text(error_number);
  return "write " + temp + ": " + os_error_text(error_number);
}

namespace {

// A failed write as the program's own files report it: the system's text
// alone, or the full disk's sentence.
[[noreturn]] void throw_io_failure(const std::string& shown, const WriteFailure& failure) {
  if (failure.error_number == ENOSPC || failure.error_number == EDQUOT || failure.error_number == EFBIG)
    throw AppError::other(write_failure_text(shown, failure.error_number, failure.renaming));
  throw AppError::io_errno(failure.error_number);
}

}  // namespace

bool is_temp_name(std::string_view name) { return name.size() > kTempSuffix.size() && name.ends_with(kTempSuffix); }

bool is_own_temp(int folder, const std::string& name) {
  if (!is_temp_name(name)) return false;
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
  if (const std::optional<bool> mark = marked_at(folder, name)) return *mark;
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd && marked(fd.get());
}

bool is_writers_entry(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const UniqueFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!held || ::fstatat(held.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return !is_own_temp(held.get(), name);
}

bool remove_abandoned_temp(int folder, const std::string& name) {
  if (!is_temp_name(name)) return false;
  // A write of this process holds its target's lock for as long as its
  // temporary file exists: that one is never looked at.
  const std::string key = lock_key(folder, name.substr(0, name.size() - kTempSuffix.size()));
  const std::shared_ptr<std::mutex> lock = path_locks().try_acquire(key);
  if (!lock) return false;
  bool removed = false;
  try {
    removed = remove_if_abandoned(folder, name).state == TempState::removed;
  } catch (const WriteFailure&) {
    // Left for the next look.
  }
  lock->unlock();
  path_locks().release(key);
  return removed;
}

void atomic_write_in(int folder, const std::string& name, const std::string& shown, std::string_view bytes,
                     const AtomicWriteOptions& options) {
  atomic_write_in(
      folder, name, shown, [&](int fd) { write_or_fail(fd, bytes); }, options);
}

void atomic_write_in(int folder, const std::string& name, const std::string& shown,
                     const std::function<void(int fd)>& fill, const AtomicWriteOptions& options) {
  try {
    write_through_temp(folder, name, fill, options);
  } catch (const WriteFailure& failure) {
    if (options.system_text) throw_io_failure(shown, failure);
    throw AppError::other(write_failure_text(shown, failure.error_number, failure.renaming));
  }
}

void atomic_write(const std::filesystem::path& target, std::string_view bytes) {
  try {
    write_path(target, bytes, {});
  } catch (const WriteFailure& failure) {
    throw AppError::other(write_failure_text(target.string(), failure.error_number, failure.renaming));
  }
}

void atomic_write_file(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> mode) {
  try {
    write_path(target, bytes, AtomicWriteOptions{mode, false, {}, {}});
  } catch (const WriteFailure& failure) {
    throw std::system_error(failure.error_number, std::generic_category());
  }
}

void atomic_write_io(const std::filesystem::path& target, std::string_view bytes) {
  try {
    write_path(target, bytes, {});
  } catch (const WriteFailure& failure) {
    throw_io_failure(target.string(), failure);
  }
}

void atomic_write_batch(const std::vector<BatchFile>& files, const std::function<void(std::size_t)>& written) {
  // Every target's lock, taken in one order so that two batches never wait
  // on each other; a single write holds one lock only.
  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const BatchFile& file : files) keys.push_back(lock_key(file.folder, file.name));
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::unique_ptr<PathLockGuard>> held;
  held.reserve(files.size());
  // One file named twice (a link and its target): the last bytes win, as
  // they would written one after the other; the earlier entry writes nothing.
  std::vector<bool> superseded(files.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 1 < order.size() && keys[order[k]] == keys[order[k + 1]]) {
      superseded[std::min(order[k], order[k + 1])] = true;
      if (order[k] > order[k + 1]) std::swap(order[k], order[k + 1]);  // the later one stays next in line
      continue;
    }
    held.push_back(std::make_unique<PathLockGuard>(keys[order[k]]));
  }
  // Every target is held: no write of this process can come between these
  // checks and the batch's own.
  for (const BatchFile& file : files) {
    if (file.before) file.before();
  }

  // The folders, one descriptor each (the same folder may come through
  // several descriptors), for the sync of their file systems and of the renames.
  struct Folder {
    dev_t device;
    ino_t inode;
    UniqueFd fd;
  };
  std::vector<Folder> folders;
  bool folder_missed = false;  // a folder that could not be opened: its file system is unknown
  const auto note_folder = [&](int folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
      folder_missed = true;
      return;
    }
    for (const Folder& known : folders) {
      if (known.device == info.st_dev && known.inode == info.st_ino) return;
    }
    UniqueFd synced = folder_for_sync(folder);
    if (synced) {
      folders.push_back({info.st_dev, info.st_ino, std::move(synced)});
    } else {
      folder_missed = true;
    }
  };

  std::size_t temps = 0;  // files[0..temps) have their temporary file written
  std::size_t renamed = 0;
  // Each temporary file stays open, and so locked against a cleaner of
  // another instance, until it has taken its target's place. A batch larger
  // than a quarter of the descriptors allow goes in rounds of that many
  // files, each synced once and put in place before the next is written.
  rlimit descriptors{};
  const std::size_t per_round = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                    ? std::max<std::size_t>(static_cast<std::size_t>(descriptors.rlim_cur) / 4, 16)
                                    : 1024;
  std::vector<UniqueFd> open_temps(files.size());
  const auto shown_failure = [&](std::size_t index, const WriteFailure& failure) {
    return AppError::other(write_failure_text(files[index].shown, failure.error_number, failure.renaming));
  };
  try {
    while (temps < files.size()) {
      const std::size_t round_end = std::min(files.size(), temps + per_round);
      for (; temps < round_end; ++temps) {
        const BatchFile& file = files[temps];
        if (superseded[temps]) {
          if (written) written(temps + 1);
          continue;
        }
        try {
          open_temps[temps] = write_temp(
              file.folder, file.name, temp_name(file.name),
              [&](int descriptor) { write_or_fail(descriptor, file.bytes); },
              AtomicWriteOptions{file.mode, file.create_only, {}, {}});
        } catch (const WriteFailure& failure) {
          throw shown_failure(temps, failure);
        }
        note_folder(file.folder);
        if (written) written(temps + 1);
      }
      // Every temporary file of the round is on disk before any of them
      // takes a target's place: one sync of each file system holding them,
      // where a sync of each file would wait for the disk once per file. A
      // rename that reached the disk before its file's bytes would leave an
      // empty or partial file after a crash.
      std::vector<dev_t> synced;
      for (const Folder& folder : folders) {
        if (std::find(synced.begin(), synced.end(), folder.device) != synced.end()) continue;
        if (::syncfs(folder.fd.get()) != 0) throw shown_failure(renamed, WriteFailure{false, errno});
        synced.push_back(folder.device);
      }
      if (folder_missed) ::sync();
      // Every file of the round is looked at before any takes its place, so
      // one found changed meanwhile leaves the whole round as it was.
      for (std::size_t i = renamed; i < temps; ++i) {
        if (!superseded[i] && files[i].before_rename) files[i].before_rename();
      }
      for (; renamed < temps; ++renamed) {
        const BatchFile& file = files[renamed];
        if (superseded[renamed]) continue;
        if (rename_into_place(file.folder, temp_name(file.name), file.name, file.create_only) != 0)
          throw shown_failure(renamed, WriteFailure{true, errno});
        take_mark_off(open_temps[renamed].get());
        open_temps[renamed].reset();
      }
    }
  } catch (...) {
    for (std::size_t i = renamed; i < temps; ++i) {
      if (!superseded[i]) ::unlinkat(files[i].folder, temp_name(files[i].name).c_str(), 0);
    }
    throw;
  }
  // The renames survive a crash once their folders are synced. Best effort,
  // as for a single write.
  for (const Folder& folder : folders) ::fsync(folder.fd.get());
}

void atomic_write_file(const FilePrimitives&, const std::filesystem::path& target, std::string_view bytes,
                       std::optional<mode_t> mode) {
  atomic_write_file(target, bytes, mode);
}

void atomic_write_io(const FilePrimitives&, const std::filesystem::path& target, std::string_view bytes) {
  atomic_write_io(target, bytes);
}

void atomic_write_batch(const FilePrimitives&, const std::vector<BatchFile>& batch,
                        const std::function<void(std::size_t)>& written) {
  atomic_write_batch(batch, written);
}

}  // namespace kestrane
