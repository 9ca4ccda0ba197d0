#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/snapshots/snapshots.hpp"

namespace kestrane::commands {

/// Sends "snapshot-progress" for `action` ("create" or "restore") to the
/// calling window: always at the start and at the end, in between at most
/// every 100 ms. The window, folder and events must outlive the copy.
snapshots::Progress progress_to(const command::CallingWindow& window, const std::string& project_dir,
                                std::string action, Events& events);

/// Body of `create_snapshot`; tells the calling window how far the copy has
/// come with "snapshot-progress".
snapshots::SnapshotMeta create_snapshot(command::CallingWindow window, const std::string& project_dir,
                                        const std::string& name, Events& events);

/// Body of `list_snapshots`.
std::vector<snapshots::SnapshotMeta> list_snapshots(const std::string& project_dir);

/// Body of `restore_snapshot` over the snapshots of `data_root`; reports its
/// progress as create does. Every window but the calling one hears of each
/// file the restore wrote as of a change on disk ("file-changed" with its new
/// version); the calling one learns them from the answer.
snapshots::RestoreResult restore_snapshot_in(const command::CallingWindow& window,
                                             const std::filesystem::path& data_root, const std::string& project_dir,
                                             const std::string& snapshot_id, AppHandle& app);

/// Body of `restore_snapshot`: restore_snapshot_in over the process's data root.
snapshots::RestoreResult restore_snapshot(command::CallingWindow window, const std::string& project_dir,
                                          const std::string& snapshot_id, AppHandle& app);

/// Body of `delete_snapshot`.
void delete_snapshot(const std::string& project_dir, const std::string& snapshot_id);

/// Binds the four snapshot commands.
void bind_snapshot_commands(command::CommandTable& table);

}  // namespace kestrane::commands
