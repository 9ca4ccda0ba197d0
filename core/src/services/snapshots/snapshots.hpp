#pragma once

// Snapshots of a project: named copies of its manuscript files, kept under
// "<data root>/snapshots/<key>/<id>/" ("files/" and "metadata.json"), listed
// newest first and copied back on request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"
#include "services/snapshots/snapshots_types.hpp"

namespace kestrane::snapshots {

/// How far a copy has come: files done out of the files to copy.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

/// "<data root>/snapshots/<64 hex digits of the BLAKE3 digest of the project string as sent>".
std::filesystem::path snapshots_root(const std::filesystem::path& data_root, std::string_view project_dir);

/// "snap-" followed by ASCII digits only (none at all is allowed); otherwise
/// throws AppError::invalid_input "Invalid snapshot ID: {id}".
void validate_snapshot_id(std::string_view id);

/// The name of the snapshot a restore takes of the files it is about to change.
inline constexpr std::string_view kBeforeRestoreName = "Before restore";

/// Whether a path relative to the project is one a snapshot holds: one of the
/// writer's files (text, boards, pictures: util/file_types.hpp) with no
/// component that begins with ".", or a picture the program keeps for the
/// chapters (util/project_own_files.hpp).
bool snapshot_file(const std::filesystem::path& relative);

/// Copies the project's files (read through the project's owner: links are
/// followed only inside the project) into a new snapshot taken at
/// `now_seconds`. The snapshot's folder is made exclusively: when the id of
/// that second is taken (a second snapshot within one second, or a clock set
/// back), the next free second is used, and the record's timestamp is the
/// id's number. The data root's own snapshots are never copied into
/// themselves. `metadata.json` is written last; a failure before it leaves
/// an unlisted folder that delete removes.
SnapshotMeta create_snapshot(const std::filesystem::path& data_root, std::string_view project_dir,
                             const std::string& name, std::int64_t now_seconds, const Progress& progress = {});

/// The project's snapshots, newest first (equal times in listing order):
/// the folders of the snapshot root whose names are snapshot ids, each under
/// its folder's name. A folder without a metadata file is left out; one whose
/// metadata does not read, or claims another id, is listed as damaged (id and
/// time from the folder's name).
std::vector<SnapshotMeta> list_snapshots(const std::filesystem::path& data_root, std::string_view project_dir);

/// Writes every file of the snapshot that differs from the project's back
/// over it, through the project's owner, so a failure part-way leaves every
/// file either as it was or as the snapshot has it, a chapter that is a link
/// inside the project stays a link, and nothing is written through a link
/// that leads out of the project (the restore then fails before it writes
/// anything). Before the first write, the files as they are are kept in a
/// snapshot named kBeforeRestoreName taken at `now_seconds`. A file that
/// changes after the restore compared it (a window saves it meanwhile) is
/// never replaced: the restore fails with project_files::WriteConflict,
/// before it writes anything where it can tell in time. Never deletes;
/// recreates missing folders.
RestoreResult restore_snapshot(const std::filesystem::path& data_root, std::string_view project_dir,
                               std::string_view snapshot_id, std::int64_t now_seconds, const Progress& progress = {});

/// Removes the snapshot's folder; a snapshot that does not exist is no error.
void delete_snapshot(const std::filesystem::path& data_root, std::string_view project_dir,
                     std::string_view snapshot_id);

/// What the page hears while a snapshot is taken or restored.
struct SnapshotProgress {
  std::string project_dir;
  std::string action;  // "create" or "restore"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

constexpr auto wire_shape(wire::type<SnapshotProgress>) {
  return wire::record<SnapshotProgress>(
             "SnapshotProgress", "kestrane_lib::services::snapshots",
             wire::field("project_dir", &SnapshotProgress::project_dir),
             wire::field("action", &SnapshotProgress::action).doc("\"create\" or \"restore\"."),
             wire::field("done", &SnapshotProgress::done).doc("Files copied so far."),
             wire::field("total", &SnapshotProgress::total).doc("Files to copy."))
      .doc("How far a snapshot's copy has come (event \"snapshot-progress\").");
}

}  // namespace kestrane::snapshots
