/*
 * Binds the plug-in commands to PluginHostState and to the plug-in files under the process's data
 * root. Loading reads a plug-in's manifest and script and creates a sandbox from them. Unloading
 * removes the sandbox, and reloading removes it and then loads again. Enabling writes the flag
 * first and then loads or unloads to match. Listing installs the built-in plug-ins from the
 * resource folder, then reads the catalogue against the ids currently loaded.
 */
#include "commands/plugins.hpp"

#include <system_error>

#include "commands/catalog/plugins.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/app_errors.hpp"
#include "services/plugins/plugin_files.hpp"
#include "services/portable/portable.hpp"
#include "services/resource_dir.hpp"

namespace kestrane::commands {

namespace {

std::filesystem::path data_root() { return portable::data_root(); }

std::vector<models::PluginInfo> list_plugins(plugin_host::PluginHostState& state, AppHandle&) {
  std::error_code ignored;
  std::filesystem::path resources;
  // When resource_dir throws, resources stays empty. The built-in install is then skipped, but the
  // plug-ins already in the data root are still listed.
  try {
    resources = resource_dir();
  } catch (const std::exception&) {
    // Without a resource folder there is nothing to install.
  }
  const std::filesystem::path root = data_root();
  if (!resources.empty()) plugin_files::install_builtin_plugins(root, resources);
  return plugin_files::list_plugins(root, state.loaded_ids());
}

void load_plugin(const std::string& plugin_id, plugin_host::PluginHostState& state) {
  load_plugin_from(data_root(), plugin_id, state);
}

void unload_plugin(const std::string& plugin_id, plugin_host::PluginHostState& state) {
  state.remove_sandbox(plugin_id);
}

void reload_plugin(const std::string& plugin_id, plugin_host::PluginHostState& state) {
  // The sandbox goes before the files are read, so a reload whose read or load throws leaves the
  // plug-in unloaded.
  state.remove_sandbox(plugin_id);
  load_plugin_from(data_root(), plugin_id, state);
}

std::vector<models::RegisteredCommandInfo> get_plugin_commands(plugin_host::PluginHostState& state) {
  return state.commands();
}

void set_plugin_document_state(const command::CallingWindow& window, const std::string& content,
                               std::uint32_t selection_from, std::uint32_t selection_to, std::uint32_t word_count,
                               plugin_host::PluginHostState& state) {
  // The content, selection and word count are stored against the calling window's label.
  state.set_document_state({content, selection_from, selection_to, word_count}, window.label);
}

void set_plugin_enabled(const std::string& plugin_id, bool enabled, plugin_host::PluginHostState& state) {
  set_plugin_enabled_in(data_root(), plugin_id, enabled, state);
}

std::string scaffold_plugin(const std::string& id, const std::optional<std::string>& display_name) {
  return plugin_files::scaffold_plugin(data_root(), id, display_name).string();
}

std::string get_plugins_dir() { return plugin_files::make_plugins_dir(data_root()).string(); }

}  // namespace

void load_plugin_from(const std::filesystem::path& data_root, const std::string& plugin_id,
                      plugin_host::PluginHostState& state) {
  plugin_files::PluginSource source = plugin_files::read_plugin_source(data_root, plugin_id);
  // Only sandbox creation is wrapped by as_app_errors; failures from read_plugin_source propagate
  // as thrown.
  as_app_errors([&] { state.create_sandbox(std::move(source.manifest), source.script); });
}

void set_plugin_enabled_in(const std::filesystem::path& data_root, const std::string& plugin_id, bool enabled,
                           plugin_host::PluginHostState& state) {
  // The id is checked as a folder name before anything is written, so a refused id leaves the disk
  // and the loaded sandboxes unchanged.
  plugin_files::check_plugin_folder_name(plugin_id);
  plugin_files::write_plugin_enabled(data_root, plugin_id, enabled);
  if (!enabled) {
    state.remove_sandbox(plugin_id);
    return;
  }
  // An enabled plug-in whose files are absent gets only the flag written: no load is attempted and
  // no error is raised.
  if (!plugin_files::plugin_files_exist(data_root, plugin_id)) return;
  load_plugin_from(data_root, plugin_id, state);
}

std::vector<PluginReplacementResult> invoke_plugin_command(const command::CallingWindow& window,
                                                           const std::string& plugin_id, const std::string& command_id,
                                                           plugin_host::PluginHostState& state) {
  return as_app_errors([&] {
    std::vector<PluginReplacementResult> out;
    // Each replacement's offsets are converted to size_t and its text moved into the result, in
    // the order invoke returns them.
    for (plugin_host::Replacement& replacement : state.invoke(plugin_id, command_id, window.label)) {
      out.push_back({static_cast<std::size_t>(replacement.from), static_cast<std::size_t>(replacement.to),
                     std::move(replacement.text)});
    }
    return out;
  });
}

void bind_plugin_commands(command::CommandTable& table) {
  table.bind(catalog::list_plugins, &list_plugins);
  table.bind(catalog::load_plugin, &load_plugin);
  table.bind(catalog::unload_plugin, &unload_plugin);
  table.bind(catalog::reload_plugin, &reload_plugin);
  table.bind(catalog::get_plugin_commands, &get_plugin_commands);
  table.bind(catalog::invoke_plugin_command, &invoke_plugin_command);
  table.bind(catalog::set_plugin_document_state, &set_plugin_document_state);
  table.bind(catalog::set_plugin_enabled, &set_plugin_enabled);
  table.bind(catalog::scaffold_plugin, &scaffold_plugin);
  table.bind(catalog::get_plugins_dir, &get_plugins_dir);
}

}  // namespace kestrane::commands
