/*
 * Declares the file tree's commands for listing, creating, renaming, moving and deleting, plus
 * broadcast_file_renamed and renamed_to, which let windows follow a rename. ReadScope goes to
 * list_directory, create_file, create_directory, rename_item, move_item and delete_item.
 * rename_item, move_item and delete_item also take EncodingState and the calling window.
 * scratch_folder and renamed_to are sync, and the rest are async.
 */
#pragma once

// The file tree's commands: list, create, rename, move, delete. Bound in
// commands/file.cpp.

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "models/file_state.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/files/read_scope.hpp"
#include "services/watch/listed_folders.hpp"

namespace kestrane::catalog::inline file_tree_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// show_hidden and in_tree are optional, and hidden names appear only for an explicit true. The
// ListedFolders state, named "listed_folders", comes with in_tree polling, and app_handle() sends
// `directory-changed`.
KESTRANE_COMMAND(list_directory,
                 entry<fallible<std::vector<models::FileEntry>>>(
                     "list_directory", Kind::async, calling_window(), arg<std::string>("path"),
                     arg<std::optional<bool>>("show_hidden"), arg<std::optional<bool>>("in_tree"),
                     state<read_scope::ReadScope>(), state<file_watcher::ListedFolders>("listed_folders"), app_handle())
                     .doc("The entries of one folder; names that start with \".\" only when `showHidden` is true. "
                          "With `inTree` (the calling window's file tree shows them) the folder is then looked at "
                          "again every 15 seconds, and the window gets `directory-changed` for it once when what "
                          "it lists has changed."));

// Example: with "notes.md" taken, the new file is "notes 2.md", and with that taken too, "notes
// 3.md".
KESTRANE_COMMAND(
    create_file,
    entry<fallible<std::string>>("create_file", Kind::async, arg<std::string>("parent_dir"),
                                 arg<std::string>("filename"), state<read_scope::ReadScope>())
        .doc("Create an empty file in `parentDir`; a taken name gets \" 2\", \" 3\", ... before its extension. Returns "
             "the new path."));

// Takes no arguments and no read scope. Example: at a Unix time of 123456 ms the file is
// "kestrane_scratch_123456.md".
KESTRANE_COMMAND(
    create_scratch_file,
    entry<fallible<std::string>>("create_scratch_file", Kind::async)
        .doc("Create a scratch file for single-file mode in the folder \"kestrane\" of the user's cache folder, named "
             "\"kestrane_scratch_{}.md\" with the Unix time in milliseconds; the front end recognises unsaved scratch "
             "files by this pattern. Returns the absolute path."));

// Sync and plain: there is no error path, and a null stands in when no cache folder can be found.
KESTRANE_COMMAND(scratch_folder,
                 entry<plain<std::optional<std::string>>>("scratch_folder", Kind::sync)
                     .doc("The folder `create_scratch_file` makes its files in, or null when no cache folder can be "
                          "determined. Only a file there is an untitled scratch file; one of such a name elsewhere is "
                          "the writer's own."));

// Numbered like create_file, but with no extension to number before: "drafts", then "drafts 2".
KESTRANE_COMMAND(
    create_directory,
    entry<fallible<std::string>>("create_directory", Kind::async, arg<std::string>("parent_dir"),
                                 arg<std::string>("name"), state<read_scope::ReadScope>())
        .doc("Create a folder in `parentDir`; a taken name gets \" 2\", \" 3\", .... Returns the new path."));

// allow_collision_bump is optional, and null behaves as false. Besides the read scope, it takes
// the calling window, the Windows capability and EncodingState.
KESTRANE_COMMAND(
    rename_item,
    entry<fallible<std::string>>("rename_item", Kind::async, calling_window(), arg<std::string>("old_path"),
                                 arg<std::string>("new_name"), arg<std::optional<bool>>("allow_collision_bump"),
                                 state<encoding::EncodingState>("encoding_state"), state<read_scope::ReadScope>(),
                                 capability<Windows>())
        .doc("Rename a file or folder in place. With `allowCollisionBump` true a taken name gets \" 2\", \" 3\", ...; "
             "null or false fails on a collision. Returns the new path. The recovery copies of the files renamed "
             "follow them."));

KESTRANE_COMMAND(
    broadcast_file_renamed,
    entry<fallible<void>>("broadcast_file_renamed", Kind::async, arg<std::string>("old_path"),
                          arg<std::string>("new_path"), app_handle())
        .doc("Emit `file-renamed` with the old and the new path to all windows, so that each updates its tabs."));

// Unlike rename_item, it has no flag to turn the numbering off: a collision always yields a
// numbered name.
KESTRANE_COMMAND(
    move_item,
    entry<fallible<std::string>>("move_item", Kind::async, calling_window(), arg<std::string>("source_path"),
                                 arg<std::string>("target_dir"), state<encoding::EncodingState>("encoding_state"),
                                 state<read_scope::ReadScope>(), capability<Windows>())
        .doc("Move a file or folder into `targetDir`, numbering on a collision (\"a.md\" becomes \"a 2.md\"); refuses "
             "to move a folder into its own descendant. Returns the new path. The recovery copies of the files moved "
             "follow them."));

// Example: if the program moved "book/ch1" to "book/part1/ch1" within the last 10 seconds, asking
// for "book/ch1/a.md" answers where that file went; after the 10 seconds it answers null.
KESTRANE_COMMAND(renamed_to,
                 entry<plain<std::optional<std::string>>>("renamed_to", Kind::sync, arg<std::string>("path"))
                     .doc("Where the program itself renamed or moved `path`, or a folder holding it, in the last 10 "
                          "seconds (by any window), or null: a window that finds a file it has open gone before "
                          "`file-renamed` reaches it follows the rename instead."));

// app_handle() carries `file-deleted`, and EncodingState is given alongside the read scope and the
// calling window.
KESTRANE_COMMAND(delete_item,
                 entry<fallible<void>>("delete_item", Kind::async, calling_window(), arg<std::string>("path"),
                                       state<encoding::EncodingState>("encoding_state"), state<read_scope::ReadScope>(),
                                       app_handle())
                     .doc("Delete a file, or a folder with its contents; a link goes alone, whatever it points to. The "
                          "recovery copies of the files deleted go with them. The other windows get `file-deleted` "
                          "with the path."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_tree_commands
