/*
 * Declares the plug-in commands. All but scaffold_plugin and get_plugins_dir take PluginHostState:
 * listing, loading, unloading, reloading, enabling, reading registered commands and running them.
 * A window pushes its document through set_plugin_document_state, and its invoke_plugin_command
 * then runs against that copy. An invocation therefore sees the text the same window set last.
 * scaffold_plugin and get_plugins_dir work on the plug-in folder alone.
 */
#pragma once

// The plug-in commands: the plug-in folder, loading and unloading, the plug-
// ins' own commands and the document state they read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/plugin_types.hpp"
#include "models/plugin.hpp"
#include "services/plugins/plugin_host_state.hpp"

namespace kestrane::catalog::inline plugins_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// app_handle() is given along with the host state, and each plug-in found yields one PluginInfo.
KESTRANE_COMMAND(list_plugins,
                 entry<fallible<std::vector<models::PluginInfo>>>("list_plugins", Kind::async,
                                                                  state<plugin_host::PluginHostState>(), app_handle())
                     .doc("Scan the plug-in folder and describe each plug-in found."));

KESTRANE_COMMAND(load_plugin, entry<fallible<void>>("load_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                    state<plugin_host::PluginHostState>())
                                  .doc("Load and activate a plug-in by its id."));

KESTRANE_COMMAND(unload_plugin, entry<fallible<void>>("unload_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                      state<plugin_host::PluginHostState>())
                                    .doc("Unload (deactivate) a plug-in."));

// Works as unload_plugin followed by load_plugin, so the plug-in's files are read again.
KESTRANE_COMMAND(reload_plugin, entry<fallible<void>>("reload_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                      state<plugin_host::PluginHostState>())
                                    .doc("Unload a plug-in and load it again from disk, so that edits of its "
                                         "\"manifest.toml\" or \"index.js\" take effect without a restart."));

// Only active plug-ins contribute, so a plug-in's commands leave this list once it is unloaded.
KESTRANE_COMMAND(get_plugin_commands,
                 entry<fallible<std::vector<models::RegisteredCommandInfo>>>("get_plugin_commands", Kind::async,
                                                                             state<plugin_host::PluginHostState>())
                     .doc("All commands that active plug-ins have registered."));

// command_id is paired with plugin_id. The answer is a list of replacements for the front end to
// apply, since the command runs on the stored state and not on the editor.
KESTRANE_COMMAND(
    invoke_plugin_command,
    entry<fallible<std::vector<commands::PluginReplacementResult>>>("invoke_plugin_command", Kind::async,
                                                                    calling_window(), arg<std::string>("plugin_id"),
                                                                    arg<std::string>("command_id"),
                                                                    state<plugin_host::PluginHostState>())
        .doc("Run a registered plug-in command against the calling window's document state. Returns the text "
             "replacements that the plug-in asks for."));

// selection_from and selection_to are unsigned 32-bit offsets, and word_count is supplied by the
// caller rather than counted from content.
KESTRANE_COMMAND(set_plugin_document_state,
                 entry<fallible<void>>("set_plugin_document_state", Kind::async, calling_window(),
                                       arg<std::string>("content"), arg<std::uint32_t>("selection_from"),
                                       arg<std::uint32_t>("selection_to"), arg<std::uint32_t>("word_count"),
                                       state<plugin_host::PluginHostState>())
                     .doc("Update the document state that plug-ins can read: text, selection and word count. Each "
                          "window has its own, which its `invoke_plugin_command` runs against."));

// Unlike load_plugin and unload_plugin, the choice is stored as well.
KESTRANE_COMMAND(
    set_plugin_enabled,
    entry<fallible<void>>("set_plugin_enabled", Kind::async, arg<std::string>("plugin_id"), arg<bool>("enabled"),
                          state<plugin_host::PluginHostState>())
        .doc("Enable or disable a plug-in and store the choice; enabling also loads it, disabling unloads it."));

// Example: "word-stats" fits the id pattern, while "-stats" (leading hyphen) and "Word_Stats"
// (capital letters, underscore) do not.
KESTRANE_COMMAND(
    scaffold_plugin,
    entry<fallible<std::string>>("scaffold_plugin", Kind::async, arg<std::string>("id"),
                                 arg<std::optional<std::string>>("display_name"))
        .doc("Create a minimal plug-in in a folder named `id` inside the plug-in folder, with \"manifest.toml\" and "
             "\"index.js\"; `id` must match \"[a-z0-9][a-z0-9-]*\"; `displayName` defaults to the id. Returns the new "
             "folder's path."));

// Async and fallible since it may have to create the folder before answering.
KESTRANE_COMMAND(get_plugins_dir, entry<fallible<std::string>>("get_plugins_dir", Kind::async)
                                      .doc("The absolute path of the plug-in folder, created when missing."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline plugins_commands
