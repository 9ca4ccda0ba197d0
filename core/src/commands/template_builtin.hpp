#pragma once

// The built-in project templates: their descriptions and the starter files
// each writes into a new project, in English or Chinese.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "models/template.hpp"

namespace kestrane::commands {

/// The built-in templates in their fixed order.
const std::vector<models::TemplateInfo>& builtin_templates();

bool is_builtin_template(std::string_view id);

/// One file of a new project: its path relative to the project folder.
struct StarterFile {
  std::string path;
  std::string content;
};

/// Whether `locale` asks for the Chinese starter files ("zh", "zh-CN", "ZH-TW", ...).
bool wants_chinese(std::string_view locale);

/// The UTC calendar date of `now` as "YYYY-MM-DD" (1970-01-01 before the epoch).
std::string utc_date(std::chrono::system_clock::time_point now);

/// The starter files of the built-in `id`, in the order they are written.
std::vector<StarterFile> builtin_starter_files(std::string_view id, std::string_view project_name, bool chinese,
                                               std::string_view today);

/// The ".kestrane/project.toml" of a new project made from the built-in `id`.
std::string builtin_project_toml(std::string_view id, std::string_view project_name, bool chinese);

}  // namespace kestrane::commands
