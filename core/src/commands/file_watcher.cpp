/*
 * Binds the four watcher commands and the window-closed hook. Each of these ties a window's file
 * watch to its project in the read scope. Starting a watch opens the project and resets the listed
 * folders before the watch starts. Stopping or closing drops the project before the watch.
 * start_file_watcher also clears everything again when the window closed during the start, whether
 * the start succeeded or threw.
 */
#include "commands/file_watcher.hpp"

#include "commands/catalog/file_watcher.hpp"
#include "lib/dispatch/command_table.hpp"

namespace kestrane::commands {

void start_file_watcher(command::CallingWindow window, std::string dir_path, AppHandle& app,
                        file_watcher::FileWatcherState& state, read_scope::ReadScope& scope,
                        file_watcher::ListedFolders& listed) {
  // The window's project whether or not the watch starts: its file
  // commands are held to it either way.
  scope.open_project(window.label, dir_path);
  // Told before the watch starts, so the folders listed outside the new project are forgotten even
  // when the start throws.
  listed.opening_project(window.label, dir_path);
  // A window that closed while its project was being opened keeps neither.
  const auto unless_closed = [&] {
    if (!window_is_open(app, window.label)) window_closed(window.label, state, scope);
  };
  try {
    state.start(dir_path, app, window.label);
  } catch (...) {
    // A failed start still runs the closed-window check before rethrowing, so a window that closed
    // meanwhile keeps neither the project nor the watch state.
    unless_closed();
    throw;
  }
  // The same check after a successful start covers a window that closed while the watch was being
  // set up.
  unless_closed();
}

void stop_file_watcher(command::CallingWindow window, file_watcher::FileWatcherState& state,
                       read_scope::ReadScope& scope) {
  // The project is closed before the watch stops, the same order window_closed uses.
  scope.close_project(window.label);
  state.stop(window.label);
}

void window_closed(const std::string& label, file_watcher::FileWatcherState& state, read_scope::ReadScope& scope) {
  scope.close_project(label);
  state.window_closed(label);
}

void register_open_file(command::CallingWindow window, std::string path, file_watcher::FileWatcherState& state) {
  state.register_open_file(path, window.label);
}

void unregister_open_file(command::CallingWindow window, std::string path, file_watcher::FileWatcherState& state) {
  state.unregister_open_file(path, window.label);
}

void bind_file_watcher_commands(command::CommandTable& table) {
  table.bind(catalog::start_file_watcher, &start_file_watcher);
  table.bind(catalog::stop_file_watcher, &stop_file_watcher);
  table.bind(catalog::register_open_file, &register_open_file);
  table.bind(catalog::unregister_open_file, &unregister_open_file);
}

}  // namespace kestrane::commands
