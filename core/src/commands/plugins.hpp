#pragma once

// The plug-in commands: the catalogue, loading and unloading, enable flags,
// the plug-ins' own commands and a new plug-in's starter folder. The bodies
// live in services/plugins/plugin_files and services/plugins/plugin_host_state; these take
// the data root and the resource folder from the running program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/plugin_types.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "models/plugin.hpp"
#include "services/plugins/plugin_host_state.hpp"

namespace kestrane::commands {

/// `load_plugin` over an explicit data root: refuses a `plugin_id` that is
/// not one folder name, reads the plug-in's files and loads it.
void load_plugin_from(const std::filesystem::path& data_root, const std::string& plugin_id,
                      plugin_host::PluginHostState& state);

/// `set_plugin_enabled` over an explicit data root: writes the flag, then
/// loads (when the plug-in's files exist) or unloads the plug-in.
void set_plugin_enabled_in(const std::filesystem::path& data_root, const std::string& plugin_id, bool enabled,
                           plugin_host::PluginHostState& state);

/// `invoke_plugin_command`, its failures as AppError Other.
std::vector<PluginReplacementResult> invoke_plugin_command(const command::CallingWindow& window,
                                                           const std::string& plugin_id, const std::string& command_id,
                                                           plugin_host::PluginHostState& state);

void bind_plugin_commands(command::CommandTable& table);

}  // namespace kestrane::commands
