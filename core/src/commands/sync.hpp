#pragma once

// The WebDAV sync commands over the process's data root.

#include <filesystem>
#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/sync/sync_types.hpp"

namespace kestrane::commands {

/// Body of `sync_now` over the sync settings and state of `data_root`. Every
/// window but the calling one hears of each file the run wrote (downloads
/// and conflict copies) as of a change on disk ("file-changed" with its new
/// version); the calling one learns them from the answer.
sync::SyncStatus sync_project(const command::CallingWindow& window, const std::filesystem::path& data_root,
                              const std::string& project_dir, AppHandle& app);

void bind_sync_commands(command::CommandTable& table);

}  // namespace kestrane::commands
