#pragma once

#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/watch/listed_folders.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::commands {

/// Watches `dir_path` for the calling window, which then has it as its
/// project for `scope`; the folders the window listed outside it are
/// forgotten. The other windows' watches go on as they were.
void start_file_watcher(command::CallingWindow window, std::string dir_path, AppHandle& app,
                        file_watcher::FileWatcherState& state, read_scope::ReadScope& scope,
                        file_watcher::ListedFolders& listed);
/// The calling window watches nothing and has no project any more.
void stop_file_watcher(command::CallingWindow window, file_watcher::FileWatcherState& state,
                       read_scope::ReadScope& scope);
/// The window `label` has closed: its watch, its open files and its
/// project go. The shell tells it (shell::Config::window_closed).
void window_closed(const std::string& label, file_watcher::FileWatcherState& state, read_scope::ReadScope& scope);
void register_open_file(command::CallingWindow window, std::string path, file_watcher::FileWatcherState& state);
void unregister_open_file(command::CallingWindow window, std::string path, file_watcher::FileWatcherState& state);

/// Binds the four watcher commands.
void bind_file_watcher_commands(command::CommandTable& table);

}  // namespace kestrane::commands
