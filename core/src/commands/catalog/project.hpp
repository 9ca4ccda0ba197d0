/*
 * Declares the two commands that read a folder's project configuration. Both take a folder path
 * and differ in how a folder that is no project comes back: read_project_config's result has no
 * empty case.
 */
#pragma once

// The commands that find and read a folder's project configuration. Bound in
// commands/project.cpp.

#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "models/project.hpp"

namespace kestrane::catalog::inline project_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// The optional sits inside the fallible result, so a folder without a project gives an empty value
// rather than an error.
KESTRANE_COMMAND(detect_project,
                 entry<fallible<std::optional<models::ProjectConfig>>>("detect_project", Kind::async,
                                                                       arg<std::string>("dir_path"))
                     .doc("The project configuration of `dirPath`, or null when the folder is no project."));

KESTRANE_COMMAND(read_project_config, entry<fallible<models::ProjectConfig>>("read_project_config", Kind::async,
                                                                             arg<std::string>("dir_path"))
                                          .doc("The project configuration of `dirPath`."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline project_commands
