#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_records.hpp"
#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Rows a search returns at most; it stops as soon as it has them.
inline constexpr std::size_t kSearchRowLimit = 200;

/// Body of `search_in_project`: every case-insensitive occurrence of `query`
/// (overlapping ones included) in the text files below `dir_path`, one row
/// each, in walk order, at most kSearchRowLimit rows. Positions are UTF-16
/// units of the line as read. Files that cannot be read or are not UTF-8 give
/// no rows; the search itself never fails. The query is taken as sent (the
/// panel trims it).
std::vector<SearchMatch> search_in_project(const std::string& dir_path, const std::string& query);

/// UTF-16 units in `line` before byte `offset`; the whole line's count when
/// the offset is past the end or inside a character.
std::size_t utf16_offset(std::string_view line, std::size_t offset);

/// Binds search_in_project.
void bind_file_search_commands(command::CommandTable& table);

}  // namespace kestrane::commands
