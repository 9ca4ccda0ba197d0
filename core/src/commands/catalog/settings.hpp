/*
 * Declares the commands over two settings layers: the global settings and a project's own file,
 * which overlays them. Reads return either the effective merge or the global layer alone. Writes
 * take each of the view, new-file and plug-in sections as optional, so one call can change any
 * subset of them. A last command hands out notices about stored files that could not be read.
 */
#pragma once

// The settings commands: the global settings, and a project's own over them.
// Bound in commands/settings.cpp.

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "models/settings.hpp"
#include "services/files/stored_file_notices.hpp"

namespace kestrane::catalog::inline settings_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Example: with `dirPath` null the result is the global settings alone, as for a single file
// opened without a project.
KESTRANE_COMMAND(
    get_effective_settings,
    entry<fallible<models::EffectiveSettings>>("get_effective_settings", Kind::async,
                                               arg<std::optional<std::string>>("dir_path"))
        .doc("The effective settings: global settings overlaid with the project settings of `dirPath`; null `dirPath` "
             "gives the global settings alone (single-file mode)."));

KESTRANE_COMMAND(
    get_global_settings,
    entry<fallible<models::GlobalSettings>>("get_global_settings", Kind::async)
        .doc("The global settings as stored, without any project overlay; the front end derives from them the plug-in "
             "entries that a project stores only where they differ."));

// Sending only `view` replaces the stored view section and leaves the new-file and plug-in
// sections as they were. Each section that is sent replaces the stored one whole.
KESTRANE_COMMAND(
    write_global_settings,
    entry<fallible<void>>("write_global_settings", Kind::async, arg<std::optional<models::ViewConfig>>("view"),
                          arg<std::optional<models::NewFileConfig>>("new_file"),
                          arg<std::optional<models::PluginsConfig>>("plugins"))
        .doc("Replace the given sections of the global settings; a section sent as null or left out keeps its stored "
             "value."));

// Unlike the global write, this one needs the folder to be a project already. It takes the calling
// window and the app handle to tell the other windows of the new file version.
KESTRANE_COMMAND(
    write_project_settings,
    entry<fallible<void>>("write_project_settings", Kind::async, calling_window(), arg<std::string>("dir_path"),
                          arg<std::optional<models::ViewConfig>>("view"),
                          arg<std::optional<models::NewFileConfig>>("new_file"),
                          arg<std::optional<models::PluginsConfig>>("plugins"), app_handle())
        .doc(
            "Replace the given sections of the project settings file \".kestrane/project.toml\" in `dirPath`; the file "
            "must exist already (the folder is a project). The other windows get `file-changed` with its new "
            "version."));

// Declared plain and sync. Taking hands each finding to one window only, so a second call or
// another window does not get the same finding again.
KESTRANE_COMMAND(
    take_stored_file_notices,
    entry<plain<std::vector<stored_file::StoredFileNotice>>>("take_stored_file_notices", Kind::sync)
        .doc("Take what the writer has not yet been told about \"settings.json\" or \"recent-projects.json\" files "
             "that could not be read, and where their copies were kept; each finding is handed to one window only. "
             "A new finding is announced with `stored-file-notices`."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline settings_commands
