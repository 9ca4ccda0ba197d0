/*
 * Binds the snapshot commands to the snapshot service under the process's data root, stamping each
 * create and restore with the current Unix time in seconds. Create and restore report progress to
 * the calling window through a throttled callback from progress_to. After a restore returns, every
 * file it changed is announced to the other windows.
 */
#include "commands/snapshot.hpp"

#include <chrono>
#include <memory>

#include "commands/catalog/snapshots.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/portable/portable.hpp"
#include "services/snapshots/snapshots.hpp"

namespace kestrane::commands {
namespace {

// Progress goes out at most this often, and always at the start and the end.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

// The returned callback holds references to window, project_dir and events, so they must live
// until the operation ends; only action is copied in.
snapshots::Progress progress_to(const command::CallingWindow& window, const std::string& project_dir,
                                std::string action, Events& events) {
  // Shared, so every copy of the callback sees the same time of the last send. It starts at the
  // clock's epoch.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [&window, &project_dir, &events, action = std::move(action), last](std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Example with total 500: calls at done 0, done 3 at 40 ms, done 7 at 120 ms and done 500 at
    // 130 ms send 0, 7 and 500. Done 3 is dropped, as it comes under 100 ms after the send at 0.
    if (done != 0 && done != total && now - *last < kProgressInterval) return;
    *last = now;
    events.emit_to(window.label, "snapshot-progress",
                   wire::to_text(snapshots::SnapshotProgress{project_dir, action, done, total}));
  };
}

namespace {

// Wall-clock seconds since the Unix epoch, handed to the services as a parameter.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

snapshots::SnapshotMeta create_snapshot(command::CallingWindow window, const std::string& project_dir,
                                        const std::string& name, Events& events) {
  return snapshots::create_snapshot(portable::data_root(), project_dir, name, now_seconds(),
                                    progress_to(window, project_dir, "create", events));
}

std::vector<snapshots::SnapshotMeta> list_snapshots(const std::string& project_dir) {
  return snapshots::list_snapshots(portable::data_root(), project_dir);
}

snapshots::RestoreResult restore_snapshot_in(const command::CallingWindow& window,
                                             const std::filesystem::path& data_root, const std::string& project_dir,
                                             const std::string& snapshot_id, AppHandle& app) {
  // The progress callback refers to window and project_dir, which both outlive this call.
  snapshots::RestoreResult result = snapshots::restore_snapshot(data_root, project_dir, snapshot_id, now_seconds(),
                                                                progress_to(window, project_dir, "restore", app));
  // Announced only after the restore returns, using the changed list from its result.
  file_watcher::announce_writes(app, window.label, result.changed);
  return result;
}

snapshots::RestoreResult restore_snapshot(command::CallingWindow window, const std::string& project_dir,
                                          const std::string& snapshot_id, AppHandle& app) {
  return restore_snapshot_in(window, portable::data_root(), project_dir, snapshot_id, app);
}

void delete_snapshot(const std::string& project_dir, const std::string& snapshot_id) {
  snapshots::delete_snapshot(portable::data_root(), project_dir, snapshot_id);
}

void bind_snapshot_commands(command::CommandTable& table) {
  table.bind(catalog::create_snapshot, &create_snapshot);
  table.bind(catalog::list_snapshots, &list_snapshots);
  table.bind(catalog::restore_snapshot, &restore_snapshot);
  table.bind(catalog::delete_snapshot, &delete_snapshot);
}

}  // namespace kestrane::commands
