#pragma once

// The settings commands: effective settings (project over global over the
// built-in defaults) and writing sections of either file back.

#include <filesystem>
#include <optional>
#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "models/project.hpp"
#include "models/settings.hpp"

namespace kestrane::settings {

/// Each view and new-file field from the project when it sets it, else from
/// the global record, else the resolved record's own default; the font size then clamped to 12..18;
/// the plug-in maps merged with the project's entries winning.
models::EffectiveSettings resolve_effective_settings(const models::GlobalSettings& global,
                                                     const std::optional<models::ProjectConfig>& project);

struct SectionChanges {
  std::optional<models::ViewConfig> view;
  std::optional<models::NewFileConfig> new_file;
  std::optional<models::PluginsConfig> plugins;
};

/// The command bodies over an explicit data root.
models::EffectiveSettings effective_settings(const std::filesystem::path& data_root,
                                             const std::optional<std::string>& dir_path);
void write_global_sections(const std::filesystem::path& data_root, const SectionChanges& changes);
/// Returns the project file's new version. Throws AppError FileNotFound
/// ("{dir_path}/.kestrane/project.toml") when the folder has no project file,
/// and an AppError naming the file and the reader's text when the file there
/// cannot be read or parsed.
std::string write_project_sections(const std::string& dir_path, const SectionChanges& changes);

}  // namespace kestrane::settings

namespace kestrane::commands {

/// Body of `write_project_settings`: write_project_sections, and every window
/// but the calling one hears of the project file as of a change on disk
/// ("file-changed" with its new version), so a tab there with it open takes
/// it or asks.
void write_project_sections_for(const command::CallingWindow& window, const std::string& dir_path,
                                const settings::SectionChanges& changes, AppHandle& app);

/// Binds get_effective_settings, get_global_settings, write_global_settings,
/// write_project_settings and take_stored_file_notices over the process's
/// data root.
void bind_settings_commands(command::CommandTable& table);

}  // namespace kestrane::commands
