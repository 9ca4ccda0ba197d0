#pragma once

// A project's ".kestrane/project.toml": where it is, reading it, saving it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "models/project.hpp"

namespace kestrane::project {

/// `dir_path` as sent, joined with ".kestrane" and "project.toml"; not
/// checked or made absolute.
std::filesystem::path project_toml_path(const std::string& dir_path);

/// The parsed file; nothing when no file is there (the check follows links;
/// a path that cannot be examined counts as no file). Throws AppError Io when
/// it cannot be read as UTF-8 text, TomlParse when it does not parse.
std::optional<models::ProjectConfig> read_project_file(const std::string& dir_path);

/// The record, or nothing whatever went wrong; reports nothing.
std::optional<models::ProjectConfig> load_project_config(const std::string& dir_path);

/// Creates ".kestrane" when missing and replaces "project.toml" through the
/// atomic write; returns the file's new version. Throws AppError: "IO
/// error: …", or "Failed to serialize project config: …".
std::string save_project_config(const std::string& dir_path, const models::ProjectConfig& config);

/// One load-change-save cycle of the file under the file's lock (stored_file::update), so two
/// writers of one project never undo each other; returns the version
/// written. Nothing is written and nothing returned when there is no file; a
/// file there that cannot be read or parsed throws AppError naming it, with
/// the reader's text, and stays as it is.
std::optional<std::string> update_project_config(const std::string& dir_path,
                                                 const std::function<void(models::ProjectConfig&)>& change);

}  // namespace kestrane::project
