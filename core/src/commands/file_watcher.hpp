#pragma once

#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/file_watcher_state.hpp"

namespace kestrane::commands {

void start_file_watcher(std::string dir_path, Events& events, file_watcher::FileWatcherState& state);
void stop_file_watcher(file_watcher::FileWatcherState& state);
void register_open_file(std::string path, file_watcher::FileWatcherState& state);
void unregister_open_file(std::string path, file_watcher::FileWatcherState& state);
void register_write_ignore(std::string path, file_watcher::FileWatcherState& state);

/// Binds the five watcher commands.
void bind_file_watcher_commands(command::CommandTable& table);

}  // namespace kestrane::commands
