/*
 * Declares the one project-search command, which is given the read scope and answers a list of
 * SearchMatch records.
 */
#pragma once

// The project search's command. Bound in commands/file_search.cpp.

#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/file_records.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline file_search_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Given the folder in dir_path and the query text; errors arrive through fallible, apart from the
// list of matches.
KESTRANE_COMMAND(search_in_project, entry<fallible<std::vector<commands::SearchMatch>>>(
                                        "search_in_project", Kind::async, arg<std::string>("dir_path"),
                                        arg<std::string>("query"), state<read_scope::ReadScope>())
                                        .doc("Case-insensitive search through the text files of the project."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_search_commands
