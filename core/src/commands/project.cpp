/*
 * Binds the two project-detection commands. Both read ".kestrane/project.toml" through
 * project::read_project_file and differ only in what a missing file means.
 */
#include "commands/project.hpp"

#include "commands/catalog/project.hpp"
#include "commands/project_file.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "util/utf8.hpp"

namespace kestrane::commands {

std::optional<models::ProjectConfig> detect_project(std::string dir_path) {
  return project::read_project_file(dir_path);
}

models::ProjectConfig read_project_config(std::string dir_path) {
  std::optional<models::ProjectConfig> config = project::read_project_file(dir_path);
  // A missing file or folder becomes FileNotFound naming the expected path, converted with
  // utf8::lossy so the message is valid text.
  if (!config) throw AppError::file_not_found(utf8::lossy(project::project_toml_path(dir_path).string()));
  return std::move(*config);
}

void bind_project_commands(command::CommandTable& table) {
  table.bind(catalog::detect_project, &detect_project);
  table.bind(catalog::read_project_config, &read_project_config);
}

}  // namespace kestrane::commands
