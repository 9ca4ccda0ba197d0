/*
 * Remembers, for each window, the folders it has listed, with the listing's digest and a stamp,
 * and keeps at most options_.limit of them by dropping the lowest stamp. When options_.timed is
 * set, the first listing starts a thread that calls look every interval. look re-lists each
 * remembered folder without the lock held. Each folder whose digest differs, which is no longer a
 * folder, or which lies outside its window's project is forgotten and announced with
 * "directory-changed". Because forget matches the stamp, a folder listed again meanwhile is
 * neither forgotten nor announced.
 */
#include "services/watch/listed_folders.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "lib/wire/wire_codec.hpp"
#include "services/files/file_paths.hpp"
#include "services/files/folder_listing.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "util/utf8.hpp"

namespace kestrane::file_watcher {
namespace {

// An empty resolved path or project never counts as within, so such a folder is reported as
// changed rather than re-listed.
bool lies_within(const std::string& real, const std::string& project) {
  return !real.empty() && !project.empty() && starts_with_components(real, project);
}

}  // namespace

ListedFolders::ListedFolders(Options options) : options_(options) {}

ListedFolders::~ListedFolders() { stop(); }

void ListedFolders::listed(const std::string& window, const std::string& folder, bool show_hidden,
                           const Blake3Digest& digest, AppHandle& app, read_scope::ReadScope& scope) {
  const std::lock_guard guard(lock_);
  app_ = &app;
  scope_ = &scope;
  WindowFolders& mine = windows_[window];
  auto [at, added] = mine.folders.try_emplace(folder);
  // A folder listed again loses its old age entry, so folders and ages hold one entry per folder.
  // Example with limit 2: A has stamp 1 and B stamp 2; listing C takes stamp 3, the size reaches
  // 3, and A, the lowest stamp, is dropped.
  if (!added) mine.ages.erase(at->second.stamp);
  at->second = Listing{show_hidden, digest, ++stamps_};
  mine.ages.emplace(stamps_, folder);
  while (mine.folders.size() > options_.limit) {
    const auto oldest = mine.ages.begin();
    mine.folders.erase(oldest->second);
    mine.ages.erase(oldest);
  }
  // The thread starts only once. After stop sets stopping_, no listing starts it again.
  if (options_.timed && !stopping_ && !looker_.joinable()) looker_ = std::thread([this] { run(); });
  woken_.notify_all();
}

void ListedFolders::opening_project(const std::string& window, const std::string& project) {
  std::vector<std::pair<std::string, std::uint64_t>> mine;
  {
    const std::lock_guard guard(lock_);
    const auto found = windows_.find(window);
    if (found == windows_.end()) return;
    for (const auto& [folder, listing] : found->second.folders) mine.emplace_back(folder, listing.stamp);
  }
  // Resolving asks the file system: outside the lock.
  const std::string real_project = read_scope::resolved(project);
  for (const auto& [folder, stamp] : mine) {
    // Folders outside the newly opened project are dropped silently, without a
    // "directory-changed".
    if (!lies_within(read_scope::resolved(folder), real_project)) forget(window, folder, stamp);
  }
}

void ListedFolders::look(AppHandle& app, read_scope::ReadScope& scope) {
  struct Due {
    std::string window;
    std::string folder;
    Listing listing;
    bool root = false;
  };
  const std::vector<std::string> open = app.window_labels();
  std::vector<Due> due;
  {
    const std::lock_guard guard(lock_);
    // Windows that are no longer open are dropped before any of their folders is listed again.
    std::erase_if(windows_,
                  [&](const auto& window) { return std::find(open.begin(), open.end(), window.first) == open.end(); });
    for (const auto& [window, mine] : windows_) {
      for (const auto& [folder, listing] : mine.folders) due.push_back({window, folder, listing});
    }
  }
  const std::vector<std::string> projects = scope.projects();
  std::vector<Due> changed;
  for (Due& one : due) {
    const std::string project = scope.project_of(one.window);
    const std::string real = read_scope::resolved(one.folder);
    // A folder is the root when its resolved path equals the window's project.
    one.root = !real.empty() && real == project;
    // A folder that left the project or stopped being a folder skips the listing and counts as
    // changed.
    if (lies_within(real, project) && is_folder_following(one.folder)) {
      try {
        const auto entries = folder_listing::list_folder(one.folder, one.listing.show_hidden, projects);
        if (folder_listing::listing_digest(entries) == one.listing.digest) continue;
      } catch (const std::exception&) {
        // A listing that failed while the folder is there (out of
        // descriptors, say) tells nothing: the next look tries again.
        continue;
      }
    }
    changed.push_back(std::move(one));
  }
  // A window refreshes its project's root last, as it lists it.
  std::stable_partition(changed.begin(), changed.end(), [](const Due& one) { return !one.root; });
  for (const Due& one : changed) {
    // Listed again meanwhile: the window has what is there now.
    if (!forget(one.window, one.folder, one.listing.stamp)) continue;
    try {
      app.emit_to(one.window, "directory-changed", wire::to_text(FileChangedPayload{utf8::lossy(one.folder), {}}));
    } catch (const std::exception&) {
      // A window that cannot be told is passed over.
    }
  }
}

std::size_t ListedFolders::remembered(const std::string& window) const {
  const std::lock_guard guard(lock_);
  const auto found = windows_.find(window);
  return found == windows_.end() ? 0 : found->second.folders.size();
}

void ListedFolders::stop() {
  std::thread ended;
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    ended.swap(looker_);
  }
  woken_.notify_all();
  if (ended.joinable()) ended.join();
}

bool ListedFolders::forget(const std::string& window, const std::string& folder, std::uint64_t stamp) {
  const std::lock_guard guard(lock_);
  const auto mine = windows_.find(window);
  if (mine == windows_.end()) return false;
  const auto found = mine->second.folders.find(folder);
  // A stamp that differs means the folder was listed again after the caller read it, so the caller
  // must not act on it.
  if (found == mine->second.folders.end() || found->second.stamp != stamp) return false;
  mine->second.ages.erase(stamp);
  mine->second.folders.erase(found);
  if (mine->second.folders.empty()) windows_.erase(mine);
  return true;
}

void ListedFolders::run() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (windows_.empty()) {
      // Nothing to look at: no timer until something is listed.
      woken_.wait(guard, [this] { return stopping_ || !windows_.empty(); });
      continue;
    }
    const auto due = std::chrono::steady_clock::now() + options_.interval;
    // wait_until returns true when the predicate holds, which means stopping or no windows, and
    // the loop checks again. A timeout returns false and runs look.
    if (woken_.wait_until(guard, due, [this] { return stopping_ || windows_.empty(); })) continue;
    // app_ and scope_ are read under the lock because listed may replace them while look runs
    // unlocked.
    AppHandle& app = *app_;
    read_scope::ReadScope& scope = *scope_;
    guard.unlock();
    look(app, scope);
    guard.lock();
  }
}

}  // namespace kestrane::file_watcher
