/*
 * Reports what is at the launcher's install path. probe_cli_shim fills it, and install_cli_shim_at
 * returns a fresh probe after linking. up_to_date is only ever true when installed is.
 */
#pragma once

#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

struct CliShimStatus {
  std::string install_path;
  // Also true for a link whose target is gone, because probe_cli_shim checks for the link itself
  // as well as its target.
  bool installed = false;
  bool up_to_date = false;
  std::string source_path;
};

constexpr auto wire_shape(wire::type<CliShimStatus>) {
  return wire::record<CliShimStatus>(
      "CliShimStatus", "kestrane_lib::commands::cli_shim",
      wire::field("install_path", &CliShimStatus::install_path)
          .doc("Where the shim would (or does) live on this platform."),
      wire::field("installed", &CliShimStatus::installed).doc("True if the file at `install_path` exists."),
      wire::field("up_to_date", &CliShimStatus::up_to_date)
          .doc("True if `installed` AND it points at the bundled shim we ship now."),
      wire::field("source_path", &CliShimStatus::source_path)
          .doc("Path to the bundled shim — what would be linked/copied."));
}

}  // namespace kestrane::commands
