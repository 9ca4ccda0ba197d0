#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_records.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::commands {

/// Rows a search returns at most; it stops as soon as it has them.
inline constexpr std::size_t kSearchRowLimit = 200;

/// Every case-insensitive occurrence of `query` (overlapping ones included)
/// in the text files below `dir_path`, one row each, in walk order, at most
/// kSearchRowLimit rows. Positions are UTF-16 units of the line as read.
/// Files that cannot be read or are not UTF-8 give no rows, and nothing to
/// search gives none. The query is taken as sent (the panel trims it).
///
/// A `dir_path` inside one of `projects` (project folders, resolved) is
/// opened as that project's owner opens it: one that leads out of the
/// project (a link) fails with AppError::path_not_allowed, as reading a file
/// through it does. Nothing below `dir_path` is reached through a link. A
/// search that cannot finish for lack of descriptors fails with
/// AppError::io rather than answer the rows it found.
std::vector<SearchMatch> search_in_project(const std::string& dir_path, const std::string& query,
                                           const std::vector<std::string>& projects = {});

/// Body of `search_in_project`: the search within the projects open in any window.
std::vector<SearchMatch> search_project_files(const std::string& dir_path, const std::string& query,
                                              read_scope::ReadScope& scope);

/// UTF-16 units in `line` before byte `offset`; the whole line's count when
/// the offset is past the end or inside a character.
std::size_t utf16_offset(std::string_view line, std::size_t offset);

/// Binds search_in_project.
void bind_file_search_commands(command::CommandTable& table);

}  // namespace kestrane::commands
