/*
 * Reads, writes and updates a project's ".kestrane/project.toml" through
 * project_files::ProjectFiles rooted at the project folder. read_project_file answers nothing when
 * the folder or the file is absent, and throws for text that cannot be read, is not UTF-8, or does
 * not parse. load_project_config turns every such AppError into nothing. update_project_config
 * loads through read_project_file, applies the change only to an existing configuration, and saves
 * through save_project_config, answering the version written.
 */
#include "commands/project_file.hpp"

#include "lib/dispatch/app_error.hpp"
#include "services/app_errors.hpp"
#include "lib/wire/toml_record.hpp"
#include "models/project_toml.hpp"
#include "services/files/project_files.hpp"
#include "services/files/stored_record.hpp"
#include "util/utf8.hpp"

namespace kestrane::project {

namespace {

// The configuration's place below the project's root.
constexpr std::string_view kConfigFolder = ".kestrane";
constexpr std::string_view kConfigFile = ".kestrane/project.toml";

}  // namespace

std::filesystem::path project_toml_path(const std::string& dir_path) {
  return std::filesystem::path(dir_path) / ".kestrane" / "project.toml";
}

std::optional<models::ProjectConfig> read_project_file(const std::string& dir_path) {
  const std::optional<project_files::ProjectFiles> project = project_files::project_at(dir_path);
  if (!project) return std::nullopt;  // no folder, so no project
  std::string text;
  try {
    text = project->read(kConfigFile).bytes;
  } catch (const AppError& error) {
    // Only a missing file means there is no project; any other read error propagates to the
    // caller.
    if (error.kind() == AppError::Kind::file_not_found) return std::nullopt;
    throw;
  }
  // The bytes are checked as UTF-8 before parsing, so bad encoding is reported as an Io error
  // rather than as a parse failure.
  if (!utf8::is_valid(text)) throw AppError::io_text("stream did not contain valid UTF-8");
  return as_app_errors([&] { return models::parse_project_toml(text); });
}

std::optional<models::ProjectConfig> load_project_config(const std::string& dir_path) {
  try {
    return read_project_file(dir_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

std::string save_project_config(const std::string& dir_path, const models::ProjectConfig& config) {
  const project_files::ProjectFiles project(dir_path);
  // The config folder is created first, so a project that has never saved can still write its
  // file.
  project.make_folders(kConfigFolder);
  std::string text;
  try {
    text = models::write_project_toml(config);
  } catch (const wire::Error& error) {
    throw AppError::other(std::string("Failed to serialize project config: ") + error.what());
  }
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  // Answers the version that the write returns.
  return project.write(kConfigFile, text, own_file);
}

std::optional<std::string> update_project_config(const std::string& dir_path,
                                                 const std::function<void(models::ProjectConfig&)>& change) {
  const std::filesystem::path path = project_toml_path(dir_path);
  const auto load = [&]() -> stored_file::Loaded<std::optional<models::ProjectConfig>> {
    try {
      return {read_project_file(dir_path), std::nullopt};
    } catch (const AppError& error) {
      // A file that is there but cannot be read is the writer's: say so, and
      // leave it as it is.
      throw AppError::other("The project's configuration " + utf8::lossy(path.string()) +
                            " could not be read, so nothing was saved: " + error.message());
    }
  };
  std::optional<std::string> version;
  stored_file::update(
      path, load,
      [&](std::optional<models::ProjectConfig>& config) {
        // The change runs only on a loaded configuration, and the returned flag reports whether
        // one existed.
        if (config) change(*config);
        return config.has_value();
      },
      [&](const std::optional<models::ProjectConfig>& config) { version = save_project_config(dir_path, *config); });
  return version;
}

}  // namespace kestrane::project
