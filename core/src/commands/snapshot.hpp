#pragma once

#include <string>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/snapshots_types.hpp"

namespace kestrane::commands {

/// Body of `create_snapshot`; tells the calling window how far the copy has
/// come with "snapshot-progress".
snapshots::SnapshotMeta create_snapshot(command::CallingWindow window, const std::string& project_dir,
                                        const std::string& name, Events& events);

/// Body of `list_snapshots`.
std::vector<snapshots::SnapshotMeta> list_snapshots(const std::string& project_dir);

/// Body of `restore_snapshot`; reports its progress as create does.
void restore_snapshot(command::CallingWindow window, const std::string& project_dir, const std::string& snapshot_id,
                      Events& events);

/// Body of `delete_snapshot`.
void delete_snapshot(const std::string& project_dir, const std::string& snapshot_id);

/// Binds the four snapshot commands.
void bind_snapshot_commands(command::CommandTable& table);

}  // namespace kestrane::commands
