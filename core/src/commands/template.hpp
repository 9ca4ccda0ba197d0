#pragma once

// Project templates: the seven built-in ones and the user's own, each a folder
// "<templates root>/<id>/" holding "template.toml", a ".kestrane" folder and
// any sample files. New projects are made from them; projects are saved as
// them; archives are imported as them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/command_table_fwd.hpp"
#include "models/template.hpp"

namespace kestrane::commands {

/// $KESTRANE_TEMPLATES_DIR when set and not empty, else "<data root>/templates".
std::filesystem::path templates_root_dir(const std::filesystem::path& data_root);

/// Throws AppError::invalid_input "Invalid template id: {}" unless `id` is 1
/// to 96 characters of a-z, 0-9 and "-".
void validate_template_id(std::string_view id);

/// The id made from a display name: lower-cased, every character that is no
/// letter or digit made "-", "-" trimmed at both ends, then checked.
std::string slugify_template_name(std::string_view name);

// The command bodies, with the templates root given (tests use their own).
// Folders in `skip` are never copied into a template (the data root).
std::vector<models::TemplateInfo> list_templates_in(const std::filesystem::path& root);
void delete_template_in(const std::filesystem::path& root, const std::string& template_id);
models::TemplateInfo save_project_as_template_in(const std::filesystem::path& root, const std::string& project_dir,
                                                 const std::string& template_name,
                                                 const std::vector<std::filesystem::path>& skip = {});
std::string create_project_from_template_in(const std::filesystem::path& root, const std::string& template_id,
                                            const std::string& project_name, const std::string& parent_dir,
                                            const std::string& locale, std::chrono::system_clock::time_point now);
models::TemplateInfo import_template_zip_in(const std::filesystem::path& root, const std::string& zip_path);

/// The desktop's documents folder `documents` (XDG_DOCUMENTS_DIR, as GLib
/// reads it) when it is an existing folder other than `home`, else
/// "<home>/Documents" when it exists, else `home`.
std::string default_project_location_in(const std::string& home, const std::optional<std::string>& documents);

void bind_template_commands(command::CommandTable& table);

}  // namespace kestrane::commands
