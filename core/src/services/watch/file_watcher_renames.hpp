#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::file_watcher {

/// The paths of renames the program makes itself, each hiding the next
/// watcher message that names it. An entry lives a few seconds at most: a
/// rename whose message never comes (outside the watched folder, no watcher
/// running) must not hide a later change made by someone else.
class RenameSuppressions {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kLifetime{5000};

  explicit RenameSuppressions(Clock clock = std::chrono::steady_clock::now,
                              std::chrono::milliseconds lifetime = kLifetime);
  RenameSuppressions(const RenameSuppressions&) = delete;
  RenameSuppressions& operator=(const RenameSuppressions&) = delete;

  /// Hides the next message for each of the two path texts.
  void suppress(std::string_view old_path_text, std::string_view new_path_text);
  /// Consumes the entry for `path_text`; true when one was there and alive.
  bool take(std::string_view path_text);

 private:
  Clock clock_;
  std::chrono::milliseconds lifetime_;
  std::mutex lock_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> entries_;  // text → since
};

/// The set `rename_item` announces its renames to.
RenameSuppressions& process_rename_suppressions();

/// The renames and moves the program made itself in the last seconds, by
/// the paths' texts as the command got and gave them. Another window may
/// find a file it has open gone from its folder before the news of the
/// rename ("file-renamed", which the renaming window sends once it has
/// followed) reaches it: the file was renamed, not deleted.
class RecentRenames {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kLifetime{10'000};

  explicit RecentRenames(Clock clock = std::chrono::steady_clock::now, std::chrono::milliseconds lifetime = kLifetime);
  RecentRenames(const RecentRenames&) = delete;
  RecentRenames& operator=(const RecentRenames&) = delete;

  /// `old_path` was renamed or moved to `new_path` just now.
  void record(std::string_view old_path, std::string_view new_path);
  /// Where `path` went when the program lately renamed or moved it, or a
  /// folder holding it ("/"-separated); nothing otherwise.
  std::optional<std::string> renamed_to(std::string_view path);

 private:
  struct Rename {
    std::string new_path;
    std::chrono::steady_clock::time_point since;
  };
  Clock clock_;
  std::chrono::milliseconds lifetime_;
  std::mutex lock_;
  std::map<std::string, Rename, std::less<>> renames_;  // old path → new path, since
};

/// The renames `rename_item` and `move_item` record.
RecentRenames& process_recent_renames();

/// Announces a rename of the program's own to the watcher, by the paths' texts
/// (invalid UTF-8 shown as U+FFFD), just before it happens on disk.
void suppress_rename(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

}  // namespace kestrane::file_watcher
