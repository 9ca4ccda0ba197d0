#pragma once

#include <filesystem>
#include <functional>

#include "commands/cli_shim_types.hpp"
#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Where the launcher link goes and where the launcher ships. The commands use
/// the fixed install path and the program's resource folder; tests use their own.
struct ShimPlaces {
  std::filesystem::path install_path = "/usr/local/bin/kestrane";
  /// The resource folder; throws std::runtime_error with the reason it is unknown.
  std::function<std::filesystem::path()> resource_dir;
};

/// The places of the running program.
ShimPlaces default_shim_places();

/// The launcher shipped now: "<resource folder>/bundled-cli/kestrane".
/// Throws AppError when the folder is unknown or the launcher missing.
std::filesystem::path launcher_source(const ShimPlaces& places);

/// Whether something is at the install path and whether it is, or points to,
/// the launcher shipped now.
CliShimStatus probe_cli_shim(const ShimPlaces& places);

/// Links the install path to the launcher, replacing whatever file or link was
/// there in one step, so that a failed install leaves the old entry in place.
CliShimStatus install_cli_shim_at(const ShimPlaces& places);

CliShimStatus cli_shim_status();
CliShimStatus install_cli_shim();

/// Binds cli_shim_status and install_cli_shim.
void bind_cli_shim_commands(command::CommandTable& table);

}  // namespace kestrane::commands
