#pragma once

// The export commands: Pandoc's status, the user's choice of Pandoc, and
// exporting manuscripts through it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/export_types.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/child_process.hpp"
#include "services/export/pandoc.hpp"

namespace kestrane::commands {

/// The Pandoc an export runs: the override stored under `data_root`, else
/// the search path, else the usual install locations.
std::optional<pandoc::Found> resolve_pandoc(const std::filesystem::path& data_root);

PandocStatus pandoc_status(const std::filesystem::path& data_root);

/// Stores the trimmed path, or clears the override when it is absent or blank.
void store_pandoc_path(const std::filesystem::path& data_root, const std::optional<std::string>& path);

/// Runs an export with the Pandoc resolve_pandoc names. The chapters are read
/// through the owner of the project among `projects` that holds each (else of
/// its own folder). `cancel`, when it fires, stops it (pandoc::export_files).
std::string export_with_settings(const std::filesystem::path& data_root, std::vector<std::string> input_files,
                                 std::string output_path, std::string format, std::vector<std::string> extra_args,
                                 std::vector<std::string> projects = {}, child_process::Cancel* cancel = nullptr);

/// Binds the export commands over the process's data root.
void bind_export_commands(command::CommandTable& table);

}  // namespace kestrane::commands
