/*
 * Exposes the WebDAV sync commands over the process's data root. They read the stored config with
 * its password masked, save a config, run a sync and test a connection. A sync run announces each
 * file it changed to the other windows after it finishes.
 */
#include "commands/sync.hpp"

#include "commands/catalog/sync.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/portable/portable.hpp"
#include "services/sync/sync_engine.hpp"
#include "services/sync/webdav.hpp"

namespace kestrane::commands {
namespace {

std::filesystem::path data_root() { return portable::data_root(); }

// The page never receives the stored password, only the fixed mask; password_stored tells whether
// a password exists, so an empty stored password gives false.
SyncConfigMasked get_sync_config(const std::string& project_dir) {
  const sync::SyncConfig config = sync::load_sync_config(data_root(), project_dir);
  return SyncConfigMasked{config.enabled, config.webdav_url,       config.username,
                          "****",         config.interval_minutes, !config.password.empty()};
}

void save_sync_config(const std::string& project_dir, sync::SyncConfig config) {
  sync::save_sync_config(data_root(), project_dir, std::move(config));
}

sync::SyncStatus sync_now(command::CallingWindow window, const std::string& project_dir, AppHandle& app) {
  return sync_project(window, data_root(), project_dir, app);
}

bool test_sync_connection(const std::string& webdav_url, const std::string& username, const std::string& password,
                          const std::optional<std::string>& project_dir) {
  webdav::Connection connection{webdav_url, username, password};
  // Only the exact mask together with a known project swaps in the stored password; any other text
  // is tested as typed.
  if (password == "****" && project_dir) {
    // The page shows the stored password masked; a test right after loading
    // the settings uses the stored one.
    try {
      // If the config fails to load, the AppError is dropped and the mask itself is tried as the
      // password.
      connection.password = sync::load_sync_config(data_root(), *project_dir).password;
    } catch (const AppError&) {
    }
  }
  return webdav::test_connection(connection);
}

}  // namespace

sync::SyncStatus sync_project(const command::CallingWindow& window, const std::filesystem::path& data_root,
                              const std::string& project_dir, AppHandle& app) {
  // The list of changed files from the run is announced only after the run returns.
  sync::SyncStatus status = sync::sync_now(data_root, project_dir);
  file_watcher::announce_writes(app, window.label, status.changed);
  return status;
}

void bind_sync_commands(command::CommandTable& table) {
  table.bind(catalog::get_sync_config, &get_sync_config);
  table.bind(catalog::save_sync_config, &save_sync_config);
  table.bind(catalog::sync_now, &sync_now);
  table.bind(catalog::test_sync_connection, &test_sync_connection);
}

}  // namespace kestrane::commands
