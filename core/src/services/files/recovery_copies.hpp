#pragma once

// The crash-recovery copies of the windows' unsaved chapters, each with the
// window that writes it as its owner.
//
// A recovery copy is the draft note of a chapter's path followed by
// ".~recovery" (or ".~recovery-2", the second copy the page keeps while a
// copy a crash left waits for the writer's answer). Each window of each
// running program writes its copies into a folder of its own,
// ".kestrane/drafts/recovery/{id}" (the note's usual name inside it), where
// {id} is a random name the window takes at its first copy. A copy's name
// is one file's alone (draft_notes::note_file_name): names once joined
// folders with "__" alone, so "a/b.md" and "a__b.md" shared one; a copy
// named so before a window that is gone left it is taken as the copy of
// the file its name stands for (Place::current_name). A window's folder
// in a project holds the file "names" beside its lock: the copies of a
// folder without it were named before. For as long as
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
//
// A chapter renamed or moved (or a folder above it) takes with it the copies
// of the window that renamed it and of windows that are gone (follow()), so
// a copy the writer put off answering is offered for the chapter where it
// is now, and never to a file made later under its old name; a gone
// window's copy left under its new name, of a file that was not there, is
// never offered for it.
//
// A file outside every project (outside the window's project, or opened
// alone) keeps its copies in the data root instead, never in its own folder
// (a home folder, a download folder, a shared or read-only one): in the data
// root's folder "recovery", one folder per window as above. There a copy is
// named by a digest of the file's whole path, so two files of one name never
// share one, and holds that path, then a NUL byte, then the text: a copy
// whose path is another file's is not that file's.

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

namespace kestrane::recovery_copies {

/// Where a set of copies is kept: the drafts of the project `folder` (as the
/// page sends it), or the data root `folder`'s own, for files outside every
/// project.
struct Where {
  /// A project's copies (what every caller but the data root's means).
  Where(std::string project) : folder(std::move(project)) {}  // NOLINT(google-explicit-constructor)
  static Where data_root(std::string root) {
    Where where(std::move(root));
    where.in_data_root = true;
    return where;
  }
  std::string folder;
  bool in_data_root = false;
};

/// The folder of the data root that holds the windows' folders of the copies
/// of files outside every project.
inline constexpr std::string_view kDataRootFolder = "recovery";

/// Where copies are opened; defined in the source.
struct Place;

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

  /// The window's copy `file` (a copy key) in `where`, or none. The bytes as
  /// stored (in the data root, the text after the file's path; none when the
  /// path is another file's).
  std::optional<std::string> read(const std::string& window, const Where& where, std::string_view file);
  bool has(const std::string& window, const Where& where, std::string_view file);

  /// Writes the window's copy (the atomic write), holding the window's lock
  /// in `where` first; fails when the lock cannot be taken, so that no
  /// copy lies where another window could take it for a crash's. Returns
  /// the copy's path (the folder as given) and its new version.
  std::pair<std::string, std::string> write(const std::string& window, const Where& where, std::string_view file,
                                            std::string_view content);

  /// Removes the window's copy; returns its path when there was one. The
  /// window's folder goes, and its lock with it, once it holds no copy.
  std::optional<std::string> remove(const std::string& window, const Where& where, std::string_view file);

  /// Takes into the window's own folder the copies in `where` whose
  /// owner is gone, of the files `files` names (every file when none), and
  /// answers the names of the window's own copies of them. A copy of a file
  /// the window has a copy of already stays where it is (taken later, once
  /// the window's own is gone). Folders of owners that are gone and hold no
  /// copy any more are removed. Takes nothing when the window's own lock
  /// cannot be taken. In the data root, whose names are digests, the answer
  /// is the copies' keys instead (each file's path, as its copy holds it,
  /// followed by the copy's kind), leaving out a copy that holds no path of
  /// its name or cannot be read.
  std::vector<std::string> take(const std::string& window, const Where& where,
                                const std::optional<std::vector<std::string>>& files);

  /// The files `files` of the project were deleted: their copies that are
  /// the window's, or whose owner is gone, go with them. A live window's
  /// copies stay: that window still holds the text.
  void forget(const std::string& window, const Where& where, const std::vector<std::string>& files);

  /// The files of the project were renamed or moved (each pair: the old
  /// path, the new): the window's copies of them, and those whose owner is
  /// gone (taken as the window's), take the new names, in place of any
  /// copy the window had under a new name (of a file gone from there). A
  /// gone window's copy of a file the window has its own copy of takes the
  /// new name where it lies, and a gone window's copy under a new name (of a
  /// file that was not there) goes. A live window's copies stay: that window
  /// moves its own as it follows.
  void follow(const std::string& window, const Where& where,
              const std::vector<std::pair<std::string, std::string>>& moves);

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
    /// The window's lock in each place it has copies in, by the real path of its owners' folder.
    std::map<std::string, UniqueFd> locks;
  };

  std::shared_ptr<Owner> owner_of(const std::string& window);
  static void hold(Owner& owner, const Place& place);
  static void release_if_empty(Owner& owner, const Place& place);
  static std::vector<std::string> take_locked(Owner& owner, const Place& place,
                                              const std::optional<std::set<std::string>>& wanted);

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Owner>> owners_;
};

/// The program's owners.
Owners& owners();

}  // namespace kestrane::recovery_copies
