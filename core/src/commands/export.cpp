/*
 * Binds the export commands to handlers that work over the program's data root, and offers the
 * same work with an explicit data root for callers that pass their own. Each lookup of Pandoc
 * reloads the stored override from the global settings and hands it, with the install locations
 * and the executable name, to pandoc::find. An export registers itself in ExportState under the
 * calling window's label for as long as it runs, so that window's cancel_export fires the cancel
 * that the running export holds.
 */
#include "commands/export.hpp"

#include <cstdlib>

#include "commands/catalog/export.hpp"
#include "commands/settings_file.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/export/pandoc_export.hpp"
#include "services/portable/portable.hpp"
#include "util/utf8.hpp"

namespace kestrane::commands {
namespace {

/// Where Pandoc is looked for after the search path, and the name looked up
/// there; test builds may replace both through the environment (the list
/// ":"-separated, empty for none), so that a machine with Pandoc installed
/// can be made to look like one without.
std::string search_name() {
#ifdef KESTRANE_TEST_BUILD
  if (const char* name = std::getenv("KESTRANE_TEST_PANDOC_NAME"); name != nullptr && *name != '\0') return name;
#endif
  return "pandoc";
}

// The test list is split on ":" and empty pieces are skipped. For example, "a::b:" gives "a" and
// "b". A variable that is set but empty gives no locations at all, unlike the name above, which
// falls back when empty.
std::vector<std::string> install_locations() {
#ifdef KESTRANE_TEST_BUILD
  if (const char* list = std::getenv("KESTRANE_TEST_PANDOC_LOCATIONS")) {
    std::vector<std::string> locations;
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon != 0) locations.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return locations;
  }
#endif
  return pandoc::default_locations();
}

PandocStatus check_pandoc() { return pandoc_status(portable::data_root()); }

void set_pandoc_path(std::optional<std::string> path) { store_pandoc_path(portable::data_root(), path); }

std::string export_project(std::vector<std::string> input_files, std::string output_path, std::string format,
                           std::vector<std::string> extra_args, const command::CallingWindow& window,
                           ExportState& exports, read_scope::ReadScope& scope) {
  // The Running entry lives until this function returns, so a cancel_export from the same window
  // during the export reaches this run; once the export ends, the entry is removed again.
  const ExportState::Running running(exports, window.label);
  return export_with_settings(portable::data_root(), std::move(input_files), std::move(output_path), std::move(format),
                              std::move(extra_args), scope.projects(), running.cancel());
}

void cancel_export(const command::CallingWindow& window, ExportState& exports) { exports.stop(window.label); }

}  // namespace

std::optional<pandoc::Found> resolve_pandoc(const std::filesystem::path& data_root) {
  return pandoc::find(settings::load_global_settings(data_root).pandoc_path, install_locations(), search_name());
}

PandocStatus pandoc_status(const std::filesystem::path& data_root) {
  const auto stored = settings::load_global_settings(data_root).pandoc_path;
  const auto found = pandoc::find(stored, install_locations(), search_name());
  PandocStatus status;
  status.available = found.has_value();
  if (found) {
    status.version = found->version;
    status.resolved_path = found->path;
  }
  // The override is reported even when it did not resolve, so the settings form can still show
  // what is stored.
  status.override_path = stored;
  return status;
}

void store_pandoc_path(const std::filesystem::path& data_root, const std::optional<std::string>& path) {
  std::optional<std::string> value;
  if (path) {
    // A path of only white space trims to "" and leaves the value empty, so it clears the override
    // instead of storing a blank path.
    std::string trimmed = utf8::trim_white_space(*path);
    if (!trimmed.empty()) value = std::move(trimmed);
  }
  settings::update_global_settings(data_root, [&](models::GlobalSettings& global) { global.pandoc_path = value; });
}

std::string export_with_settings(const std::filesystem::path& data_root, std::vector<std::string> input_files,
                                 std::string output_path, std::string format, std::vector<std::string> extra_args,
                                 std::vector<std::string> projects, child_process::Cancel* cancel) {
  const pandoc::ExportJob job{std::move(input_files), std::move(output_path), std::move(format), std::move(extra_args),
                              std::move(projects)};
  // The Pandoc lookup is passed as a callable, so pandoc::export_files decides when the settings
  // are read. Temporary files go under the system temp folder, and the run is bounded by
  // kExportLimit.
  return pandoc::export_files(
      job, [&] { return resolve_pandoc(data_root); }, std::filesystem::temp_directory_path(), pandoc::kExportLimit,
      cancel);
}

void bind_export_commands(command::CommandTable& table) {
  table.bind(catalog::check_pandoc, &check_pandoc);
  table.bind(catalog::set_pandoc_path, &set_pandoc_path);
  table.bind(catalog::export_project, &export_project);
  table.bind(catalog::cancel_export, &cancel_export);
}

}  // namespace kestrane::commands
