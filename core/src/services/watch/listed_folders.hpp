#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "lib/dispatch/capabilities.hpp"
#include "services/files/read_scope.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane::file_watcher {

/// The folders each window has had listed, with a digest of what it was
/// told, looked at again every so often: a change the watch did not report
/// (a file system it cannot watch, a folder it could not add) still reaches
/// the window's tree, and nothing goes to a window while nothing changes.
///
/// A look lists each remembered folder again, as the window last had it
/// listed, and sends that window "directory-changed" for each one that
/// differs, is gone, is no folder any more, or no longer lies in the
/// window's open project; such a folder is then forgotten. A window lists
/// again the folders it still shows, which remembers them afresh. The
/// folders of a window that closed are forgotten, and no timer runs while
/// nothing is remembered.
class ListedFolders {
 public:
  struct Options {
    std::chrono::milliseconds interval{15'000};
    /// Looks on a thread of its own every `interval`; false: only when
    /// look() is called.
    bool timed = true;
    /// Folders remembered for one window at most; past it the one listed
    /// longest ago is forgotten.
    std::size_t limit = 10'000;
  };

  ListedFolders() : ListedFolders(Options{}) {}
  explicit ListedFolders(Options options);
  ~ListedFolders();
  ListedFolders(const ListedFolders&) = delete;
  ListedFolders& operator=(const ListedFolders&) = delete;

  /// `window` has just been told the entries of `folder` (as it named it),
  /// listed with `show_hidden`, whose folder_listing::listing_digest is
  /// `digest`. `app` and `scope` are what the timed looks use; both live as
  /// long as the process.
  void listed(const std::string& window, const std::string& folder, bool show_hidden, const Blake3Digest& digest,
              AppHandle& app, read_scope::ReadScope& scope);

  /// `window` opens the project `project`: its folders outside it are
  /// forgotten without a word (a listing of the new folder made just before
  /// stays).
  void opening_project(const std::string& window, const std::string& project);

  /// One look at every remembered folder of every open window (see above).
  void look(AppHandle& app, read_scope::ReadScope& scope);

  /// The number of folders remembered for `window`.
  std::size_t remembered(const std::string& window) const;

  /// Ends the timed looks for good; a look under way finishes first.
  void stop();

 private:
  struct Listing {
    bool show_hidden = false;
    Blake3Digest digest{};
    std::uint64_t stamp = 0;  // when it was listed, in the order of listings
  };
  struct WindowFolders {
    std::map<std::string, Listing> folders;     // by the folder as the window named it
    std::map<std::uint64_t, std::string> ages;  // stamp → folder, oldest first
  };

  void run();
  /// Forgets `folder` of `window` when it is still the listing of `stamp`;
  /// whether it was.
  bool forget(const std::string& window, const std::string& folder, std::uint64_t stamp);

  Options options_;
  mutable std::mutex lock_;
  std::condition_variable woken_;
  std::map<std::string, WindowFolders> windows_;  // no window without folders
  std::uint64_t stamps_ = 0;
  AppHandle* app_ = nullptr;
  read_scope::ReadScope* scope_ = nullptr;
  bool stopping_ = false;
  std::thread looker_;
};

}  // namespace kestrane::file_watcher
