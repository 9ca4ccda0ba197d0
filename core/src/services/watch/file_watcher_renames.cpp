#include "services/watch/file_watcher_renames.hpp"

#include "util/utf8.hpp"

namespace kestrane::file_watcher {

RenameSuppressions::RenameSuppressions(Clock clock, std::chrono::milliseconds lifetime)
    : clock_(std::move(clock)), lifetime_(lifetime) {}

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
  const bool alive = now - found->second < lifetime_;
  entries_.erase(found);
  return alive;
}

RenameSuppressions& process_rename_suppressions() {
  static auto* const suppressions = new RenameSuppressions();  // never destroyed: workers may outlive main
  return *suppressions;
}

void suppress_rename(const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
  process_rename_suppressions().suppress(utf8::lossy(old_path.native()), utf8::lossy(new_path.native()));
}

}  // namespace kestrane::file_watcher
