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

/// Payload of "directory-changed", "file-changed" and "file-deleted".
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

/// `path` with every link resolved (the file's own too), or, for a file that
/// is gone, its folder's; nothing when neither can be resolved.
std::optional<std::string> resolved(const std::string& path);
/// The path a window that opened the folder by its real path knows `path`
/// by, when links make it another: see resolved().
std::optional<std::string> other_spelling(const std::string& path);
/// The other paths the windows may know `path` by, where links make them
/// others, by the project folder they lie in as a window opened it: its real
/// path (under ""), and its path under each watched project folder that is
/// reached through a link and holds it. A window that opened the folder
/// through a link follows a rename made by its real path, and the other way
/// round. Never `path` itself. The entry's own name is kept as it is, never
/// resolved: a link renamed or deleted goes alone, whatever it leads to.
std::map<std::string, std::string> spellings_by_project(const std::string& path);
/// The path each window whose watched project holds `path` through a link
/// knows it by (its project folder as the window opened it, joined with the
/// rest), by window label, where that is another than `path`: a file a
/// launch names by its real path belongs to the window that opened its
/// folder through a link.
std::map<std::string, std::string> spellings_by_window(const std::string& path);

/// Tells every window but `writer` that the program has just written `path`
/// (as that window's command named it), which now holds `version`: the
/// "file-changed" the watcher sends for a change made outside, which the
/// watcher never sends for the program's own writes. A window with the file
/// open takes the new text, or asks when it has unsaved edits; the window
/// that wrote it already knows.
void announce_write(AppHandle& app, std::string_view writer, const std::string& path, const std::string& version);

/// announce_write for a file no window has open and no watch tells of (a
/// draft note): told under each spelling by which a window's project reaches
/// it (through a link, or by its path through none), so that the window that
/// went the other way hears of it too.
void announce_unwatched_write(AppHandle& app, std::string_view writer, const std::string& path,
                              const std::string& version);

/// Tells every window but `writer` that the program has just removed `path`:
/// "file-changed" without a version, as for a file whose version is not
/// known, so a window with it open looks and finds it gone.
void announce_removal(AppHandle& app, std::string_view writer, const std::string& path);

/// Tells every window but `writer` that one of the program's windows has
/// just deleted the file or folder at `path` ("file-deleted"; also under
/// `others`, its other spellings as spellings_by_project found them before
/// it went: its path through no link, and through a link to the project
/// that a window opened): a window with a file there open knows the writer
/// deleted it here, not another program.
void announce_deletion(AppHandle& app, std::string_view writer, const std::string& path,
                       const std::map<std::string, std::string>& others);

/// announce_write for each file a command that writes many (a snapshot
/// restore, a sync) has just written, created or replaced, at the version
/// the program recorded writing there (see project_files::OwnWrites); a file
/// whose write is no longer on record goes without a version, and a window
/// with it open then reads it. The calling window hears of them from the
/// command's answer.
void announce_writes(AppHandle& app, std::string_view writer, const std::vector<std::string>& paths);

/// The file watcher's process-wide state: one watch for each folder a window
/// has opened as its project, shared by the windows that opened the same
/// folder, and the files the windows have open with the digest of their
/// content as last known. Registered first at start-up and constructed empty;
/// the open files outlive any one watch. A change the program made itself
/// (any atomic write of this process, see OwnWrites) is never reported as
/// "file-changed".
///
/// A watch tells its own windows that a folder changed ("directory-changed");
/// an open file that changed is reported once, to every window whose watched
/// project holds it and every window that has it open ("file-changed").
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

  /// `window` watches `dir_path` in place of any folder it watched before,
  /// sharing the watch of another window that opened the same folder, and
  /// hears of it through `events`. Throws AppError (a NUL in the path, not a
  /// folder, or the notification service failed); the window's earlier watch
  /// then goes on, and the other windows' watches are never touched.
  void start(const std::string& dir_path, Events& events, const std::string& window = {});
  /// `window` watches nothing any more; its watch ends, once its current
  /// batch is flushed, when no other window shares it.
  void stop(const std::string& window = {});
  /// `window` has closed: it stops watching and has no file open any more.
  void window_closed(const std::string& window);
  /// Ends every watch (the program's exit).
  void stop_all();

  /// Records the file's digest and that `window` has it open; throws
  /// AppError when it is not a regular file or cannot be read.
  void register_open_file(const std::string& path, const std::string& window = {});
  /// `window` has the file open no more; it stays an open file while
  /// another window has it open.
  void unregister_open_file(const std::string& path, const std::string& window = {});
  /// Whether `window` has the file open.
  bool is_open_file(const std::string& path, const std::string& window = {}) const;

  /// The number of folders the running watches cover; 0 when none runs.
  std::size_t watched_folders() const;
  /// The number of running watches.
  std::size_t watches() const;
  /// The folders the running watches cover, as their windows opened them (watch_key).
  std::set<std::string> watched_roots() const;
  /// Each watching window's folder, as it opened it (watch_key), by window label.
  std::map<std::string, std::string> window_projects() const;

 private:
  struct Watch {
    std::string key;                // watch_key of the folder
    std::set<std::string> windows;  // the labels of the windows that watch it
    std::unique_ptr<WatchSession> session;
  };

  void flush(const Watch& watch, std::vector<WatchEvent> batch, Events& events);
  /// The version an open file changed to by someone else's hand, if it did.
  std::optional<std::string> outside_change(const std::string& path);
  /// The windows told of a change of the open file `path` seen by `watch`.
  std::set<std::string> windows_holding(const std::string& path, const Watch& watch) const;
  /// Puts `window` on the running watch of the folder `key`, when there is
  /// one (ending the window's earlier watch); whether there was.
  bool join(const std::string& window, const std::string& key);
  /// Takes `window` off its watch, under the lock; the watch to end, when
  /// no other window had it.
  std::shared_ptr<Watch> leave(const std::string& window);
  /// Ends `watch`, without the lock: its last flush takes it.
  static void end(std::shared_ptr<Watch> watch);

  Options options_;
  RenameSuppressions& renames_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Watch>> watches_;  // by Watch::key
  std::map<std::string, std::string> window_watches_;      // window label → Watch::key
  struct OpenFile {
    Blake3Digest digest;
    std::set<std::string> windows;  // the labels of the windows that have it open
  };
  std::map<std::string, OpenFile> open_files_;  // by watch_key
};

}  // namespace kestrane::file_watcher
