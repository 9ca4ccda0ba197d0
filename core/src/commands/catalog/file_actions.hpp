#pragma once

// More of the file tree's commands: binary writes, revealing in the file
// manager, duplicating. Bound with the tree's in commands/file.cpp; a group of
// their own because they come later in the catalog's order than those of
// catalog/file_tree.hpp.

#include <string>

#include "commands/catalog/declare.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline file_actions_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(
    write_binary_file,
    entry<fallible<void>>("write_binary_file", Kind::async, arg<std::string>("path"), arg<std::string>("base64_data"),
                          state<read_scope::ReadScope>())
        .doc("Write bytes passed as base64 to a file; the front end saves pasted and dropped images this way, free of "
             "any text conversion."));

KESTRANE_COMMAND(reveal_in_file_manager,
                 entry<fallible<void>>("reveal_in_file_manager", Kind::async, arg<std::string>("path"))
                     .doc("Show a file or folder in the system's file manager."));

KESTRANE_COMMAND(duplicate_file,
                 entry<fallible<std::string>>("duplicate_file", Kind::async, arg<std::string>("path"),
                                              state<read_scope::ReadScope>())
                     .doc("Duplicate a regular file of the project next to itself. Returns the copy's path."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_actions_commands
