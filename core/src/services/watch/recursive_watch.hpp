#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

#include "util/unique_fd.hpp"

namespace kestrane::file_watcher {

/// What happened to an entry. Reads and opens are never reported.
enum class ChangeKind { create, modify, remove, other };

/// One change of one entry: its path is the watched root as given joined with
/// the names below it. A move is two notifications, one for each end, so
/// that each end is seen exactly once.
struct Notification {
  ChangeKind kind = ChangeKind::other;
  std::string path;
  std::string folder;  // the watched folder that holds the entry; the root for the root's own entry
};

/// A failure of the notification service; `what()` is the system's text.
class WatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Watches one folder and every folder below it with inotify, including
/// folders made or moved in later, and reports each change to a callback on
/// its own reader thread. Changes of a watched folder's own entry are reported
/// once, by its parent; the root's own changes name the root.
class RecursiveWatch {
 public:
  using Callback = std::function<void(const Notification&)>;

  /// Opens the notification service; throws WatchError.
  explicit RecursiveWatch(Callback callback);
  /// Ends the reader and closes every watch.
  ~RecursiveWatch();
  RecursiveWatch(const RecursiveWatch&) = delete;
  RecursiveWatch& operator=(const RecursiveWatch&) = delete;

  /// Watches `root` (links followed for the root alone) and the folders below
  /// it, then starts reporting; call once. Throws WatchError when the root
  /// cannot be watched, the system's watch limit is reached, or a folder
  /// cannot be listed for want of descriptors or memory.
  void watch(const std::string& root);

  /// The number of folders watched now.
  std::size_t folder_count() const { return folder_count_.load(); }

 private:
  void read_loop();
  bool drain(std::unordered_map<std::uint32_t, std::string>& moved_folders);
  void handle(std::uint32_t mask, int wd, std::uint32_t cookie, const std::string& name,
              std::unordered_map<std::uint32_t, std::string>& moved_folders);
  void add_tree(const std::string& top, bool initial, bool report_contents);
  void repath(const std::string& from, const std::string& to);
  void forget_tree(const std::string& top);
  void notify(ChangeKind kind, std::string path, const std::string& folder);

  Callback callback_;
  UniqueFd inotify_;
  UniqueFd wake_;
  std::string root_;
  int root_wd_ = -1;
  std::unordered_map<int, std::string> folders_;  // watch descriptor → folder path; reader thread only once started
  std::atomic<std::size_t> folder_count_{0};
  std::thread reader_;
};

}  // namespace kestrane::file_watcher
