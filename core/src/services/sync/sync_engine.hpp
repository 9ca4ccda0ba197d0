#pragma once

// A project's two-way WebDAV sync run. Its settings and memory under the
// data root are sync_config.hpp's, the project folder's side
// sync_local_files.hpp's, the server's collection sync_collection.hpp's and
// the server's locks sync_locks.hpp's.
//
// A run compares every syncable file of the project folder, sub-folders
// included, with the project's collection on the server and its sub-
// collections. It remembers what both sides looked like after the last run
// (local times and sizes, the server's times, lengths and entity tags), so a
// side counts as changed only when it differs from that memory: an upload is
// not downloaded back, and a file changed on both sides is kept locally with
// the server's copy saved beside it. Nothing is ever deleted, and a download
// never replaces a local file in place or over an edit made during the run.
// Runs of one project wait for each other, in this process and across
// processes.
//
// An upload holds the server's lock on its file while it checks and sends
// it, noted in the run's journal of held locks until it is given back. A
// lock another computer holds means the file goes at the next sync. The
// empty file a lock makes on a new name (or a resource with no content at
// all) is not a chapter: it is never downloaded, and an upload goes over it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "services/files/project_files.hpp"
#include "services/sync/sync_config.hpp"
#include "services/sync/sync_local_files.hpp"
#include "services/sync/sync_types.hpp"

namespace kestrane::sync {

struct RunOptions {
  std::chrono::milliseconds request_timeout{60'000};
  /// The largest file a download takes; a larger one is an error.
  std::uint64_t max_file_bytes = kWholeFileLimit;
  /// The free space downloads leave on the project's disk: a file that would
  /// take more (as the server announces it, or as its bytes come) is not
  /// kept, and the run brings nothing more.
  std::uint64_t keep_free_bytes = 64u << 20;
  /// The free space of a folder of the project (relative; empty for the
  /// root) as the downloads into it see it (tests give a small disk); its
  /// file system's own when empty.
  std::function<std::optional<std::uint64_t>(std::string_view folder)> free_space{};
  /// Told the relative path of each upload once its lock is held and noted,
  /// before anything is sent (tests end a run there).
  std::function<void(std::string_view path)> on_lock_taken{};
  /// Told the relative path of each file once it was sent or brought, before
  /// the run's state names it (tests end a run there).
  std::function<void(std::string_view path)> on_transferred{};
};

/// One two-way run. Throws AppError only when the settings cannot be read.
SyncStatus sync_now(const std::filesystem::path& data_root, const std::string& project_dir,
                    const RunOptions& options = {});

}  // namespace kestrane::sync
