#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "util/file_primitive_mark.hpp"
#include "util/file_primitives.hpp"

namespace kestrane {

/// Replaces `target` with `bytes` in one step: the bytes go to the sibling
/// "<target>.kestrane-tmp" (the file watcher ignores that name; a name too
/// long to take the suffix within 255 bytes is cut short with a digest of
/// the whole before it), are synced,
/// and the temporary file is renamed over the target, after which the folder
/// is synced. Writes of one target from this process run one at a time,
/// however its path is spelled ("/p/a.md", "/p/./a.md"), so a concurrent save
/// can never rename a mixed file into place. An existing
/// regular file keeps its permission bits; a new one gets the default mode.
/// A symbolic link at the target is replaced, not followed. The target is
/// used as given, not canonicalised.
///
/// The temporary file is marked as the write's own and locked while the
/// write runs (is_own_temp, remove_abandoned_temp); it is made without a name
/// (O_TMPFILE), locked and marked before it is given its name, so a write
/// killed at any moment leaves nothing or a marked file nobody holds. One
/// that a crash left is replaced, and so is an empty unmarked file nobody
/// holds (what a write made at that name and killed before it marked it
/// left: an earlier version's, or one on a file system that makes no file
/// without a name); one another instance's running write holds is waited
/// for. Anything else at that name (the writer's own file, link or folder) is left
/// as it is and fails the write ("write {temp}: File exists", "Is a directory").
/// On a file system that keeps no marks (FAT, many network shares) a regular
/// file at that name that nobody holds is taken for one a crash left.
///
/// Throws AppError::other with "write {temp}: {os text}" or
/// "rename {temp} -> {target}: {os text}"; the target is then unchanged and
/// the temporary file is gone. A full disk (or quota, or file-size limit)
/// reads "The disk is full: {name} was not saved. Free some space and save
/// again." instead.
KESTRANE_FILE_PRIMITIVE void atomic_write(const std::filesystem::path& target, std::string_view bytes);

/// The same write for the program's own files (settings, recent projects,
/// project configuration), whose failures read "IO error: {os text}":
/// throws std::system_error with the operating system's error. `mode`, when
/// given, is the file's permission bits whatever it had before (0600 for a
/// file that holds secrets, never readable by others even for a moment).
KESTRANE_FILE_PRIMITIVE void atomic_write_file(const std::filesystem::path& target, std::string_view bytes,
                                               std::optional<mode_t> mode = std::nullopt);

/// The same write, failing with AppError::io and the system's text alone
/// ("IO error: {os text}"), as draft notes and rope documents report it.
KESTRANE_FILE_PRIMITIVE void atomic_write_io(const std::filesystem::path& target, std::string_view bytes);

/// What the write in a folder may add.
struct AtomicWriteOptions {
  /// The new file's permission bits whatever the target had before.
  std::optional<mode_t> mode;
  /// Only where nothing is yet: the rename fails with "Already exists: {target}".
  bool create_only = false;
  /// Runs with the target's lock held, before anything is written; what it
  /// throws ends the write with nothing written (a version check).
  std::function<void()> before;
  /// Runs with the target's lock held once the new contents are on disk,
  /// just before they take the target's place (a version check made again
  /// after a long write, such as a download); what it throws ends the write
  /// with the target unchanged and the temporary file gone.
  std::function<void()> before_rename;
  /// Failures read "IO error: {os text}", as the program's own files (project
  /// configuration, draft notes, templates) report them; a full disk still
  /// reads its sentence.
  bool system_text = false;
};

/// The same write of the entry `name` in the folder open as `folder` (any
/// descriptor of it, O_PATH included), failing as atomic_write does with
/// `shown` as the target's text. Writes of one file share one lock, whatever
/// folder descriptor or path they come through.
KESTRANE_FILE_PRIMITIVE void atomic_write_in(int folder, const std::string& name, const std::string& shown,
                                             std::string_view bytes, const AtomicWriteOptions& options = {});

/// The same write, with the temporary file's contents written by `fill` into
/// the descriptor it is given (for contents that never sit whole in memory,
/// such as a download). What `fill` throws ends the write with nothing
/// written and the temporary file gone; a failure of the write itself is
/// `WriteFailure` text as above, and a full disk the same sentence.
KESTRANE_FILE_PRIMITIVE void atomic_write_in(int folder, const std::string& name, const std::string& shown,
                                             const std::function<void(int fd)>& fill,
                                             const AtomicWriteOptions& options = {});

/// One file of a batch write: the entry `name` in the folder open as `folder`
/// (any descriptor of it), `shown` as the target's text in failures.
struct BatchFile {
  int folder = -1;
  std::string name;
  std::string shown;
  std::string_view bytes;
  /// As in AtomicWriteOptions.
  std::optional<mode_t> mode;
  bool create_only = false;
  /// As in AtomicWriteOptions: runs once the new contents of the files of
  /// its round are on disk, before any of them takes its target's place;
  /// what it throws ends the batch with none of that round's files in place.
  std::function<void()> before_rename;
  /// Runs with the lock of every target of the batch held, before any file
  /// of it is written (a version check); what it throws ends the batch with
  /// nothing written.
  std::function<void()> before;
};

/// Replaces several files, each in one step as atomic_write_in does, with far
/// fewer waits for the disk: every temporary file is written, then each file
/// system holding them is synced once, then each is renamed over its target,
/// then the folders are synced. Every temporary file is held open (locked)
/// until it has taken its target's place, so a batch larger than a quarter of
/// the process's descriptor limit goes in rounds of that many files. After a
/// crash at any moment each target holds its old bytes or its new ones. `written` hears how many temporary files are
/// written as they are. Fails as atomic_write_in does: targets renamed before
/// the failure hold their new bytes, the others their old ones, and no
/// temporary file is left.
KESTRANE_FILE_PRIMITIVE void atomic_write_batch(const std::vector<BatchFile>& files,
                                                const std::function<void(std::size_t)>& written = {});

/// The end of the name of the write's temporary file ("<name>.kestrane-tmp").
inline constexpr std::string_view kTempSuffix = ".kestrane-tmp";

/// Whether `name` (a file name) ends as a write's temporary file's does. The
/// name alone proves nothing: a writer may give it to a file or folder.
bool is_temp_name(std::string_view name);

/// Whether the entry `name` of the folder open as `folder` (any descriptor of
/// it) is a write's temporary file: its name ends so, it is a regular file,
/// and it bears the mark every write puts on its temporary file (an extended
/// attribute, taken off again once the file has taken the target's place). A
/// file the writer named, whatever its name, is none. Never throws.
bool is_own_temp(int folder, const std::string& name);

/// Whether something is at `path` that is not a write's temporary file
/// (is_own_temp): false when nothing is there. Never throws.
bool is_writers_entry(const std::string& path);

/// Removes the temporary file `name` in the folder open as `folder` (any
/// descriptor of it) when it is a write's own (is_own_temp) and no running
/// write holds it, in this process or in another: a write holds its temporary
/// file locked from its creation until it takes the target's place, and the
/// lock ends with the process, so a marked file nobody holds was left by a
/// write that never finished (a crash, kill -9). Anything unmarked, locked,
/// not a regular file, or that cannot be opened or locked here (no
/// descriptor left) is left as it is. True when it was removed; never throws.
KESTRANE_FILE_PRIMITIVE bool remove_abandoned_temp(int folder, const std::string& name);

/// The writes above for a function listed as an exception to the file-owner
/// rule (util/file_primitives.hpp), which hands over its FilePrimitives.
void atomic_write_file(const FilePrimitives& files, const std::filesystem::path& target, std::string_view bytes,
                       std::optional<mode_t> mode = std::nullopt);
void atomic_write_io(const FilePrimitives& files, const std::filesystem::path& target, std::string_view bytes);
void atomic_write_batch(const FilePrimitives& files, const std::vector<BatchFile>& batch,
                        const std::function<void(std::size_t)>& written = {});

/// The text of a failed write of `shown` for the writer, from the system's error.
std::string write_failure_text(const std::string& shown, int error_number, bool renaming);

}  // namespace kestrane
