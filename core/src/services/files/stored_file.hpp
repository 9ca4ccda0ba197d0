#pragma once

// Reading and keeping the program's own files in the data root (settings,
// recent projects): what is there, the folders they need, a copy of a file
// that is about to be replaced because it could not be read, and a file taken
// in from outside.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/unique_fd.hpp"

namespace kestrane::stored_file {

struct StoredText {
  enum class State {
    missing,     // nothing at the path, or the path cannot be examined
    unreadable,  // something is there but cannot be read, or is not UTF-8
    text,
  };
  State state = State::missing;
  std::string text;
  int error_number = 0;  // the system's error when it could not be read; 0 otherwise
  std::string error;     // why it could not be read, as the writer reads it; empty when it is not UTF-8
};

/// The whole file at `path` (symbolic links followed) as UTF-8 text. Only a
/// regular file is read (see read_whole_file); anything else is unreadable.
StoredText read_text(const std::filesystem::path& path);

/// The whole file at `path` as read_text reads it, its bytes as they are
/// (`State::text` whether or not they are UTF-8): a journal whose last
/// line was cut inside a character still has its earlier lines.
StoredText read_bytes(const std::filesystem::path& path);

/// Replaces the file at `path` with `bytes` in one step (the atomic write:
/// a synced "<path>.kestrane-tmp" renamed over it). `mode`, when given, is the
/// file's permission bits whatever it had before (0600 for a file that holds
/// secrets). Throws std::system_error with the operating system's error. Every
/// file of the data root is written here, inside stored_file::update's cycle
/// when many commands change it.
void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

/// Adds `bytes` at the end of the regular file at `path` (made with `mode`
/// when missing; never through a link, nor into a pipe or device), in one
/// write and without a sync: a journal that outlives the program being
/// killed, not the machine stopping. Throws std::system_error with the
/// operating system's error, EINVAL for what is not a regular file.
void append(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

/// Removes the file at `path` (a link itself, never what it leads to) when
/// there is one; a failure leaves it, unreported.
void remove_if_present(const std::filesystem::path& path) noexcept;

/// Copies the regular file at `source`, kept outside the data root (the web
/// engine's store of an earlier run), to `target` in the data root through
/// the atomic write, reading at most `limit` bytes. Throws std::system_error:
/// the operating system's error, EFBIG for a file over the limit, EINVAL for
/// one that is not a regular file.
void copy_in(const std::filesystem::path& source, const std::filesystem::path& target, std::uint64_t limit);

/// The mode of every folder the program makes in the data root (the root
/// itself, "sync", "snapshots", "stats", "plugins", "templates", "recovery"): the
/// writer's alone.
constexpr mode_t private_folder_mode = 0700;

/// Creates `folder` with every missing ancestor, each new one with `mode`;
/// folders already there keep theirs. Throws std::system_error with the
/// operating system's error. Every writer of a folder in the data root makes
/// it here with the default mode, so the root, when missing, is made private
/// by whichever writer comes first; start-up makes nothing.
void create_folders(const std::filesystem::path& folder, mode_t mode = private_folder_mode);

/// An exclusive lock (flock) on the folder `folder`, held while it lives, that
/// other processes on the same data root wait for as well: two programs
/// started without the single-instance hand-over then change a file that
/// folder holds alone one after the other. The folder is made first when
/// missing (as create_folders, which throws std::system_error when it
/// cannot). The lock itself is best effort: where the folder cannot be
/// opened or locked (no descriptor left, a file system without locks)
/// nothing is held.
/// Take it before the file's own lock (lock_of), never while holding that.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  UniqueFd folder_;
};

/// Keeps a copy of the regular file at `path` as "<path>.bad-<now_seconds>"
/// (with "-2", "-3", … when that name is taken), private to the owner since
/// it may hold secrets, and returns the copy's path; nothing when there is
/// no regular file to keep. Throws std::system_error when the copy fails.
std::filesystem::path set_aside(const std::filesystem::path& path, std::int64_t now_seconds);

}  // namespace kestrane::stored_file
