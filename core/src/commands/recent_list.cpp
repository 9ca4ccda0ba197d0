/*
 * Pure operations on the recent-projects list, with no file access. They do the ordering, adding
 * with pin and rank carried over, removal, pinning, drag ranks, and the cut to
 * max_recent_projects. Each mutating operation ends with sort_recent, so callers can save the list
 * as it is left.
 */
#include "commands/recent_list.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kestrane::recent {
namespace {

// Returns the first match only; later duplicates of the same path are untouched.
commands::RecentProject* find_first(RecentList& list, const std::string& path) {
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.path == path; });
  return found == list.end() ? nullptr : &*found;
}

// Walks from the front: a pinned entry is always taken, an unpinned one only
// while room is left beside the pinned ones taken so far.
void cap(RecentList& list) {
  if (list.size() <= max_recent_projects) return;
  RecentList kept;
  std::size_t pinned = 0;
  std::size_t unpinned = 0;
  for (auto& entry : list) {
    if (kept.size() == max_recent_projects) break;
    if (entry.pinned) {
      ++pinned;
      kept.push_back(std::move(entry));
    } else if (unpinned < max_recent_projects - pinned) {
      ++unpinned;
      kept.push_back(std::move(entry));
    }
  }
  list = std::move(kept);
}

}  // namespace

bool comes_before(const commands::RecentProject& a, const commands::RecentProject& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (a.sort_order.has_value() != b.sort_order.has_value()) return a.sort_order.has_value();
  if (a.sort_order && *a.sort_order != *b.sort_order) return *a.sort_order < *b.sort_order;
  // Being text, "9" compares above "10", so the order is byte order, not numeric order.
  return a.last_opened > b.last_opened;
}

void sort_recent(RecentList& list) { std::stable_sort(list.begin(), list.end(), comes_before); }

std::string last_opened_text(std::chrono::system_clock::time_point time) {
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  // Negative seconds are clamped, so the text never carries a minus sign.
  return std::to_string(std::max<std::int64_t>(seconds, 0));
}

void add_recent(RecentList& list, const std::string& path, const std::string& name, const std::string& last_opened) {
  commands::RecentProject entry{path, name, last_opened, false, std::nullopt};
  if (const auto* earlier = find_first(list, path)) {
    entry.pinned = earlier->pinned;
    entry.sort_order = earlier->sort_order;
  }
  // Once a drag has ranked entries, an unranked one would sort below all of
  // them and be the first cut: the project just opened takes the first rank.
  const bool ranked = std::any_of(list.begin(), list.end(), [](const auto& e) { return e.sort_order.has_value(); });
  if (ranked && !entry.sort_order) {
    for (auto& other : list) {
      if (other.sort_order) ++*other.sort_order;
    }
    entry.sort_order = 0;
  }
  // The old entry is removed only after its pin and rank were copied, and every entry of the path
  // goes, not just the first.
  remove_recent(list, path);
  list.insert(list.begin(), std::move(entry));
  cap(list);
  sort_recent(list);
}

void remove_recent(RecentList& list, const std::string& path) {
  std::erase_if(list, [&](const auto& entry) { return entry.path == path; });
}

bool set_pinned(RecentList& list, const std::string& path, bool pinned) {
  auto* entry = find_first(list, path);
  if (entry == nullptr) return false;
  entry->pinned = pinned;
  sort_recent(list);
  return true;
}

void reorder_recent(RecentList& list, const std::vector<std::string>& ordered_paths) {
  for (std::size_t i = 0; i < ordered_paths.size(); ++i) {
    // For [A, X, B] with X not listed, A gets rank 0 and B gets 2; entries not named keep their
    // old rank.
    if (auto* entry = find_first(list, ordered_paths[i])) entry->sort_order = static_cast<std::int64_t>(i);
  }
  sort_recent(list);
}

}  // namespace kestrane::recent
