/*
 * Resolves the effective settings by layering a project's config over the global record, and the
 * global record over built-in defaults. It also writes changed sections back to either file. The
 * command bodies load the global file from the process's data root and the project file from its
 * folder, then hand both to resolve_effective_settings. Writes replace whole sections through the
 * global and project update helpers. A project write returns the file's new version, which
 * write_project_sections_for announces to the other windows under the calling window's label.
 */
#include "commands/settings.hpp"

#include <algorithm>

#include "commands/catalog/settings.hpp"
#include "commands/project_file.hpp"
#include "commands/settings_file.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/portable/portable.hpp"
#include "services/files/stored_file_notices.hpp"

namespace kestrane::settings {
namespace {

// Bounds for the resolved sidebar font size: a stored 10 becomes 12, and a stored 20 becomes 18.
constexpr std::uint16_t smallest_font = 12;
constexpr std::uint16_t largest_font = 18;

// Three-level fallback in which a null project pointer, meaning no project, goes straight to the
// global value. For example, project unset, global 14 and fallback 13 give 14.
template <class T>
T pick(const std::optional<T>* project, const std::optional<T>& global, T fallback) {
  if (project != nullptr && project->has_value()) return **project;
  if (global.has_value()) return *global;
  return fallback;
}

// For fields that stay optional once resolved: a set project value wins; otherwise the global
// optional is returned as it is, even when empty, so no default is made up.
template <class T>
std::optional<T> pick_optional(const std::optional<T>* project, const std::optional<T>& global) {
  if (project != nullptr && project->has_value()) return *project;
  return global;
}

// Replaces each section the change carries as a whole; a section that is absent keeps what the
// record had. Used for both the global and the project record.
void apply(const SectionChanges& changes, models::ViewConfig& view, models::NewFileConfig& new_file,
           models::PluginsConfig& plugins) {
  if (changes.view) view = *changes.view;
  if (changes.new_file) new_file = *changes.new_file;
  if (changes.plugins) plugins = *changes.plugins;
}

}  // namespace

models::EffectiveSettings resolve_effective_settings(const models::GlobalSettings& global,
                                                     const std::optional<models::ProjectConfig>& project) {
  // A null pointer here stands for no project, which pick treats like a project with every field
  // unset.
  const models::ViewConfig* pv = project ? &project->view : nullptr;
  const models::NewFileConfig* pn = project ? &project->new_file : nullptr;
  // The fallbacks come from default-constructed resolved records, so changing the defaults there
  // changes them here.
  const models::ResolvedView view_defaults{};
  const models::ResolvedNewFile new_file_defaults{};
  const models::ViewConfig& gv = global.view;
  const models::NewFileConfig& gn = global.new_file;

  models::EffectiveSettings out;
  out.view.sort_mode = pick(pv ? &pv->sort_mode : nullptr, gv.sort_mode, view_defaults.sort_mode);
  out.view.show_hidden_files =
      pick(pv ? &pv->show_hidden_files : nullptr, gv.show_hidden_files, view_defaults.show_hidden_files);
  out.view.wrap_file_names =
      pick(pv ? &pv->wrap_file_names : nullptr, gv.wrap_file_names, view_defaults.wrap_file_names);
  // The clamp comes after the fallback chain, so an out-of-range project value is clamped rather
  // than falling through to the global one.
  out.view.sidebar_font_size =
      std::clamp(pick(pv ? &pv->sidebar_font_size : nullptr, gv.sidebar_font_size, view_defaults.sidebar_font_size),
                 smallest_font, largest_font);

  out.new_file.template_name =
      pick(pn ? &pn->template_name : nullptr, gn.template_name, new_file_defaults.template_name);
  out.new_file.detect_from_folder =
      pick(pn ? &pn->detect_from_folder : nullptr, gn.detect_from_folder, new_file_defaults.detect_from_folder);
  out.new_file.auto_rename_from_h1 =
      pick(pn ? &pn->auto_rename_from_h1 : nullptr, gn.auto_rename_from_h1, new_file_defaults.auto_rename_from_h1);
  out.new_file.default_dir = pick_optional(pn ? &pn->default_dir : nullptr, gn.default_dir);
  out.new_file.last_used_dir = pick_optional(pn ? &pn->last_used_dir : nullptr, gn.last_used_dir);

  // Plug-ins merge per id rather than one map replacing the other. For example, global {a:on,
  // b:on} with project {b:off, c:on} gives {a:on, b:off, c:on}.
  out.plugins.enabled = global.plugins.enabled;
  if (project) {
    for (const auto& [id, on] : project->plugins.enabled) out.plugins.enabled.insert_or_assign(id, on);
  }
  out.is_project_scoped = project.has_value();
  return out;
}

models::EffectiveSettings effective_settings(const std::filesystem::path& data_root,
                                             const std::optional<std::string>& dir_path) {
  const models::GlobalSettings global = load_global_settings(data_root);
  std::optional<models::ProjectConfig> project;
  if (dir_path) project = project::load_project_config(*dir_path);
  return resolve_effective_settings(global, project);
}

void write_global_sections(const std::filesystem::path& data_root, const SectionChanges& changes) {
  // The lambda runs inside the locked load-change-save cycle of update_global_settings.
  update_global_settings(data_root, [&](models::GlobalSettings& settings) {
    apply(changes, settings.view, settings.new_file, settings.plugins);
  });
}

std::string write_project_sections(const std::string& dir_path, const SectionChanges& changes) {
  // An empty version means the folder had no project file to update.
  std::optional<std::string> version = project::update_project_config(
      dir_path, [&](models::ProjectConfig& config) { apply(changes, config.view, config.new_file, config.plugins); });
  // The folder as sent, joined as text: the page shows this path.
  if (!version) throw AppError::file_not_found(dir_path + "/.kestrane/project.toml");
  return std::move(*version);
}

}  // namespace kestrane::settings

namespace kestrane::commands {
namespace {

std::filesystem::path data_root() { return portable::data_root(); }

models::EffectiveSettings get_effective_settings(std::optional<std::string> dir_path) {
  return settings::effective_settings(data_root(), dir_path);
}

models::GlobalSettings get_global_settings() { return settings::load_global_settings(data_root()); }

std::vector<stored_file::StoredFileNotice> take_stored_file_notices() { return stored_file::notices().take(); }

void write_global_settings(std::optional<models::ViewConfig> view, std::optional<models::NewFileConfig> new_file,
                           std::optional<models::PluginsConfig> plugins) {
  // A section the caller did not send arrives as an empty optional and leaves that section of the
  // file as it was.
  settings::write_global_sections(data_root(), {std::move(view), std::move(new_file), std::move(plugins)});
}

void write_project_settings(command::CallingWindow window, std::string dir_path, std::optional<models::ViewConfig> view,
                            std::optional<models::NewFileConfig> new_file, std::optional<models::PluginsConfig> plugins,
                            AppHandle& app) {
  write_project_sections_for(window, dir_path, {std::move(view), std::move(new_file), std::move(plugins)}, app);
}

}  // namespace

void write_project_sections_for(const command::CallingWindow& window, const std::string& dir_path,
                                const settings::SectionChanges& changes, AppHandle& app) {
  const std::string version = settings::write_project_sections(dir_path, changes);
  // Announced under the project.toml path derived from the folder, with the version the write
  // returned.
  file_watcher::announce_write(app, window.label, project::project_toml_path(dir_path).string(), version);
}

void bind_settings_commands(command::CommandTable& table) {
  table.bind(catalog::get_effective_settings, &get_effective_settings);
  table.bind(catalog::get_global_settings, &get_global_settings);
  table.bind(catalog::write_global_settings, &write_global_settings);
  table.bind(catalog::write_project_settings, &write_project_settings);
  table.bind(catalog::take_stored_file_notices, &take_stored_file_notices);
}

}  // namespace kestrane::commands
