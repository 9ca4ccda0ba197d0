#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/wire/wire.hpp"
#include "services/watch/file_watcher_renames.hpp"
#include "services/watch/file_watcher_session.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane::file_watcher {

/// Payload of "directory-changed" and "file-changed".
struct FileChangedPayload {
  std::string path;
  /// "file-changed" only: the version the file holds now.
  std::optional<std::string> version;
};

constexpr auto wire_shape(wire::type<FileChangedPayload>) {
  return wire::record<FileChangedPayload>("FileChangedPayload", "kestrane_lib::services::file_watcher",
                                          wire::field("path", &FileChangedPayload::path),
                                          wire::field("version", &FileChangedPayload::version)
                                              .omit_if_null()
                                              .doc("\"file-changed\" only: the version the file holds now."));
}

/// Sends `event` with `payload` to every window but `writer` (the one whose
/// command did what it tells); a window that cannot be told is passed over.
void emit_to_others(AppHandle& app, std::string_view writer, std::string_view event, const std::string& payload);

/// Tells every window but `writer` that the program has just written `path`
/// (as that window's command named it), which now holds `version`: the
/// "file-changed" the watcher sends for a change made outside, which the
/// watcher never sends for the program's own writes. A window with the file
/// open takes the new text, or asks when it has unsaved edits; the window
/// that wrote it already knows.
void announce_write(AppHandle& app, std::string_view writer, const std::string& path, const std::string& version);

/// Tells every window but `writer` that the program has just removed `path`:
/// "file-changed" without a version, as for a file whose version is not
/// known, so a window with it open looks and finds it gone.
void announce_removal(AppHandle& app, std::string_view writer, const std::string& path);

/// announce_write for each file a command that writes many (a snapshot
/// restore, a sync) has just written, created or replaced, at the version
/// the program recorded writing there (see project_files::OwnWrites); a file
/// whose write is no longer on record goes without a version, and a window
/// with it open then reads it. The calling window hears of them from the
/// command's answer.
void announce_writes(AppHandle& app, std::string_view writer, const std::vector<std::string>& paths);

/// The file watcher's process-wide state: the one running watch and the
/// files the windows have open with the digest of their content as last
/// known. Registered first at start-up and constructed empty; the open files
/// outlive any one watch. A change the program made itself (any atomic write
/// of this process, see OwnWrites) is never reported as "file-changed".
class FileWatcherState {
 public:
  struct Options {
    /// Where renames of the program's own are announced; null: the process-wide set.
    RenameSuppressions* renames = nullptr;
    std::chrono::milliseconds debounce{200};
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

  /// Records the file's digest and that `window` has it open; throws
  /// AppError when it is not a regular file or cannot be read.
  void register_open_file(const std::string& path, const std::string& window = {});
  /// `window` has the file open no more; it stays an open file while
  /// another window has it open.
  void unregister_open_file(const std::string& path, const std::string& window = {});
  /// Whether `window` has the file open.
  bool is_open_file(const std::string& path, const std::string& window = {}) const;

  /// The number of folders the running watch covers; 0 when none runs.
  std::size_t watched_folders() const;

 private:
  void flush(std::vector<WatchEvent> batch, Events& events);
  /// The version an open file changed to by someone else's hand, if it did.
  std::optional<std::string> outside_change(const std::string& path);

  Options options_;
  RenameSuppressions& renames_;
  mutable std::mutex lock_;
  std::unique_ptr<WatchSession> session_;
  struct OpenFile {
    Blake3Digest digest;
    std::set<std::string> windows;  // the labels of the windows that have it open
  };
  std::map<std::string, OpenFile> open_files_;  // by watch_key
};

}  // namespace kestrane::file_watcher
