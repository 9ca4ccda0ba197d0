#pragma once

// The text of a project's ".kestrane/project.toml".

#include <string>
#include <string_view>

#include "models/project.hpp"

namespace kestrane::models {

/// Reads the whole file. Throws wire::TomlError, whose text is the reader's
/// report ("missing field `project`", "invalid type: …", with the line and
/// column when known).
ProjectConfig parse_project_toml(std::string_view text);

/// Whether an outline without entries keeps its table in the file.
enum class EmptyOutline {
  written,
  /// A new built-in project's file has none.
  left_out,
};

/// The file for `config`, in its fixed layout: `active_image_host_id` first
/// when set, then the tables `project`, `outline` (unless empty and left out),
/// `writing`, and `view`, `new_file` and `plugins.enabled` when they hold
/// anything; one value per line, a blank line before every header but a
/// first one, a final newline. Throws wire::WriteError for text that is not UTF-8.
std::string write_project_toml(const ProjectConfig& config, EmptyOutline empty_outline = EmptyOutline::written);

}  // namespace kestrane::models
