#pragma once

// The order and the rules of the recent-projects list, on the list alone.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "commands/recent_types.hpp"

namespace kestrane::recent {

using RecentList = std::vector<commands::RecentProject>;

inline constexpr std::size_t max_recent_projects = 20;

/// Pinned first; then ranked (`sort_order`, smaller first) before unranked;
/// then the newer `last_opened`, compared as text byte by byte.
bool comes_before(const commands::RecentProject& a, const commands::RecentProject& b);

/// Stable: entries that compare equal keep their relative order.
void sort_recent(RecentList& list);

/// `time` as whole seconds since 1970 in decimal; a clock set before 1970
/// gives "0".
std::string last_opened_text(std::chrono::system_clock::time_point time);

/// Puts `path` first with `last_opened`, keeping the pin and rank of its
/// earlier entry; an entry without a rank in a list that has ranks takes rank
/// 0 and the others move down one, so it is never below the dragged order;
/// cuts a list grown past the cap (pinned entries kept first); sorts.
void add_recent(RecentList& list, const std::string& path, const std::string& name, const std::string& last_opened);

/// Drops every entry of `path`; the rest keep their order.
void remove_recent(RecentList& list, const std::string& path);

/// Sets the pin of the first entry of `path` and sorts; false when there is
/// none (the list is then unchanged).
bool set_pinned(RecentList& list, const std::string& path, bool pinned);

/// Gives the first entry of each listed path its index as rank (a path not
/// in the list still uses up its index) and sorts.
void reorder_recent(RecentList& list, const std::vector<std::string>& ordered_paths);

}  // namespace kestrane::recent
