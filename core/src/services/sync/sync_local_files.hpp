#pragma once

// The project folder's side of a sync: which files sync carries, and each
// file as a scan sees it (its time and a version that changes with any save).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/project_files.hpp"

namespace kestrane::sync {

/// A local file as one scan saw it.
struct LocalFile {
  std::uint64_t seconds = 0;
  /// "mtime-in-nanoseconds:size".
  std::string version;
  /// The status-change time in nanoseconds: it changes with a rewrite that
  /// keeps the size and puts the modification time back (which no program
  /// can set).
  std::string stamp;
};

/// The file as a whole: its version and stamp, for comparing two looks
/// within a run.
std::string identity(const LocalFile& file);

/// Whether sync carries the file: any of the writer's texts, boards and
/// pictures (the one table of file types).
bool is_syncable_file(std::string_view path);
/// Every syncable regular file below the project folder, hidden names
/// skipped (save the pictures the program keeps for the chapters,
/// util/project_own_files.hpp), nothing reached through a link out of the
/// project. Throws AppError::io when a folder cannot be opened for lack of
/// descriptors.
std::map<std::string, LocalFile> scan_local_files(const project_files::ProjectFiles& project);
std::map<std::string, LocalFile> scan_local_files(const std::filesystem::path& project);
/// The regular file at `path` as a scan would see it; nothing when there is
/// none.
std::optional<LocalFile> local_file_at(const std::filesystem::path& path);

}  // namespace kestrane::sync
