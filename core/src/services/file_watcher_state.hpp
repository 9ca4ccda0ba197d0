#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/wire/wire.hpp"
#include "services/file_watcher_renames.hpp"
#include "services/file_watcher_session.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane::file_watcher {

/// Payload of "directory-changed" and "file-changed".
struct FileChangedPayload {
  std::string path;
};

constexpr auto wire_shape(wire::type<FileChangedPayload>) {
  return wire::record<FileChangedPayload>("FileChangedPayload", "kestrane_lib::services::file_watcher",
                                          wire::field("path", &FileChangedPayload::path));
}

/// The file watcher's process-wide state: the one running watch, the files
/// the windows have open with the digest of their content as last known, and
/// the marks of the page's own writes. Registered first at start-up and
/// constructed empty; the open files and marks outlive any one watch.
class FileWatcherState {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Options {
    Clock clock = std::chrono::steady_clock::now;
    /// Where renames of the program's own are announced; null: the process-wide set.
    RenameSuppressions* renames = nullptr;
    std::chrono::milliseconds debounce{200};
    /// How long a mark of the page's own write hides changes of its path.
    std::chrono::milliseconds write_ignore{2000};
  };

  FileWatcherState() : FileWatcherState(Options{}) {}
  explicit FileWatcherState(Options options);
  ~FileWatcherState();
  FileWatcherState(const FileWatcherState&) = delete;
  FileWatcherState& operator=(const FileWatcherState&) = delete;

  /// Watches `dir_path` in place of any earlier root and reports to `events`.
  /// Throws AppError (a NUL in the path, not a folder, or the notification
  /// service failed; the earlier watch then goes on).
  void start(const std::string& dir_path, Events& events);
  /// Ends the running watch, if any, once its current batch is flushed.
  void stop();

  /// Records the file's digest; throws AppError when it is not a regular file
  /// or cannot be read.
  void register_open_file(const std::string& path);
  void unregister_open_file(const std::string& path);
  void register_write_ignore(const std::string& path);
  /// Takes `bytes` as the content last known of `path` when it is an open
  /// file. Called after the program has written exactly these bytes there, so
  /// a later event that leaves them as they are (a touch, a change of
  /// permissions, long after the write's mark) is no change.
  void note_written(const std::string& path, std::string_view bytes);

  /// The number of folders the running watch covers; 0 when none runs.
  std::size_t watched_folders() const;

 private:
  void flush(std::vector<WatchEvent> batch, Events& events);
  bool content_changed(const std::string& path);

  Options options_;
  RenameSuppressions& renames_;
  mutable std::mutex lock_;
  std::unique_ptr<WatchSession> session_;
  std::map<std::string, Blake3Digest> open_files_;                            // by watch_key
  std::map<std::string, std::chrono::steady_clock::time_point> write_ignore_;  // by watch_key
};

}  // namespace kestrane::file_watcher
