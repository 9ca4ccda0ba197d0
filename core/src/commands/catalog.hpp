#pragma once

// Every command of the program, in its fixed order: wire name, kind,
// parameters in declaration order (arguments with their C++ types, and the
// values the dispatcher supplies), result and documentation. This one table
// is the source of the dispatcher's routing (lib/dispatch/command_table.hpp),
// of the command entries of the schema (lib/program/command_schema.hpp) and,
// through the exported schema, of the page's bindings
// (app/src/lib/ipc/bindings.ts). A command is declared here before its
// handler exists; it becomes routable once its group binds a handler to it
// (commands/<group>.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/ai_bridge_state.hpp"
#include "commands/ai_bridge_types.hpp"
#include "commands/ai_files_types.hpp"
#include "commands/claude_bridge_detect_types.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/claude_bridge_types.hpp"
#include "commands/cli_shim_types.hpp"
#include "commands/export_types.hpp"
#include "commands/file_types.hpp"
#include "commands/plugin_types.hpp"
#include "commands/portable.hpp"
#include "commands/publish_types.hpp"
#include "commands/recent_types.hpp"
#include "commands/sync_types.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "menu/menu_types.hpp"
#include "lib/launch/pending_open.hpp"
#include "models/file_state.hpp"
#include "models/image_host.hpp"
#include "models/plugin.hpp"
#include "models/project.hpp"
#include "models/publish.hpp"
#include "models/settings.hpp"
#include "models/template.hpp"
#include "models/template_file.hpp"
#include "services/encoding_state.hpp"
#include "services/file_routing_state.hpp"
#include "services/file_routing_types.hpp"
#include "services/file_watcher_state.hpp"
#include "services/image_host_types.hpp"
#include "services/plugin_host_state.hpp"
#include "services/publish_types.hpp"
#include "services/rope_document_state.hpp"
#include "services/rope_document_types.hpp"
#include "services/stored_file_notices.hpp"
#include "services/snapshots_types.hpp"
#include "services/sync_types.hpp"
#include "services/writing_stats_types.hpp"

namespace kestrane::catalog {

// KESTRANE_COMMAND(id, declaration) declares the command `id` once: the
// constant catalog::id, placed in the catalog's order by the line it is
// declared on. The count and the visiting order below derive from these
// declarations alone.
template <int Line>
struct Declared;
inline constexpr int kFirstLine = __LINE__;
#define KESTRANE_COMMAND(id, ...)                                                 \
  inline constexpr auto id = __VA_ARGS__;                                         \
  static_assert(id.name == #id, "a command's constant is named as the command"); \
  template <>                                                                     \
  struct Declared<__LINE__ - kFirstLine> {                                        \
    static constexpr const auto& declaration = id;                                \
  }

using command::app_handle;
using command::arg;
using command::calling_window;
using command::capability;
using command::entry;
using command::fallible;
using command::Kind;
using command::no_value;
using command::plain;
using command::state;

KESTRANE_COMMAND(read_file,
    entry<fallible<std::string>>("read_file", Kind::async, arg<std::string>("path"),
                                 state<encoding::EncodingState>("encoding_state"))
        .doc(
            "Read a text file and return it decoded (byte-order mark, else UTF-8, else a detected legacy encoding); a "
            "non-UTF-8 encoding is remembered for the path."));

KESTRANE_COMMAND(write_file,
    entry<fallible<void>>("write_file", Kind::async, arg<std::string>("path"), arg<std::string>("content"),
                          state<encoding::EncodingState>("encoding_state"), state<file_watcher::FileWatcherState>())
        .doc("Write text to a file in the encoding remembered for the path, through a temporary file and a rename."));

KESTRANE_COMMAND(get_file_encoding,
    entry<fallible<std::string>>("get_file_encoding", Kind::async, arg<std::string>("path"),
                                 state<encoding::EncodingState>("encoding_state"))
        .doc(
            "The encoding detected when the file was last read with `read_file`; \"UTF-8\" for a UTF-8 file and for a "
            "file never read."));

KESTRANE_COMMAND(list_directory,
    entry<fallible<std::vector<models::FileEntry>>>("list_directory", Kind::async, arg<std::string>("path"),
                                                    arg<std::optional<bool>>("show_hidden"))
        .doc("The entries of one folder; names that start with \".\" only when `showHidden` is true."));

KESTRANE_COMMAND(create_file,
    entry<fallible<std::string>>("create_file", Kind::async, arg<std::string>("parent_dir"),
                                 arg<std::string>("filename"))
        .doc(
            "Create an empty file in `parentDir`; a taken name gets \" 2\", \" 3\", ... before its extension. Returns "
            "the new path."));

KESTRANE_COMMAND(create_scratch_file,
    entry<fallible<std::string>>("create_scratch_file", Kind::async)
        .doc(
            "Create a scratch file for single-file mode in the folder \"kestrane\" of the user's cache folder, named "
            "\"kestrane_scratch_{}.md\" with the Unix time in milliseconds; the front end recognises unsaved scratch "
            "files by this pattern. Returns the absolute path."));

KESTRANE_COMMAND(create_directory,
    entry<fallible<std::string>>("create_directory", Kind::async, arg<std::string>("parent_dir"),
                                 arg<std::string>("name"))
        .doc("Create a folder in `parentDir`; a taken name gets \" 2\", \" 3\", .... Returns the new path."));

KESTRANE_COMMAND(rename_item,
    entry<fallible<std::string>>("rename_item", Kind::async, arg<std::string>("old_path"), arg<std::string>("new_name"),
                                 arg<std::optional<bool>>("allow_collision_bump"),
                                 state<encoding::EncodingState>("encoding_state"))
        .doc(
            "Rename a file or folder in place. With `allowCollisionBump` true a taken name gets \" 2\", \" 3\", ...; "
            "null or false fails on a collision. Returns the new path."));

KESTRANE_COMMAND(broadcast_file_renamed,
    entry<fallible<void>>("broadcast_file_renamed", Kind::async, arg<std::string>("old_path"),
                          arg<std::string>("new_path"), app_handle())
        .doc("Emit `file-renamed` with the old and the new path to all windows, so that each updates its tabs."));

KESTRANE_COMMAND(move_item,
    entry<fallible<std::string>>("move_item", Kind::async, arg<std::string>("source_path"),
                                 arg<std::string>("target_dir"), state<encoding::EncodingState>("encoding_state"))
        .doc(
            "Move a file or folder into `targetDir`, numbering on a collision (\"a.md\" becomes \"a 2.md\"); refuses "
            "to move a folder into its own descendant. Returns the new path."));

KESTRANE_COMMAND(delete_item,
    entry<fallible<void>>("delete_item", Kind::async, arg<std::string>("path"),
                          state<encoding::EncodingState>("encoding_state"))
        .doc("Delete a file, or a folder with its contents; a link goes alone, whatever it points to."));

KESTRANE_COMMAND(check_pandoc,
    entry<fallible<commands::PandocStatus>>("check_pandoc", Kind::async)
        .doc("Whether Pandoc is available, its version, the path in use and the configured override."));

KESTRANE_COMMAND(set_pandoc_path,
    entry<fallible<void>>("set_pandoc_path", Kind::async, arg<std::optional<std::string>>("path"))
        .doc(
            "Store the user's Pandoc path override; null clears it (back to automatic detection), and an empty string "
            "counts as null."));

KESTRANE_COMMAND(export_project,
    entry<fallible<std::string>>("export_project", Kind::async, arg<std::vector<std::string>>("input_files"),
                                 arg<std::string>("output_path"), arg<std::string>("format"),
                                 arg<std::vector<std::string>>("extra_args"))
        .doc(
            "Export the given Markdown files with Pandoc into `outputPath` in the format html, pdf, docx or epub, with "
            "extra Pandoc arguments. Returns a completion message."));

KESTRANE_COMMAND(detect_project,
    entry<fallible<std::optional<models::ProjectConfig>>>("detect_project", Kind::async, arg<std::string>("dir_path"))
        .doc("The project configuration of `dirPath`, or null when the folder is no project."));

KESTRANE_COMMAND(read_project_config,
    entry<fallible<models::ProjectConfig>>("read_project_config", Kind::async, arg<std::string>("dir_path"))
        .doc("The project configuration of `dirPath`."));

KESTRANE_COMMAND(get_effective_settings,
    entry<fallible<models::EffectiveSettings>>("get_effective_settings", Kind::async,
                                               arg<std::optional<std::string>>("dir_path"))
        .doc(
            "The effective settings: global settings overlaid with the project settings of `dirPath`; null `dirPath` "
            "gives the global settings alone (single-file mode)."));

KESTRANE_COMMAND(get_global_settings,
    entry<fallible<models::GlobalSettings>>("get_global_settings", Kind::async)
        .doc(
            "The global settings as stored, without any project overlay; the front end derives from them the plug-in "
            "entries that a project stores only where they differ."));

KESTRANE_COMMAND(write_global_settings,
    entry<fallible<void>>("write_global_settings", Kind::async, arg<std::optional<models::ViewConfig>>("view"),
                          arg<std::optional<models::NewFileConfig>>("new_file"),
                          arg<std::optional<models::PluginsConfig>>("plugins"))
        .doc(
            "Replace the given sections of the global settings; a section sent as null or left out keeps its stored "
            "value."));

KESTRANE_COMMAND(write_project_settings,
    entry<fallible<void>>("write_project_settings", Kind::async, arg<std::string>("dir_path"),
                          arg<std::optional<models::ViewConfig>>("view"),
                          arg<std::optional<models::NewFileConfig>>("new_file"),
                          arg<std::optional<models::PluginsConfig>>("plugins"))
        .doc(
            "Replace the given sections of the project settings file \".kestrane/project.toml\" in `dirPath`; the file "
            "must exist already (the folder is a project)."));

KESTRANE_COMMAND(take_stored_file_notices,
    entry<plain<std::vector<stored_file::StoredFileNotice>>>("take_stored_file_notices", Kind::sync)
        .doc(
            "Take what the writer has not yet been told about \"settings.json\" or \"recent-projects.json\" files "
            "that could not be read, and where their copies were kept; each finding is handed to one window only. "
            "A new finding is announced with `stored-file-notices`."));

KESTRANE_COMMAND(start_file_watcher,
    entry<fallible<void>>("start_file_watcher", Kind::async, arg<std::string>("dir_path"), capability<Events>(),
                          state<file_watcher::FileWatcherState>())
        .doc("Watch `dirPath` recursively and report changes as `directory-changed` and `file-changed` events."));

KESTRANE_COMMAND(stop_file_watcher,
    entry<fallible<void>>("stop_file_watcher", Kind::async, state<file_watcher::FileWatcherState>())
        .doc("Stop watching."));

KESTRANE_COMMAND(register_open_file,
    entry<fallible<void>>("register_open_file", Kind::async, arg<std::string>("path"),
                          state<file_watcher::FileWatcherState>())
        .doc("Add a file to the open files whose content changes the watcher reports."));

KESTRANE_COMMAND(unregister_open_file,
    entry<fallible<void>>("unregister_open_file", Kind::async, arg<std::string>("path"),
                          state<file_watcher::FileWatcherState>())
        .doc("Remove a file from the open files."));

KESTRANE_COMMAND(register_write_ignore,
    entry<fallible<void>>("register_write_ignore", Kind::async, arg<std::string>("path"),
                          state<file_watcher::FileWatcherState>())
        .doc(
            "Announce a write of the front end's own, so that the watcher reports no change for that path for a short "
            "time."));

KESTRANE_COMMAND(get_recent_projects,
    entry<fallible<std::vector<commands::RecentProject>>>("get_recent_projects", Kind::async, capability<Events>())
        .doc(
            "The recent projects, pinned ones first; folders that no longer exist are pruned afterwards and announced "
            "with `recent-projects-updated`."));

KESTRANE_COMMAND(add_recent_project,
    entry<fallible<void>>("add_recent_project", Kind::async, arg<std::string>("path"), arg<std::string>("name"))
        .doc("Put a project at the top of the recent projects."));

KESTRANE_COMMAND(remove_recent_project,
    entry<fallible<void>>("remove_recent_project", Kind::async, arg<std::string>("path"))
        .doc("Remove a project from the recent projects."));

KESTRANE_COMMAND(set_project_pinned,
    entry<fallible<void>>("set_project_pinned", Kind::async, arg<std::string>("path"), arg<bool>("pinned"))
        .doc("Pin or unpin one recent project; pinned projects always sort above unpinned ones."));

KESTRANE_COMMAND(reorder_recent_projects,
    entry<fallible<void>>("reorder_recent_projects", Kind::async, arg<std::vector<std::string>>("ordered_paths"))
        .doc(
            "Reorder the recent projects: each path's index in `orderedPaths` becomes its new sort position; paths not "
            "in the list keep theirs."));

KESTRANE_COMMAND(list_plugins,
    entry<fallible<std::vector<models::PluginInfo>>>("list_plugins", Kind::async, state<plugin_host::PluginHostState>(),
                                                     app_handle())
        .doc("Scan the plug-in folder and describe each plug-in found."));

KESTRANE_COMMAND(load_plugin,
    entry<fallible<void>>("load_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                          state<plugin_host::PluginHostState>())
                                        .doc("Load and activate a plug-in by its id."));

KESTRANE_COMMAND(unload_plugin,
    entry<fallible<void>>("unload_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                            state<plugin_host::PluginHostState>())
                                          .doc("Unload (deactivate) a plug-in."));

KESTRANE_COMMAND(reload_plugin,
    entry<fallible<void>>("reload_plugin", Kind::async, arg<std::string>("plugin_id"),
                                                            state<plugin_host::PluginHostState>())
                                          .doc(
                                              "Unload a plug-in and load it again from disk, so that edits of its "
                                              "\"manifest.toml\" or \"index.js\" take effect without a restart."));

KESTRANE_COMMAND(get_plugin_commands,
    entry<fallible<std::vector<models::RegisteredCommandInfo>>>("get_plugin_commands", Kind::async,
                                                                state<plugin_host::PluginHostState>())
        .doc("All commands that active plug-ins have registered."));

KESTRANE_COMMAND(invoke_plugin_command,
    entry<fallible<std::vector<commands::PluginReplacementResult>>>(
        "invoke_plugin_command", Kind::async, arg<std::string>("plugin_id"), arg<std::string>("command_id"),
        state<plugin_host::PluginHostState>())
        .doc("Run a registered plug-in command. Returns the text replacements that the plug-in asks for."));

KESTRANE_COMMAND(set_plugin_document_state,
    entry<fallible<void>>("set_plugin_document_state", Kind::async, arg<std::string>("content"),
                          arg<std::uint32_t>("selection_from"), arg<std::uint32_t>("selection_to"),
                          arg<std::uint32_t>("word_count"), state<plugin_host::PluginHostState>())
        .doc("Update the document state that plug-ins can read: text, selection and word count."));

KESTRANE_COMMAND(set_plugin_enabled,
    entry<fallible<void>>("set_plugin_enabled", Kind::async, arg<std::string>("plugin_id"), arg<bool>("enabled"),
                          state<plugin_host::PluginHostState>())
        .doc("Enable or disable a plug-in and store the choice; enabling also loads it, disabling unloads it."));

KESTRANE_COMMAND(scaffold_plugin,
    entry<fallible<std::string>>("scaffold_plugin", Kind::async, arg<std::string>("id"),
                                 arg<std::optional<std::string>>("display_name"))
        .doc(
            "Create a minimal plug-in in a folder named `id` inside the plug-in folder, with \"manifest.toml\" and "
            "\"index.js\"; `id` must match \"[a-z0-9][a-z0-9-]*\"; `displayName` defaults to the id. Returns the new "
            "folder's path."));

KESTRANE_COMMAND(get_plugins_dir,
    entry<fallible<std::string>>("get_plugins_dir", Kind::async)
                                            .doc("The absolute path of the plug-in folder, created when missing."));

KESTRANE_COMMAND(is_portable_mode,
    entry<plain<commands::PortableModeInfo>>("is_portable_mode", Kind::async)
                                             .doc("Whether the program runs in portable mode, and its data root."));

KESTRANE_COMMAND(rope_open,
    entry<fallible<rope_document::RopeDocumentMeta>>("rope_open", Kind::sync, arg<std::string>("path"),
                                                     state<rope_document::RopeDocumentState>())
        .doc("Open a large file as a rope document. Returns its metadata."));

KESTRANE_COMMAND(rope_get_lines,
    entry<fallible<rope_document::ViewportContent>>("rope_get_lines", Kind::sync, arg<std::string>("file_id"),
                                                    arg<std::size_t>("start_line"), arg<std::size_t>("end_line"),
                                                    state<rope_document::RopeDocumentState>())
        .doc("The text of a range of lines (0-based) and the range actually returned, clamped to the document."));

KESTRANE_COMMAND(rope_apply_edit,
    entry<fallible<std::size_t>>("rope_apply_edit", Kind::sync, arg<std::string>("file_id"),
                                 arg<std::size_t>("from_char"), arg<std::size_t>("to_char"), arg<std::string>("insert"),
                                 state<rope_document::RopeDocumentState>())
        .doc(
            "Replace the characters from `fromChar` to `toChar` (character offsets into the whole document, not bytes) "
            "with `insert`; an empty `insert` deletes. Returns the document's line count after the edit."));

KESTRANE_COMMAND(rope_save,
    entry<fallible<void>>("rope_save", Kind::async, arg<std::string>("file_id"),
                                                        state<rope_document::RopeDocumentState>(),
                                                        state<file_watcher::FileWatcherState>())
                                      .doc("Save the rope document to its file atomically."));

KESTRANE_COMMAND(rope_close,
    entry<fallible<void>>("rope_close", Kind::sync, arg<std::string>("file_id"),
                                                         state<rope_document::RopeDocumentState>())
                                       .doc("Close a rope document and release its memory."));

KESTRANE_COMMAND(rope_line_to_char,
    entry<fallible<std::size_t>>("rope_line_to_char", Kind::sync, arg<std::string>("file_id"), arg<std::size_t>("line"),
                                 state<rope_document::RopeDocumentState>())
        .doc("The character offset at which a line (0-based) starts."));

KESTRANE_COMMAND(read_draft_note,
    entry<fallible<std::optional<std::string>>>("read_draft_note", Kind::async, arg<std::string>("project_dir"),
                                                arg<std::string>("file_path"))
        .doc("The draft note kept for a manuscript file of the project, or null when there is none."));

KESTRANE_COMMAND(write_draft_note,
    entry<fallible<void>>("write_draft_note", Kind::async, arg<std::string>("project_dir"),
                          arg<std::string>("file_path"), arg<std::string>("content"))
        .doc("Store the draft note of a manuscript file."));

KESTRANE_COMMAND(delete_draft_note,
    entry<fallible<void>>("delete_draft_note", Kind::async, arg<std::string>("project_dir"),
                          arg<std::string>("file_path"))
        .doc("Delete the draft note of a manuscript file."));

KESTRANE_COMMAND(has_draft_note,
    entry<fallible<bool>>("has_draft_note", Kind::async, arg<std::string>("project_dir"), arg<std::string>("file_path"))
        .doc("Whether a manuscript file has a draft note."));

KESTRANE_COMMAND(search_in_project,
    entry<fallible<std::vector<commands::SearchMatch>>>("search_in_project", Kind::async, arg<std::string>("dir_path"),
                                                        arg<std::string>("query"))
        .doc("Case-insensitive search through the text files of the project."));

KESTRANE_COMMAND(create_snapshot,
    entry<fallible<snapshots::SnapshotMeta>>("create_snapshot", Kind::async, arg<std::string>("project_dir"),
                                             arg<std::string>("name"))
        .doc("Copy the project's text files into a new named snapshot."));

KESTRANE_COMMAND(list_snapshots,
    entry<fallible<std::vector<snapshots::SnapshotMeta>>>(
                                           "list_snapshots", Kind::async, arg<std::string>("project_dir"))
                                           .doc("The snapshots of the project, newest first."));

KESTRANE_COMMAND(restore_snapshot,
    entry<fallible<void>>("restore_snapshot", Kind::async, arg<std::string>("project_dir"),
                          arg<std::string>("snapshot_id"))
        .doc("Copy a snapshot's files back into the project."));

KESTRANE_COMMAND(delete_snapshot,
    entry<fallible<void>>("delete_snapshot", Kind::async, arg<std::string>("project_dir"),
                          arg<std::string>("snapshot_id"))
        .doc("Delete a snapshot."));

KESTRANE_COMMAND(record_writing_stats,
    entry<fallible<void>>("record_writing_stats", Kind::async, arg<std::string>("project_dir"),
                          arg<std::int64_t>("word_delta"), arg<std::uint64_t>("minutes"))
        .doc("Add a word delta and minutes of writing to today's statistics of the project."));

KESTRANE_COMMAND(get_writing_stats,
    entry<fallible<writing_stats::WritingStatsOverview>>("get_writing_stats", Kind::async,
                                                         arg<std::string>("project_dir"))
        .doc("The project's writing statistics: recent days, streak, today, chapters."));

KESTRANE_COMMAND(list_templates,
    entry<fallible<std::vector<models::TemplateInfo>>>("list_templates", Kind::async)
                                           .doc("The project templates: the built-in ones and the user's own."));

KESTRANE_COMMAND(create_project_from_template,
    entry<fallible<std::string>>("create_project_from_template", Kind::async, arg<std::string>("template_id"),
                                 arg<std::string>("project_name"), arg<std::string>("parent_dir"),
                                 arg<std::string>("locale"))
        .doc(
            "Create the project folder `projectName` in `parentDir` from a template, with texts for `locale`. Returns "
            "the project's path."));

KESTRANE_COMMAND(save_project_as_template,
    entry<fallible<models::TemplateInfo>>("save_project_as_template", Kind::async, arg<std::string>("project_dir"),
                                          arg<std::string>("template_name"))
        .doc("Save a project as a user template named `templateName`."));

KESTRANE_COMMAND(delete_template,
    entry<fallible<void>>("delete_template", Kind::async, arg<std::string>("template_id"))
        .doc("Delete a user template."));

KESTRANE_COMMAND(import_template_zip,
    entry<fallible<models::TemplateInfo>>("import_template_zip", Kind::async, arg<std::string>("zip_path"))
        .doc("Import a user template from a zip archive."));

KESTRANE_COMMAND(list_template_files,
    entry<fallible<std::vector<models::TemplateFileSummary>>>(
        "list_template_files", Kind::async, arg<std::optional<std::string>>("project_dir"), app_handle())
        .doc("The snippet templates: the bundled ones and, with `projectDir`, those of the project."));

KESTRANE_COMMAND(read_template_file,
    entry<fallible<models::TemplateFile>>("read_template_file", Kind::async, arg<models::TemplateSource>("source"),
                                          arg<std::string>("id"), arg<std::optional<std::string>>("project_dir"),
                                          app_handle())
        .doc("One snippet template, bundled or of the project, with its body."));

KESTRANE_COMMAND(write_template_file,
    entry<fallible<models::TemplateFileSummary>>(
        "write_template_file", Kind::async, arg<std::string>("project_dir"), arg<std::string>("id"),
        arg<models::TemplateFrontMatterInput>("front_matter"), arg<std::string>("body"))
        .doc("Write a snippet template of the project from its front matter and body."));

KESTRANE_COMMAND(rename_template_file,
    entry<fallible<models::TemplateFileSummary>>("rename_template_file", Kind::async, arg<std::string>("project_dir"),
                                                 arg<std::string>("old_id"), arg<std::string>("new_id"))
        .doc("Rename a snippet template of the project."));

KESTRANE_COMMAND(delete_template_file,
    entry<fallible<void>>("delete_template_file", Kind::async, arg<std::string>("project_dir"), arg<std::string>("id"))
        .doc("Delete a snippet template of the project."));

KESTRANE_COMMAND(duplicate_bundled_template,
    entry<fallible<models::TemplateFileSummary>>("duplicate_bundled_template", Kind::async,
                                                 arg<std::string>("project_dir"), arg<std::string>("bundled_id"),
                                                 arg<std::optional<std::string>>("new_id"), app_handle())
        .doc("Copy a bundled snippet template into the project, under `newId` or the first free id."));

KESTRANE_COMMAND(create_file_with_body,
    entry<fallible<std::string>>("create_file_with_body", Kind::async, arg<std::string>("dir"),
                                 arg<std::string>("filename"), arg<std::string>("body"))
        .doc(
            "Create a file in `dir` with `body`; a taken `filename` gets \"stem 2.ext\", \"stem 3.ext\", ... as in the "
            "file tree's new-file flow. Returns the absolute path. Serves templates of mode new-file, so that the "
            "front end need not clean the name, number it and write the file itself."));

KESTRANE_COMMAND(get_pending_open_files,
    entry<plain<std::vector<PendingFile>>>("get_pending_open_files", Kind::sync, state<PendingOpenFiles>())
        .doc("Take the files queued from the command line; the queue is empty afterwards."));

KESTRANE_COMMAND(get_pending_open_projects,
    entry<plain<std::vector<std::string>>>("get_pending_open_projects", Kind::sync, state<PendingOpenProjects>())
        .doc("Take the folders queued from the command line; the queue is empty afterwards."));

KESTRANE_COMMAND(route_single_file_open_cmd,
    entry<plain<file_routing::RouteResult>>(
        "route_single_file_open_cmd", Kind::async, arg<std::optional<std::string>>("source_label"),
        arg<std::string>("path"), arg<std::optional<std::uint32_t>>("line"), arg<std::optional<std::uint32_t>>("col"),
        arg<bool>("force_new"), state<file_routing::FileRoutingState>(), capability<Events>(), capability<Windows>())
        .doc(
            "Route the opening of one file among the open windows: the windows bid, the winner receives the file; the "
            "result names the winner, or none, and then the front end opens a new window."));

KESTRANE_COMMAND(submit_file_open_bid,
    entry<fallible<void>>("submit_file_open_bid", Kind::async, calling_window(), arg<std::uint64_t>("bid_id"),
                          arg<std::string>("window_label"), arg<bool>("can_claim"), arg<bool>("has_project"),
                          state<file_routing::FileRoutingState>())
        .doc("One window's bid, in answer to a `file-open-bid-request` event."));

KESTRANE_COMMAND(cli_shim_status,
    entry<fallible<commands::CliShimStatus>>("cli_shim_status", Kind::async)
        .doc("The state of the command-line launcher link."));

KESTRANE_COMMAND(install_cli_shim,
    entry<fallible<commands::CliShimStatus>>("install_cli_shim", Kind::async)
        .doc("Install the command-line launcher link."));

KESTRANE_COMMAND(read_image_data_uri,
    entry<fallible<std::string>>("read_image_data_uri", Kind::async, arg<std::string>("path"))
        .doc(
            "An image file as a data URI such as \"data:image/png;base64,...\"; lets the editor show local images "
            "without the asset scheme."));

KESTRANE_COMMAND(read_image_bytes,
    entry<fallible<std::vector<std::uint8_t>>>("read_image_bytes", Kind::async, arg<std::string>("path"))
        .doc(
            "A file's raw bytes; the front end loads local images named in Markdown this way before handing them to "
            "one of the `upload_image_*` commands."));

KESTRANE_COMMAND(upload_image_qiniu,
    entry<fallible<image_host::UploadResult>>("upload_image_qiniu", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc("Upload an image to a Qiniu bucket. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(upload_image_aliyun_oss,
    entry<fallible<image_host::UploadResult>>("upload_image_aliyun_oss", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc("Upload an image to an Aliyun OSS bucket. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(upload_image_s3,
    entry<fallible<image_host::UploadResult>>("upload_image_s3", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                                              arg<std::string>("filename"), arg<std::string>("mime"),
                                              arg<models::ProviderConfig>("config"))
        .doc("Upload an image to an S3-compatible bucket. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(upload_image_imgur,
    entry<fallible<image_host::UploadResult>>("upload_image_imgur", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc("Upload an image to Imgur. Returns the upload result with the image's public URL."));

KESTRANE_COMMAND(upload_image_smms,
    entry<fallible<image_host::UploadResult>>("upload_image_smms", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
                                              arg<std::string>("filename"), arg<std::string>("mime"),
                                              arg<models::ProviderConfig>("config"))
        .doc(
            "Upload an image to the image host of the `smms` provider. Returns the upload result with the image's "
            "public URL."));

KESTRANE_COMMAND(upload_image_custom,
    entry<fallible<image_host::UploadResult>>("upload_image_custom", Kind::async,
                                              arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
                                              arg<std::string>("mime"), arg<models::ProviderConfig>("config"))
        .doc(
            "Upload an image to a user-configured upload endpoint. Returns the upload result with the image's public "
            "URL."));

KESTRANE_COMMAND(get_image_host_settings,
    entry<fallible<models::ImageHostSettings>>("get_image_host_settings", Kind::async)
        .doc("The global `image_hosts` settings section."));

KESTRANE_COMMAND(set_image_host_settings,
    entry<fallible<void>>("set_image_host_settings", Kind::async, arg<models::ImageHostSettings>("settings"))
        .doc("Replace the global `image_hosts` settings section as a whole."));

KESTRANE_COMMAND(publish_to_ghost,
    entry<fallible<publish::PublishResult>>("publish_to_ghost", Kind::async, arg<publish::PublishInput>("input"),
                                            arg<models::PlatformConfig>("config"))
        .doc("Publish a post to a Ghost site."));

KESTRANE_COMMAND(publish_to_wordpress_self_hosted,
    entry<fallible<publish::PublishResult>>("publish_to_wordpress_self_hosted", Kind::async,
                                            arg<publish::PublishInput>("input"), arg<models::PlatformConfig>("config"))
        .doc("Publish a post to a self-hosted WordPress site."));

KESTRANE_COMMAND(publish_to_wordpress_com,
    entry<fallible<publish::PublishResult>>("publish_to_wordpress_com", Kind::async,
                                            arg<publish::PublishInput>("input"), arg<models::PlatformConfig>("config"))
        .doc("Publish a post to a site of the hosted WordPress service."));

KESTRANE_COMMAND(publish_to_medium,
    entry<fallible<publish::PublishResult>>("publish_to_medium", Kind::async, arg<publish::PublishInput>("input"),
                                            arg<models::PlatformConfig>("config"))
        .doc("Publish a post to Medium."));

KESTRANE_COMMAND(upload_post_image_ghost,
    entry<fallible<commands::PostImageUploadResult>>(
        "upload_post_image_ghost", Kind::async, arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
        arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
        .doc("Upload an image to a Ghost site for use in a post."));

KESTRANE_COMMAND(upload_post_image_wordpress_self_hosted,
    entry<fallible<commands::PostImageUploadResult>>(
        "upload_post_image_wordpress_self_hosted", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
        arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
        .doc("Upload an image to a self-hosted WordPress media library."));

KESTRANE_COMMAND(upload_post_image_wordpress_com,
    entry<fallible<commands::PostImageUploadResult>>(
        "upload_post_image_wordpress_com", Kind::async, arg<std::vector<std::uint8_t>>("bytes"),
        arg<std::string>("filename"), arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
        .doc("Upload an image to the media library of a site of the hosted WordPress service."));

KESTRANE_COMMAND(upload_post_image_medium,
    entry<fallible<commands::PostImageUploadResult>>(
        "upload_post_image_medium", Kind::async, arg<std::vector<std::uint8_t>>("bytes"), arg<std::string>("filename"),
        arg<std::string>("mime"), arg<models::PlatformConfig>("config"))
        .doc("Upload an image to Medium."));

KESTRANE_COMMAND(convert_markdown_to_html,
    entry<fallible<std::string>>("convert_markdown_to_html", Kind::async, arg<std::string>("markdown"))
        .doc(
            "Convert Markdown to HTML with Pandoc; the front end does this before publishing to Ghost and WordPress "
            "(Medium takes Markdown)."));

KESTRANE_COMMAND(verify_publish_channel,
    entry<fallible<std::string>>("verify_publish_channel", Kind::async, arg<models::PlatformConfig>("config"))
        .doc(
            "Check a channel's credentials without changing anything. Returns a short status line such as \"Connected "
            "as {}\"; a failure carries the platform's response body."));

KESTRANE_COMMAND(list_publish_tags,
    entry<fallible<std::vector<std::string>>>("list_publish_tags", Kind::async, arg<models::PlatformConfig>("config"))
        .doc(
            "The channel's existing tag names, for the publish dialog's completion; an empty list for platforms "
            "without a tag list."));

KESTRANE_COMMAND(read_clipboard_image,
    entry<fallible<commands::ClipboardImage>>("read_clipboard_image", Kind::async)
        .doc("The image on the system clipboard, as PNG bytes with its size."));

KESTRANE_COMMAND(get_publish_settings,
    entry<fallible<models::PublishSettings>>("get_publish_settings", Kind::async)
        .doc("The global `publish` settings section."));

KESTRANE_COMMAND(set_publish_settings,
    entry<fallible<void>>("set_publish_settings", Kind::async, arg<models::PublishSettings>("settings"))
        .doc("Replace the global `publish` settings section as a whole."));

KESTRANE_COMMAND(write_binary_file,
    entry<fallible<void>>("write_binary_file", Kind::async, arg<std::string>("path"), arg<std::string>("base64_data"))
        .doc(
            "Write bytes passed as base64 to a file; the front end saves pasted and dropped images this way, free of "
            "any text conversion."));

KESTRANE_COMMAND(reveal_in_file_manager,
    entry<fallible<void>>("reveal_in_file_manager", Kind::async, arg<std::string>("path"))
        .doc("Show a file or folder in the system's file manager."));

KESTRANE_COMMAND(duplicate_file,
    entry<fallible<std::string>>("duplicate_file", Kind::async, arg<std::string>("path"))
        .doc("Duplicate a file next to itself. Returns the copy's path."));

KESTRANE_COMMAND(log_startup_phase,
    entry<no_value>("log_startup_phase", Kind::sync, arg<std::string>("name"), arg<double>("since_start_ms"))
        .doc("Log a front-end start-up phase with the milliseconds that the front end measured on its own clock."));

KESTRANE_COMMAND(ai_fetch_stream_start,
    entry<fallible<std::string>>("ai_fetch_stream_start", Kind::async, arg<commands::AiFetchRequest>("req"),
                                 app_handle(), state<commands::AiBridgeState>())
        .doc(
            "Start a streamed HTTP request to an AI service. Returns the stream id; the stream arrives as "
            "`ai-stream://{streamId}` events."));

KESTRANE_COMMAND(ai_fetch_stream_cancel,
    entry<fallible<void>>("ai_fetch_stream_cancel", Kind::sync, arg<std::string>("stream_id"),
                          state<commands::AiBridgeState>())
        .doc("Cancel a running AI stream."));

KESTRANE_COMMAND(list_ai_sessions,
    entry<fallible<std::vector<commands::AiSessionFile>>>(
        "list_ai_sessions", Kind::sync, arg<std::string>("project_dir"), arg<commands::AiSessionKind>("kind"))
        .doc("The project's saved AI conversations of one kind, newest first."));

KESTRANE_COMMAND(read_ai_session,
    entry<fallible<std::optional<std::string>>>("read_ai_session", Kind::sync, arg<std::string>("project_dir"),
                                                arg<commands::AiSessionKind>("kind"), arg<std::string>("id"))
        .doc("One saved AI conversation as JSON text, or null when absent."));

KESTRANE_COMMAND(write_ai_session,
    entry<fallible<void>>("write_ai_session", Kind::sync, arg<std::string>("project_dir"),
                          arg<commands::AiSessionKind>("kind"), arg<std::string>("id"), arg<std::string>("body_json"))
        .doc("Store one AI conversation, given as JSON text."));

KESTRANE_COMMAND(delete_ai_session,
    entry<fallible<void>>("delete_ai_session", Kind::sync, arg<std::string>("project_dir"),
                          arg<commands::AiSessionKind>("kind"), arg<std::string>("id"))
        .doc("Delete one saved AI conversation."));

KESTRANE_COMMAND(list_ai_prompt_assets,
    entry<fallible<commands::AiPromptAssets>>("list_ai_prompt_assets", Kind::sync, arg<std::string>("project_dir"))
        .doc("The project's prompt commands, skills and memory text."));

KESTRANE_COMMAND(write_ai_memory,
    entry<fallible<void>>("write_ai_memory", Kind::sync, arg<std::string>("project_dir"), arg<std::string>("body"))
        .doc("Replace the project's AI memory text."));

KESTRANE_COMMAND(claude_cli_detect,
    entry<plain<std::optional<commands::DetectedCli>>>("claude_cli_detect", Kind::sync,
                                                       state<commands::ClaudeBridgeState>())
        .doc("Where the local `claude` agent is installed and its version, or null when none is found."));

KESTRANE_COMMAND(claude_cli_spawn,
    entry<fallible<std::string>>("claude_cli_spawn", Kind::async, arg<commands::ClaudeSpawnRequest>("req"),
                                 app_handle(), state<commands::ClaudeBridgeState>())
        .doc(
            "Start a session of the local `claude` agent. Returns the session id; its output arrives as "
            "`claude-stream://{sessionId}` events."));

KESTRANE_COMMAND(claude_cli_send,
    entry<fallible<void>>("claude_cli_send", Kind::async, arg<std::string>("session_id"), arg<std::string>("line"),
                          state<commands::ClaudeBridgeState>())
        .doc("Send one input line to an agent session."));

KESTRANE_COMMAND(claude_cli_kill,
    entry<fallible<void>>("claude_cli_kill", Kind::async, arg<std::string>("session_id"),
                          state<commands::ClaudeBridgeState>())
        .doc("End an agent session."));

KESTRANE_COMMAND(refresh_menu,
    entry<fallible<void>>("refresh_menu", Kind::async, arg<menu::MenuLabels>("labels"),
                          arg<std::vector<menu::RecentEntry>>("recent"), capability<MenuHost>())
        .doc("Rebuild the native menu from the front end's labels and recent projects."));

KESTRANE_COMMAND(set_window_appearance,
    entry<no_value>("set_window_appearance", Kind::sync, calling_window(), arg<bool>("dark"))
        .doc(
            "Match the native title bar's appearance to a dark or light theme where the platform draws it; no effect "
            "on Linux."));

KESTRANE_COMMAND(get_sync_config,
    entry<fallible<commands::SyncConfigMasked>>("get_sync_config", Kind::async, arg<std::string>("project_dir"))
        .doc("The project's WebDAV sync settings, with the password masked as \"****\"."));

KESTRANE_COMMAND(save_sync_config,
    entry<fallible<void>>("save_sync_config", Kind::async, arg<std::string>("project_dir"),
                          arg<sync::SyncConfig>("config"))
        .doc("Store the project's WebDAV sync settings; a password of \"****\" keeps the stored one."));

KESTRANE_COMMAND(sync_now,
    entry<fallible<sync::SyncStatus>>("sync_now", Kind::async, arg<std::string>("project_dir"))
        .doc("Synchronise the project with its WebDAV server now."));

KESTRANE_COMMAND(test_sync_connection,
    entry<fallible<bool>>("test_sync_connection", Kind::async, arg<std::string>("webdav_url"),
                          arg<std::string>("username"), arg<std::string>("password"))
        .doc("Whether the WebDAV server answers with the given URL and credentials."));

#undef KESTRANE_COMMAND
inline constexpr int kLastLine = __LINE__ - kFirstLine;

template <int Line>
concept declared_on = requires { Declared<Line>::declaration; };

/// Calls `visit` with each command's declaration, in catalog order.
template <class Visit>
constexpr void for_each_declared(Visit&& visit) {
  [&]<int... Line>(std::integer_sequence<int, Line...>) {
    (
        [&] {
          if constexpr (declared_on<Line>) visit(Declared<Line>::declaration);
        }(),
        ...);
  }(std::make_integer_sequence<int, kLastLine>{});
}

/// The number of commands of the program.
inline constexpr std::size_t command_count = [] {
  std::size_t count = 0;
  for_each_declared([&](const auto&) { ++count; });
  return count;
}();

}  // namespace kestrane::catalog

namespace kestrane::command {

/// Calls `visit` with each command's declaration, in catalog order.
template <class Visit>
constexpr void for_each_command(Visit&& visit) {
  catalog::for_each_declared(visit);
}

}  // namespace kestrane::command
