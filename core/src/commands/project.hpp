#pragma once

#include <optional>
#include <string>

#include "lib/dispatch/command_table_fwd.hpp"
#include "models/project.hpp"

namespace kestrane::commands {

/// The project configuration of `dir_path`, or nothing when the folder has
/// no ".kestrane/project.toml". Throws AppError Io or TomlParse.
std::optional<models::ProjectConfig> detect_project(std::string dir_path);

/// The same, with a missing file an error: "File not found: {location}".
models::ProjectConfig read_project_config(std::string dir_path);

/// Binds detect_project and read_project_config.
void bind_project_commands(command::CommandTable& table);

}  // namespace kestrane::commands
