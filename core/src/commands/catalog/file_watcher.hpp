/*
 * Declares the file watcher's four commands in two pairs: start and stop a window's recursive
 * project watch, and register or unregister a file the window has open. All four take the calling
 * window and FileWatcherState, so watches and open files are held per window. Starting a watch
 * also drops, through ListedFolders, the folders that window listed outside its project.
 */
#pragma once

// The file watcher's commands: the watched folder and the open files. Bound in
// commands/file_watcher.cpp.

#include <string>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/watch/listed_folders.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline file_watcher_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Besides the watcher state, it takes ReadScope and ListedFolders; app_handle() sends the
// `directory-changed` and `file-changed` events.
KESTRANE_COMMAND(
    start_file_watcher,
    entry<fallible<void>>("start_file_watcher", Kind::async, calling_window(), arg<std::string>("dir_path"),
                          app_handle(), state<file_watcher::FileWatcherState>(), state<read_scope::ReadScope>(),
                          state<file_watcher::ListedFolders>("listed_folders"))
        .doc("Watch `dirPath` recursively for the calling window and report changes as `directory-changed` and "
             "`file-changed` events (the latter with the file's new version, never for the program's own writes) "
             "to the windows whose project holds them; `dirPath` is then the calling window's project, and the "
             "folders it listed outside it are no longer looked at. Other windows keep their own watches."));

// Takes no folder: the calling window alone names the watch to stop.
KESTRANE_COMMAND(stop_file_watcher,
                 entry<fallible<void>>("stop_file_watcher", Kind::async, calling_window(),
                                       state<file_watcher::FileWatcherState>(), state<read_scope::ReadScope>())
                     .doc("Stop the calling window's watch; the calling window has no project any more. Other windows "
                          "watching the same folder go on hearing of it."));

// Registration is per window, so the same file registered from two windows is held for both, which
// is what unregister_open_file relies on.
KESTRANE_COMMAND(
    register_open_file,
    entry<fallible<void>>("register_open_file", Kind::async, calling_window(), arg<std::string>("path"),
                          state<file_watcher::FileWatcherState>())
        .doc("Add a file to the open files whose content changes the watcher reports, as one the calling window "
             "has open."));

// Example: with windows A and B both holding "a.md", A unregistering keeps it reported, and only B
// unregistering afterwards removes it.
KESTRANE_COMMAND(
    unregister_open_file,
    entry<fallible<void>>("unregister_open_file", Kind::async, calling_window(), arg<std::string>("path"),
                          state<file_watcher::FileWatcherState>())
        .doc("The calling window has the file open no more: it leaves the open files unless another window "
             "has it open."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_watcher_commands
