#pragma once

// The one owner of a project's files in the back end. Every command that
// reads, walks, copies or writes inside a project goes through a
// ProjectFiles for that project's folder:
//
// - paths are resolved beneath the project's folder, and a link is followed
//   only while it stays inside it: a folder or file that leads out of the
//   project is refused, never read or written through;
// - only regular files are read or copied, never a device, named pipe or
//   socket, and never more than the whole-file reader's limit (or the limit
//   of a reader that takes a large file in pieces);
// - every write is the atomic write (a "<name>.kestrane-tmp" sibling, synced,
//   renamed into place, one at a time per file, permission bits kept); a link
//   inside the project is written through when its target is inside too, and
//   refused otherwise;
// - every read gives the file's version (the digest of its bytes), a write
//   may name the version it started from and fails with a conflict, writing
//   nothing, when the file has changed since; a write gives the new version;
// - every write is recorded in OwnWrites, so the file watcher can tell the
//   program's own writes from outside changes.

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace kestrane::project_files {

/// The start of the error text of a write refused because the file changed
/// since the version it started from.
inline constexpr std::string_view kConflictPrefix = "Changed on disk: ";

/// A write refused because the file changed since the version it started
/// from: an error of its own kind, caught as such (never by its text), that
/// reads "Changed on disk: {path} changed since it was read; nothing was
/// written" where it reaches the writer. write_file answers it as a conflict
/// (`WrittenFile::conflict`), not as a failure.
class WriteConflict : public AppError {
 public:
  explicit WriteConflict(const std::string& shown);
};

/// The version of a file's bytes: the 64 hex digits of their BLAKE3 digest.
std::string version_of(std::string_view bytes);

/// The version a write names for "nothing is there yet".
inline constexpr std::string_view kAbsent = "";

/// The program's own writes: each path's version as last written by the
/// owner. The watcher asks it before it reports a change, so a write of the
/// program's own is never reported as an outside change. Safe from any
/// thread; holds the latest `kLimit` paths.
class OwnWrites {
 public:
  static constexpr std::size_t kLimit = 4096;

  OwnWrites() = default;
  OwnWrites(const OwnWrites&) = delete;
  OwnWrites& operator=(const OwnWrites&) = delete;

  /// `path` now holds `version`, written by the program.
  void record(const std::string& path, const std::string& version);
  /// The version the program last wrote at `path`, if any.
  std::optional<std::string> written(const std::string& path) const;
  /// Whether `path` holding `version` is the program's own last write.
  bool is_own(const std::string& path, std::string_view version) const;
  void forget(const std::string& path);

  /// The key a path is kept under: absolute and lexically normal, so
  /// "/p/a.md", "/p/./a.md" and "/p//a.md" are one path. Links are not
  /// resolved (the watcher reports paths as spelled below its root).
  static std::string key(const std::string& path);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> versions_;
  std::deque<std::string> order_;  // oldest first; may hold keys already replaced
};

/// The process-wide record the owner writes to and the watcher reads.
OwnWrites& own_writes();

/// The paths the program renamed or moved an entry away from, each with the
/// path it went to (kept as OwnWrites keeps versions), until something is
/// written or renamed there again, or a file there is read (a version read
/// after the move is of a new file): a write made from a version read before
/// the move finds nothing there, and is a conflict, never the file brought
/// back under its old name (WriteOptions::or_absent).
OwnWrites& moved_away();

/// A regular file of the project open for reading.
struct OpenFile {
  UniqueFd file;
  std::uint64_t size = 0;  // when it was opened
  mode_t mode = 0644;      // its permission bits
  std::string shown;       // the path as failures name it
};

struct FileRead {
  std::string bytes;
  std::string version;
  mode_t mode = 0644;  // the file's permission bits
};

/// One file of ProjectFiles::write_batch.
struct BatchWrite {
  std::string path;
  std::string_view bytes;
  /// As in WriteOptions.
  bool create_only = false;
  std::optional<mode_t> mode;
  /// As in WriteOptions: the version the file held when its new bytes were
  /// chosen (kAbsent: nothing was there). The batch fails with a conflict
  /// when the file holds another.
  std::optional<std::string> expected_version;
};

struct TextRead {
  std::string text;
  std::string encoding;  // "UTF-8", or the encoding the bytes were found in
  std::string version;   // of the bytes on disk
};

struct WriteOptions {
  /// The version the write started from: the write fails with a conflict
  /// (kConflictPrefix) and writes nothing when the file holds another.
  /// kAbsent: the file must not exist yet.
  std::optional<std::string> expected_version;
  /// With `expected_version`: a file that is gone counts as unchanged, so a
  /// file deleted since it was read is written back; one the program
  /// renamed or moved away (moved_away) is a conflict.
  bool or_absent = false;
  /// Only where nothing is yet: fails with "Already exists: {path}".
  bool create_only = false;
  /// The file's permission bits; otherwise an existing file keeps its own.
  std::optional<mode_t> mode;
  /// Failures read "IO error: {os text}", as the program's own files in the
  /// project (its configuration, draft notes, templates) and the large-file
  /// documents report them: a folder that is gone too ("No such file or
  /// directory"), not "File not found: Parent directory does not exist".
  bool system_text = false;
};

/// One entry of a folder as listed: the entry itself, a link not followed.
struct ListedEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;                // of the entry itself (of a link: its length)
  std::optional<std::int64_t> modified;  // Unix milliseconds, when known and not before 1970
  std::optional<std::int64_t> born;      // the same, of its creation
};

/// One entry of a walk.
struct WalkedEntry {
  std::string relative;  // "/"-separated, below the root
  bool is_link = false;  // a link to a regular file inside the project
  /// The file's modification time and size as the walk saw it; of a link,
  /// those of the link itself.
  timespec modified{};
  std::uint64_t size = 0;
  /// Its status-change time as the walk saw it: a rewrite that puts the
  /// modification time back changes it.
  timespec status_changed{};
};

class ProjectFiles {
 public:
  /// The project at `root` (absolute, as the page sends it; links on the way
  /// to it are resolved once, here). Throws AppError::not_a_directory when it
  /// is not a folder.
  explicit ProjectFiles(const std::string& root);

  /// The folder as given, without a trailing "/".
  const std::string& root() const { return root_; }
  /// Its real path (links resolved).
  const std::string& real_root() const { return real_root_; }

  /// `path` below the root: relative ("a/b.md") or absolute below the root
  /// as given or as real. Throws AppError::path_not_allowed for anything
  /// else ("..", NUL, another folder, the root itself).
  std::string relative(std::string_view path) const;
  /// The root as given joined with `relative`.
  std::string path_of(std::string_view relative) const;
  /// `path` below the root as relative() takes it, or "" for the root
  /// itself (however it is spelled). For commands given a folder.
  std::string folder_relative(std::string_view path) const;

  /// The file's bytes and version. Fails with AppError::file_not_found when
  /// nothing is there, path_not_allowed when it leads out of the project, and
  /// io for a folder, device, pipe or socket or a file over `limit`.
  FileRead read(std::string_view path, std::uint64_t limit = kWholeFileLimit) const;
  /// The file opened for reading and nothing read yet, for a reader that
  /// takes it in pieces into a form of its own (a large document): confined
  /// as read() is, and failing as it does, a file over `limit` as too large.
  /// The reader holds a file that grows meanwhile to `limit` itself.
  OpenFile open(std::string_view path, std::uint64_t limit) const;
  /// At most the first `count` bytes of the file (fewer when it is
  /// shorter); fails as read() does.
  std::string read_start(std::string_view path, std::size_t count) const;
  /// The file decoded as the editor shows it.
  TextRead read_text(std::string_view path) const;
  /// The version of the file, kAbsent when nothing is there.
  std::string version(std::string_view path) const;

  /// Replaces the file with `bytes` through the atomic write; returns the
  /// new version. A link at the path is written through when its target is
  /// a regular file inside the project (the link stays a link); otherwise
  /// nothing is written and AppError::path_not_allowed says why. Missing
  /// folders are not made.
  std::string write(std::string_view path, std::string_view bytes, const WriteOptions& options = {}) const;
  /// Hands a piece of a file's contents on, in order.
  using Producer = std::function<void(const std::function<void(std::string_view bytes)>& write)>;
  /// `write` for contents that never sit whole in memory (a download):
  /// `produce` hands the pieces to the temporary file as they come, and what
  /// it throws ends the write with nothing written. Returns the new version.
  std::string write_streamed(std::string_view path, const Producer& produce, const WriteOptions& options = {}) const;
  /// Replaces each file with its bytes, as write() does one (links, the
  /// project's bounds), but with one sync for many files rather than two for
  /// each (atomic_write_batch): after a crash at any moment every file holds
  /// its old bytes or its new ones. The folders must exist. `written` hears
  /// how many files are done as they are. A failure leaves the files written
  /// before it new and the others as they were. A file that names the
  /// version it started from is checked before anything is written (every
  /// such file of the batch, so one changed since fails the batch with
  /// nothing written, WriteConflict), again with the batch's locks held, and
  /// once more just before its new bytes take its place.
  void write_batch(const std::vector<BatchWrite>& files, const std::function<void(std::size_t)>& written = {}) const;
  /// Encodes `text` for `encoding` ("UTF-8" or empty: as it stands) and writes it.
  std::string write_text(std::string_view path, std::string_view text, std::string_view encoding,
                         const WriteOptions& options = {}) const;
  /// Copies the regular file `from` to `to` (both inside the project), which
  /// must not exist yet, with `from`'s permission bits. Returns the copy's version.
  std::string copy(std::string_view from, std::string_view to) const;

  /// Makes the folder and any missing ones above it, inside the project.
  void make_folders(std::string_view relative) const;
  /// Makes the one folder `path`, whose parent must be a folder inside the
  /// project; false when something is there already (nothing was made).
  bool make_folder(std::string_view path) const;

  /// Renames the entry `from` to `to`, both in folders inside the project.
  /// The entries themselves are not followed: a link is renamed as a link.
  /// Never replaces: false when something is at `to` already (nothing
  /// changed). Fails with AppError::file_not_found when `from` is missing.
  bool rename(std::string_view from, std::string_view to) const;

  /// Removes the entry `path` in its folder inside the project: a link goes
  /// alone, a folder with everything inside it, and nothing a link inside
  /// points to is touched. Fails at the first entry that cannot be removed,
  /// leaving what was not removed yet.
  void remove(std::string_view path) const;
  /// Removes the file `path` (a link goes alone, wherever it leads); false
  /// when nothing is there or its folder is not. A folder in its place is
  /// left as it is: fails with "IO error: Is a directory".
  bool remove_file(std::string_view path) const;

  /// The entries of the folder `folder` (below the root, or "" for the root)
  /// in the order the system lists them; an entry gone while it is listed
  /// is left out, and so is every write's temporary file (is_own_temp: a
  /// "*.kestrane-tmp" file the write marked, never one the writer named so),
  /// which is removed when no running write holds it any more (left by a
  /// crash: remove_abandoned_temp). Fails with AppError::not_a_directory
  /// when it is no folder.
  std::vector<ListedEntry> list(std::string_view folder) const;

  /// A handle (O_PATH) on the folder or file `path` names inside the project
  /// (the root for the root itself, however spelled), links inside followed:
  /// for a walk that opens what lies beneath it by descriptor. Fails with
  /// AppError::path_not_allowed when it leads out of the project, as read()
  /// does, file_not_found when nothing is there, io otherwise.
  UniqueFd open_handle(std::string_view path) const;

  /// The bytes the file system of the project's `folder` (the root when
  /// empty; a folder another file system is mounted on has its own) still
  /// takes from the writer (not the part kept for the system's own use);
  /// nothing when it cannot tell.
  std::optional<std::uint64_t> free_space(std::string_view folder = {}) const;

  /// Whether `path` is a regular file inside the project (links inside followed).
  bool is_file(std::string_view path) const;
  /// The same, for a caller that must not take a file it could not look at
  /// for one that is not there: fails with AppError::io when the system
  /// cannot tell (out of descriptors, a folder on the way it may not read);
  /// a name too long to be one is no file.
  bool is_file_told(std::string_view path) const;

  /// The lock file `path` (a regular file in a folder inside the project, not
  /// a link), opened and locked (flock, exclusive) for as long as the returned
  /// descriptor lives; made first when missing and `create`. None when
  /// another descriptor holds the lock, in this process or another. A file
  /// removed or replaced between its opening and its lock is opened again, so
  /// the lock held is always the one on the entry at `path`. Fails with
  /// AppError::file_not_found when it (or its folder) is not there, io when
  /// it cannot be opened or locked (out of descriptors, a file system
  /// without locks) or is no regular file.
  std::optional<UniqueFd> lock(std::string_view path, bool create) const;
  /// Whether the file open as `fd` is still the entry at `path`.
  bool is_entry(std::string_view path, int fd) const;

  /// The regular files below the root (and links to regular files inside
  /// the project), depth first, each folder's entries in the order the system
  /// lists them; a write's temporary files are left out (and removed when no
  /// running write holds them any more, as list() does). Links to folders
  /// are never entered. `enter` is asked for
  /// each folder (relative path); a folder it refuses is passed over. Other
  /// entries (devices, pipes, sockets, links out) are left out. Unreadable
  /// folders are passed over; one that cannot be opened for lack of
  /// descriptors fails the walk with AppError::io.
  std::vector<WalkedEntry> files(const std::function<bool(std::string_view folder)>& enter = {}) const;

 private:
  std::string root_;
  std::string real_root_;
};

/// Copies the regular files below `from`'s root into `to`'s root under the
/// same relative paths, each a new file (nothing there is replaced: "Already
/// exists") with its permission bits, and makes every folder met, so empty
/// ones come along. Links inside `from` are followed to files (the copy is a
/// plain file), never to folders; links out and special files are left out.
/// `enter` chooses the folders and `take` the files (relative paths). Returns
/// how many files were copied.
std::size_t copy_tree(const ProjectFiles& from, const ProjectFiles& to,
                      const std::function<bool(std::string_view folder)>& enter = {},
                      const std::function<bool(std::string_view file)>& take = {});

/// The owner of the project at `root`, or none when no folder is there (so
/// it holds none of the program's own files).
std::optional<ProjectFiles> project_at(const std::string& root);

/// The owner the program's own files in the project at `root` are written
/// through: a project folder that is not there yet is made first (with the
/// missing ones above it); one that is no folder fails as the system says.
ProjectFiles project_made(const std::string& root);

/// The project (a folder `roots` holds) that `path` lies in, else the
/// folder that holds `path`. For commands given a bare path.
ProjectFiles project_holding(const std::string& path, const std::vector<std::string>& roots);

/// A folder and the project it lies in.
struct FolderPlace {
  ProjectFiles project;
  std::string relative;  // the folder below the project's root, "" for the root

  /// An entry of the folder, below the project's root.
  std::string entry(std::string_view name) const;
};

/// The project (a folder `roots` holds) that the folder `folder` is or lies
/// in, else the folder itself as its own root. For commands given a folder.
FolderPlace folder_holding(const std::string& folder, const std::vector<std::string>& roots);

}  // namespace kestrane::project_files
