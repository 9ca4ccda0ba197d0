/*
 * Two process-wide tables, each guarded by its own mutex and timed by an injectable clock.
 * RenameSuppressions lets the program's own renames hide the next watcher message for each path.
 * RecentRenames lets a lookup follow a path, or any folder above it, to where the program just
 * moved it. Entries expire after the table's lifetime: suppress, record and renamed_to prune
 * expired ones, while take removes only the one it reads.
 */
#include "services/watch/file_watcher_renames.hpp"

#include "util/utf8.hpp"

namespace kestrane::file_watcher {

RenameSuppressions::RenameSuppressions(Clock clock, std::chrono::milliseconds lifetime)
    : clock_(std::move(clock)), lifetime_(lifetime) {}

// Both paths share one timestamp, and a repeat suppress of a path restarts its lifetime.
void RenameSuppressions::suppress(std::string_view old_path_text, std::string_view new_path_text) {
  const auto now = clock_();
  const std::lock_guard guard(lock_);
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second >= lifetime_; });
  entries_.insert_or_assign(std::string(old_path_text), now);
  entries_.insert_or_assign(std::string(new_path_text), now);
}

bool RenameSuppressions::take(std::string_view path_text) {
  const auto now = clock_();
  const std::lock_guard guard(lock_);
  const auto found = entries_.find(path_text);
  if (found == entries_.end()) return false;
  // An entry found but expired is still erased and reports false, so each entry hides at most one
  // message.
  const bool alive = now - found->second < lifetime_;
  entries_.erase(found);
  return alive;
}

// A function-local static is built once, on first call, even when threads race to it.
RenameSuppressions& process_rename_suppressions() {
  static auto* const suppressions = new RenameSuppressions();  // never destroyed: workers may outlive main
  return *suppressions;
}

RecentRenames::RecentRenames(Clock clock, std::chrono::milliseconds lifetime)
    : clock_(std::move(clock)), lifetime_(lifetime) {}

void RecentRenames::record(std::string_view old_path, std::string_view new_path) {
  const auto now = clock_();
  const std::lock_guard guard(lock_);
  std::erase_if(renames_, [&](const auto& entry) { return now - entry.second.since >= lifetime_; });
  renames_.insert_or_assign(std::string(old_path), Rename{std::string(new_path), now});
}

std::optional<std::string> RecentRenames::renamed_to(std::string_view path) {
  const auto now = clock_();
  const std::lock_guard guard(lock_);
  std::erase_if(renames_, [&](const auto& entry) { return now - entry.second.since >= lifetime_; });
  // The entry itself, else the nearest folder above it that was renamed.
  for (std::string_view held = path; !held.empty();) {
    if (const auto found = renames_.find(held); found != renames_.end()) {
      return found->second.new_path + std::string(path.substr(held.size()));
    }
    const auto slash = held.rfind('/');
    // A slash at index 0 ends the walk, so the bare "/" is never looked up, and a text with no
    // slash is tried only as a whole.
    if (slash == std::string_view::npos || slash == 0) break;
    held = held.substr(0, slash);
  }
  return std::nullopt;
}

RecentRenames& process_recent_renames() {
  static auto* const renames = new RecentRenames();  // never destroyed: workers may outlive main
  return *renames;
}

void suppress_rename(const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
  // The texts are converted lossily, so a name that is not valid UTF-8 still gets a key, with
  // U+FFFD in place of the bad bytes.
  process_rename_suppressions().suppress(utf8::lossy(old_path.native()), utf8::lossy(new_path.native()));
}

}  // namespace kestrane::file_watcher
