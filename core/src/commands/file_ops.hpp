#pragma once

// The file tree's commands: list, create, rename, move, delete, duplicate,
// binary writes, reveal and the rename announcement. Each validates the paths
// it is given and acts on the file system; a listing is remembered for the
// window that asked (services/watch/listed_folders.hpp).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/wire/wire.hpp"
#include "models/file_state.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/files/read_scope.hpp"
#include "services/watch/listed_folders.hpp"

namespace kestrane::commands {

/// The payload of "file-renamed".
struct FileRenamedPayload {
  std::string old_path;
  std::string new_path;
};

constexpr auto wire_shape(wire::type<FileRenamedPayload>) {
  return wire::record<FileRenamedPayload>("FileRenamedPayload", "kestrane_lib::models::file_state",
                                          wire::field("old_path", &FileRenamedPayload::old_path),
                                          wire::field("new_path", &FileRenamedPayload::new_path));
}

// Each command that acts inside a folder does so through the owner of the
// project that holds it (a folder of `scope`'s open projects, else the
// folder itself as its own root): nothing is read, made, renamed, removed or
// written through a link that leads out of the project.
/// A listing for the window's file tree (`in_tree`) is remembered for
/// `window`, which `listed` then looks at again.
std::vector<models::FileEntry> list_directory(command::CallingWindow window, std::string path,
                                              std::optional<bool> show_hidden, std::optional<bool> in_tree,
                                              read_scope::ReadScope& scope, file_watcher::ListedFolders& listed,
                                              AppHandle& app);
std::string create_file(std::string parent_dir, std::string filename, read_scope::ReadScope& scope);
std::string create_directory(std::string parent_dir, std::string name, read_scope::ReadScope& scope);
/// A new, empty scratch file in the "kestrane" folder of `cache_root` (the
/// user's cache folder when none is given).
std::string create_scratch_file(const std::optional<std::filesystem::path>& cache_root = std::nullopt);
/// The folder create_scratch_file makes its files in (none when no cache
/// folder can be determined), whether it exists yet or not: a file of a
/// scratch file's name anywhere else is the writer's own.
std::optional<std::string> scratch_folder(const std::optional<std::filesystem::path>& cache_root = std::nullopt);
std::string rename_item(std::string old_path, std::string new_name, std::optional<bool> allow_collision_bump,
                        encoding::EncodingState& encodings, read_scope::ReadScope& scope);
void broadcast_file_renamed(std::string old_path, std::string new_path, AppHandle& app);
/// Tells every window but `writer` that the program has just renamed
/// `old_path` to `new_path` ("file-renamed"), so a tab there follows the
/// file; the calling window learns it from the command's answer.
void announce_rename(AppHandle& app, std::string_view writer, const std::string& old_path, const std::string& new_path);
std::string move_item(std::string source_path, std::string target_dir, encoding::EncodingState& encodings,
                      read_scope::ReadScope& scope);
void delete_item(std::string path, encoding::EncodingState& encodings, read_scope::ReadScope& scope);
/// The commands `rename_item` and `move_item`: rename_item and move_item,
/// and the recovery copies of the files moved inside an open project follow
/// them to their new names, the calling window's and those of windows that
/// are gone (services/files/recovery_copies.hpp), as do their draft notes
/// (draft_notes::NotesFollowing, recorded before the entry moves).
std::string rename_item_for(const command::CallingWindow& window, std::string old_path, std::string new_name,
                            std::optional<bool> allow_collision_bump, encoding::EncodingState& encodings,
                            read_scope::ReadScope& scope, Windows& windows);
std::string move_item_for(const command::CallingWindow& window, std::string source_path, std::string target_dir,
                          encoding::EncodingState& encodings, read_scope::ReadScope& scope, Windows& windows);
/// The command `renamed_to`: where the program itself renamed or moved
/// `path`, or a folder holding it, in the last seconds
/// (file_watcher::RecentRenames); nothing otherwise.
std::optional<std::string> renamed_to(std::string path);
/// The command `delete_item`: delete_item, and the recovery copies of the
/// files it deleted inside an open project go too, the calling window's and
/// those of windows that are gone (services/files/recovery_copies.hpp). Their
/// draft notes stay: the writer's own text, never removed for them. The
/// other windows hear of it ("file-deleted", file_watcher::announce_deletion).
void delete_item_for(const command::CallingWindow& window, std::string path, encoding::EncodingState& encodings,
                     read_scope::ReadScope& scope, AppHandle& app);
void write_binary_file(std::string path, std::string base64_data, read_scope::ReadScope& scope);
/// Shows the folder of `path` (a folder itself, or the one holding a file)
/// through the desktop's opener, waiting for it at most `kRevealLimit`.
void reveal_in_file_manager(std::string path);
inline constexpr std::chrono::milliseconds kRevealLimit{10'000};
void reveal_in_file_manager_within(std::string path, std::chrono::milliseconds limit);
std::string duplicate_file(std::string path, read_scope::ReadScope& scope);
/// The file at `path` as a data URI ("data:image/png;base64,..."), its type
/// taken from the extension; lets the editor show a local picture.
std::string read_image_data_uri(std::string path, read_scope::ReadScope& scope);

}  // namespace kestrane::commands
