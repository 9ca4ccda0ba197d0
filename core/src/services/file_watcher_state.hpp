#pragma once

namespace kestrane::file_watcher {

/// The file watcher's process-wide state: the active watch, its root, the
/// open-file registrations and the write-ignore marks. Registered first at
/// start-up and constructed empty.
class FileWatcherState {
 public:
  FileWatcherState() = default;
  FileWatcherState(const FileWatcherState&) = delete;
  FileWatcherState& operator=(const FileWatcherState&) = delete;
};

}  // namespace kestrane::file_watcher
