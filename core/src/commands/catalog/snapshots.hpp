/*
 * Declares the snapshot commands of a project folder: create, list, restore and delete. Creation
 * and restoration take the calling window and report their progress to it with
 * "snapshot-progress". Restoration first keeps the current files in a snapshot named "Before
 * restore", so restoring that snapshot returns the project to where it stood.
 */
#pragma once

// The snapshot commands: copies of the project's text files.

#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "services/snapshots/snapshots_types.hpp"

namespace kestrane::catalog::inline snapshots_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// The calling window and the Events capability serve only the progress reports. The returned
// SnapshotMeta describes the new snapshot.
KESTRANE_COMMAND(create_snapshot,
                 entry<fallible<snapshots::SnapshotMeta>>("create_snapshot", Kind::async, calling_window(),
                                                          arg<std::string>("project_dir"), arg<std::string>("name"),
                                                          capability<Events>())
                     .doc("Copy the project's files (text, boards, pictures) into a new named snapshot; the calling "
                          "window hears how far the copy "
                          "has come with \"snapshot-progress\"."));

KESTRANE_COMMAND(list_snapshots, entry<fallible<std::vector<snapshots::SnapshotMeta>>>("list_snapshots", Kind::async,
                                                                                       arg<std::string>("project_dir"))
                                     .doc("The snapshots of the project, newest first."));

// Each file is replaced in one step, and the RestoreResult lists the files that changed. It takes
// the app handle besides the calling window, as the commands here that notify other windows do.
KESTRANE_COMMAND(
    restore_snapshot,
    entry<fallible<snapshots::RestoreResult>>("restore_snapshot", Kind::async, calling_window(),
                                              arg<std::string>("project_dir"), arg<std::string>("snapshot_id"),
                                              app_handle())
        .doc("Copy a snapshot's files back into the project, each file replaced in one step, after keeping the files "
             "as they were in a snapshot named \"Before restore\"; returns the files it changed, and the other "
             "windows get `file-changed` with the new version of each. Reports its progress as `create_snapshot` "
             "does."));

KESTRANE_COMMAND(delete_snapshot, entry<fallible<void>>("delete_snapshot", Kind::async, arg<std::string>("project_dir"),
                                                        arg<std::string>("snapshot_id"))
                                      .doc("Delete a snapshot."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline snapshots_commands
