#pragma once

// Snippet templates: small Markdown files whose front matter says how the
// writer uses them (inserted at the cursor, or as the body of a new file).
// Bundled ones ship with the program and are only read; the project's own
// live in "<project>/.kestrane/templates/<id>.md".

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "models/template_file.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::commands {

/// Throws AppError::invalid_input unless `id` is 1 to 64 bytes of a-z, 0-9
/// and "-", not beginning with "-".
void validate_template_file_id(std::string_view id);

std::filesystem::path project_templates_dir(const std::string& project_dir);

/// Nothing when `project_dir` is a folder; else FileNotFound / NotADirectory.
void require_project_dir(const std::string& project_dir);

/// The bundled templates' folder: "bundled-templates" in the resource folder.
std::filesystem::path bundled_templates_dir();

/// A parsed template file: its front-matter keys and its body.
struct FrontMatter {
  std::map<std::string, std::string> values;
  std::string body;
};

/// Reads a template file's text; throws AppError::invalid_input.
FrontMatter parse_front_matter(std::string_view text);

/// The summary of a parsed template; throws AppError::invalid_input.
models::TemplateFileSummary template_summary_from_front_matter(const std::string& id, models::TemplateSource source,
                                                               const std::map<std::string, std::string>& values);

/// A value as the writer puts it behind its key: bare, or quoted when it
/// would not read back bare.
std::string quote_front_matter_value(std::string_view value);

/// The whole text of a template file.
std::string format_template_file(std::string_view name, models::TemplateMode mode,
                                 const std::optional<std::string>& description,
                                 const std::optional<std::string>& default_filename, std::string_view body);

// The command bodies, with the bundled folder given (tests use their own).
std::vector<models::TemplateFileSummary> list_template_files_in(const std::filesystem::path& bundled,
                                                                const std::optional<std::string>& project_dir);
models::TemplateFile read_template_file_in(const std::filesystem::path& bundled, models::TemplateSource source,
                                           const std::string& id, const std::optional<std::string>& project_dir);
/// With `expected_version` (the version the edit read, "" for a new one),
/// fails with project_files::WriteConflict and writes nothing when the file
/// holds another (saved meanwhile in another window or program).
models::TemplateFileSummary write_template_file(const std::string& project_dir, const std::string& id,
                                                const models::TemplateFrontMatterInput& front_matter,
                                                const std::string& body,
                                                const std::optional<std::string>& expected_version = std::nullopt);
models::TemplateFileSummary rename_template_file(const std::string& project_dir, const std::string& old_id,
                                                 const std::string& new_id);
void delete_template_file(const std::string& project_dir, const std::string& id);
models::TemplateFileSummary duplicate_bundled_template_in(const std::filesystem::path& bundled,
                                                          const std::string& project_dir, const std::string& bundled_id,
                                                          const std::optional<std::string>& new_id);

// The commands that change a project's template: each is the body above, and
// every window but the calling one (which learns it from the answer) hears
// of the file as of a change on disk, so a tab there with the template open
// takes it or asks: a written or copied one as "file-changed" with its new
// version, a deleted one as "file-changed" without one, a renamed one as
// "file-renamed".
models::TemplateFileSummary write_template_file_for(const command::CallingWindow& window,
                                                    const std::string& project_dir, const std::string& id,
                                                    const models::TemplateFrontMatterInput& front_matter,
                                                    const std::string& body,
                                                    const std::optional<std::string>& expected_version, AppHandle& app);
models::TemplateFileSummary rename_template_file_for(const command::CallingWindow& window,
                                                     const std::string& project_dir, const std::string& old_id,
                                                     const std::string& new_id, AppHandle& app);
void delete_template_file_for(const command::CallingWindow& window, const std::string& project_dir,
                              const std::string& id, AppHandle& app);
models::TemplateFileSummary duplicate_bundled_template_for(const command::CallingWindow& window,
                                                           const std::filesystem::path& bundled,
                                                           const std::string& project_dir,
                                                           const std::string& bundled_id,
                                                           const std::optional<std::string>& new_id, AppHandle& app);

std::vector<models::TemplateFileSummary> list_template_files(const std::optional<std::string>& project_dir);
models::TemplateFile read_template_file(models::TemplateSource source, const std::string& id,
                                        const std::optional<std::string>& project_dir);
/// duplicate_bundled_template_for over the program's bundled templates.
models::TemplateFileSummary duplicate_bundled_template(command::CallingWindow window, const std::string& project_dir,
                                                       const std::string& bundled_id,
                                                       const std::optional<std::string>& new_id, AppHandle& app);
/// Writes `body` to a new file in `dir` named `filename`, or "stem 2.ext",
/// "stem 3.ext", ... when taken; returns its path. `dir` passes the path
/// guard and is found through the projects open in `scope` (else it is its
/// own root), so a folder inside a project that leads out of it is refused.
std::string create_file_with_body(const std::string& dir, const std::string& filename, const std::string& body,
                                  read_scope::ReadScope& scope);

void bind_template_file_commands(command::CommandTable& table);

}  // namespace kestrane::commands
