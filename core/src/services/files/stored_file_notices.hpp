#pragma once

// What the writer must hear about the program's own files in the data root
// ("settings.json", "recent-projects.json", "plugin-settings.json", a
// project's sync settings and statistics) that could not be read: which
// file, why, and where a copy of it was kept. A finding can come before any
// page listens, and every window asks, so the findings wait here until one
// window takes them; each is announced once per process.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/wire/wire.hpp"
#include "services/files/stored_file.hpp"

namespace kestrane::stored_file {

/// One file of the data root that could not be read.
struct StoredFileNotice {
  /// Which file: "settings", "recent_projects", "plugin_settings",
  /// "sync_config" or "writing_stats".
  std::string file;
  /// The file's path.
  std::string path;
  /// Where its content was copied before anything replaces it; null when no
  /// copy could be made (the file is then never overwritten).
  std::optional<std::string> copy;
  /// Why it could not be read: the reader's or the operating system's text.
  std::string reason;
};

constexpr auto wire_shape(wire::type<StoredFileNotice>) {
  return wire::record<StoredFileNotice>(
             "StoredFileNotice", "kestrane_lib::services::stored_file",
             wire::field("file", &StoredFileNotice::file)
                 .doc("Which file could not be read: \"settings\", \"recent_projects\", "
                      "\"plugin_settings\", \"sync_config\" or \"writing_stats\"."),
             wire::field("path", &StoredFileNotice::path).doc("The file's path."),
             wire::field("copy", &StoredFileNotice::copy)
                 .doc("Where a copy of its content was kept; null when none could be made."),
             wire::field("reason", &StoredFileNotice::reason).doc("Why it could not be read."))
      .doc("A file of the program's own that could not be read, and what became of it.");
}

/// The findings of the process, waiting for a window to take them.
class StoredFileNotices {
 public:
  StoredFileNotices() = default;
  StoredFileNotices(const StoredFileNotices&) = delete;
  StoredFileNotices& operator=(const StoredFileNotices&) = delete;

  /// Keeps `notice` for the next `take` unless the same file with the same
  /// copy was recorded before, then calls the listener (outside the lock).
  /// True when it was new.
  bool record(StoredFileNotice notice);

  /// Every finding not yet taken, oldest first; they are gone afterwards.
  std::vector<StoredFileNotice> take();

  /// Called after each new finding, from the thread that recorded it.
  void set_listener(std::function<void()> listener);

 private:
  std::mutex mutex_;
  std::vector<StoredFileNotice> waiting_;
  std::set<std::pair<std::string, std::string>> recorded_;  // (path, copy or "")
  std::function<void()> listener_;
};

/// The process's findings.
StoredFileNotices& notices();

/// Why a file read with read_text is unreadable, in the writer's words.
std::string unreadable_reason(const StoredText& stored);

/// What became of a file that exists but could not be read.
struct Unloadable {
  StoredFileNotice notice;
  /// Why no copy could be made of the regular file there; 0 when a copy was
  /// kept, or when nothing regular is there to copy.
  int copy_error = 0;
};

/// Keeps a copy of the file at `path`, which exists but could not be read
/// (`reason`), as "<path>.bad-<time>" private to the owner, unless a copy
/// with the same bytes already lies beside it; says what it kept as the
/// finding to record. `file` names the file as StoredFileNotice does. The
/// caller holds the file's lock, and records the finding after releasing
/// it. A file whose copy failed must not be overwritten. Never throws.
Unloadable keep_unloadable(std::string_view file, const std::filesystem::path& path, std::string reason);

/// Records a finding when it leaves its scope: declared before a file's lock
/// is taken, it records once the lock is released.
class RecordOnExit {
 public:
  RecordOnExit() = default;
  RecordOnExit(const RecordOnExit&) = delete;
  RecordOnExit& operator=(const RecordOnExit&) = delete;
  ~RecordOnExit();

  void set(StoredFileNotice notice) { notice_ = std::move(notice); }

 private:
  std::optional<StoredFileNotice> notice_;
};

}  // namespace kestrane::stored_file
