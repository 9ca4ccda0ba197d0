#pragma once

// The image-host section of "settings.json": the hosts the writer has set up
// (their keys included), the active one and whether pasted images upload at
// once. The page reads and replaces it whole; the upload commands never read
// it, they are handed one host's settings.

#include <filesystem>

#include "lib/dispatch/command_table_fwd.hpp"
#include "models/image_host.hpp"

namespace kestrane::commands {

/// The stored section; the defaults (no hosts, none active, no upload on
/// paste) when the file is missing or does not load. Never fails.
models::ImageHostSettings image_host_settings(const std::filesystem::path& data_root);

/// Replaces the stored section whole, every other section kept as loaded.
/// The active id is stored as given. Throws what saving the settings throws
/// ("IO error: …"), and then the file is left as it was.
void store_image_host_settings(const std::filesystem::path& data_root, models::ImageHostSettings section);

/// Binds get_image_host_settings and set_image_host_settings over the
/// process's data root.
void bind_image_host_settings_commands(command::CommandTable& table);

}  // namespace kestrane::commands
