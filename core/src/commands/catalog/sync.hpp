/*
 * Declares the commands of a project's WebDAV sync: reading and saving its settings, running a
 * sync now and testing a connection. Reads mask the password as "****". The same "****" sent back
 * in a save, or in a test with a project folder, stands for the stored password, so the front end
 * can send a settings form back unchanged without ever holding the password.
 */
#pragma once

// The commands of a project's WebDAV sync.

#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "commands/sync_types.hpp"
#include "services/sync/sync_types.hpp"

namespace kestrane::catalog::inline sync_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(get_sync_config,
                 entry<fallible<commands::SyncConfigMasked>>("get_sync_config", Kind::async,
                                                             arg<std::string>("project_dir"))
                     .doc("The project's WebDAV sync settings, with the password masked as \"****\"."));

// Example: a form loaded with get_sync_config and saved unchanged sends "****" and so keeps the
// stored password; any other value is stored in its place.
KESTRANE_COMMAND(save_sync_config,
                 entry<fallible<void>>("save_sync_config", Kind::async, arg<std::string>("project_dir"),
                                       arg<sync::SyncConfig>("config"))
                     .doc("Store the project's WebDAV sync settings; a password of \"****\" keeps the stored one."));

KESTRANE_COMMAND(sync_now, entry<fallible<sync::SyncStatus>>("sync_now", Kind::async, calling_window(),
                                                             arg<std::string>("project_dir"), app_handle())
                               .doc("Synchronise the project with its WebDAV server now. The other windows get "
                                    "`file-changed` with the new version of each file the run wrote."));

// Without `project_dir` there is no stored password for "****" to stand for, so the masked value
// means the stored one only when a project folder is given.
KESTRANE_COMMAND(
    test_sync_connection,
    entry<fallible<bool>>("test_sync_connection", Kind::async, arg<std::string>("webdav_url"),
                          arg<std::string>("username"), arg<std::string>("password"),
                          arg<std::optional<std::string>>("project_dir"))
        .doc("Whether the WebDAV server answers with the given URL and credentials. With a project folder, a password "
             "of \"****\" stands for the one stored for that project."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline sync_commands
