#pragma once

// The crash-recovery copies of the windows' unsaved chapters, each with the
// window that writes it as its owner.
//
// A recovery copy is the draft note of a chapter's path followed by
// ".~recovery" (or ".~recovery-2", the second copy the page keeps while a
// copy a crash left waits for the writer's answer). Each window of each
// running program writes its copies into a folder of its own,
// ".kestrane/drafts/recovery/{id}" (the note's usual name inside it), where
// {id} is a random name the window takes at its first copy. For as long as
// the window has copies there it holds that folder's lock file "lock" locked
// (flock); the lock ends with the window, or with its program however that
// ends (a crash, kill -9). So a copy whose owner's lock can be taken was left
// by a window that is gone, and one whose lock is held belongs to a live
// window, of this program or another on the same computer: it is never
// offered as a crash's, read, written over or removed by any other window.
//
// A window reads, writes and removes only its own copies. It takes a copy
// whose owner is gone into its own folder before it offers it (take()), so
// that one window, not every window that opens the chapter, offers it, and
// another window sees it as the live window's from then on. Copies written
// before owners existed (directly in the drafts folder) are taken the same
// way, as left by a window that is gone. A lock that cannot be taken or
// tested (out of descriptors, a folder without its lock file) leaves the
// copies behind it alone.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/unique_fd.hpp"

namespace kestrane::project_files {
class ProjectFiles;
}

namespace kestrane::recovery_copies {

/// The folder of the project's drafts folder that holds the windows' own
/// folders of copies, and the name of the lock file in each.
inline constexpr std::string_view kOwnersFolder = "recovery";
inline constexpr std::string_view kLockName = "lock";

/// Whether the draft-note key `file` names a recovery copy: a path followed
/// by ".~recovery" or ".~recovery-2".
bool is_copy_key(std::string_view file);

/// Whether `name`, a name in a drafts folder, is a recovery copy's.
bool is_copy_name(std::string_view name);

/// The windows of this program as owners of recovery copies, by window label.
/// Safe from any thread; each window's copies are handled one call at a time.
class Owners {
 public:
  Owners() = default;
  Owners(const Owners&) = delete;
  Owners& operator=(const Owners&) = delete;

  /// The window's id (the name of its folders of copies), made at first use.
  std::string id_of(const std::string& window);

  /// The window's copy `file` (a copy key) in the project `project`, or none.
  /// The bytes as stored.
  std::optional<std::string> read(const std::string& window, const std::string& project, std::string_view file);
  bool has(const std::string& window, const std::string& project, std::string_view file);

  /// Writes the window's copy (the atomic write), holding the window's lock
  /// in the project first; fails when the lock cannot be taken, so that no
  /// copy lies where another window could take it for a crash's. Returns
  /// the copy's path (the project as given) and its new version.
  std::pair<std::string, std::string> write(const std::string& window, const std::string& project,
                                            std::string_view file, std::string_view content);

  /// Removes the window's copy; returns its path when there was one. The
  /// window's folder goes, and its lock with it, once it holds no copy.
  std::optional<std::string> remove(const std::string& window, const std::string& project, std::string_view file);

  /// Takes into the window's own folder the copies of the project whose
  /// owner is gone, of the files `files` names (every file when none), and
  /// answers the names of the window's own copies of them. A copy of a file
  /// the window has a copy of already stays where it is (taken later, once
  /// the window's own is gone). Folders of owners that are gone and hold no
  /// copy any more are removed. Takes nothing when the window's own lock
  /// cannot be taken.
  std::vector<std::string> take(const std::string& window, const std::string& project,
                                const std::optional<std::vector<std::string>>& files);

  /// The files `files` of the project were deleted: their copies that are
  /// the window's, or whose owner is gone, go with them. A live window's
  /// copies stay: that window still holds the text.
  void forget(const std::string& window, const std::string& project, const std::vector<std::string>& files);

  /// The windows of the program now (`open`, and `caller`, which asks): every
  /// other window is gone, its locks end (once a call of its own still
  /// running is done), and its copies are any window's to take. The commands
  /// that take or write copies say which windows are open first.
  void keep_windows(const std::vector<std::string>& open, const std::string& caller);

 private:
  struct Owner {
    std::string id;
    /// One call of the window's at a time: a copy is never written while its
    /// folder is being removed.
    std::mutex work;
    /// The window's lock in each project it has copies in, by the project's real path.
    std::map<std::string, UniqueFd> locks;
  };

  std::shared_ptr<Owner> owner_of(const std::string& window);
  static void hold(Owner& owner, const project_files::ProjectFiles& project);
  static void release_if_empty(Owner& owner, const project_files::ProjectFiles& project);
  static std::vector<std::string> take_locked(Owner& owner, const project_files::ProjectFiles& project,
                                              const std::optional<std::set<std::string>>& wanted);

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Owner>> owners_;
};

/// The program's owners.
Owners& owners();

}  // namespace kestrane::recovery_copies
