#pragma once

// "settings.json" in the data root: the global settings record on disk.
//
// Every change is one load-change-save cycle through update_global_settings,
// which holds the file's lock around the cycle (stored_file::update): the settings commands
// here and the image-host, publishing and Pandoc commands each replace one
// section, and overlapping cycles would otherwise undo one another (or, with
// the shared temporary name, rename a mixed file into place).

#include <filesystem>
#include <functional>

#include "models/settings.hpp"

namespace kestrane::settings {

/// The data root joined with "settings.json".
std::filesystem::path global_settings_path(const std::filesystem::path& data_root);

models::GlobalSettings default_global_settings();

/// The stored record; the defaults when the file is missing, unreadable or
/// does not parse as a whole. Never fails. A file that is there but did not
/// load is copied aside at once ("settings.json.bad-<time>", unless a copy
/// with the same bytes is already there) and the writer is told through
/// stored_file::notices(); the file itself stays until the next save.
models::GlobalSettings load_global_settings(const std::filesystem::path& data_root);

/// Writes the whole record (pretty JSON, mode 0600) through the atomic write,
/// creating the data root (0700) when it is missing. Throws AppError: "IO
/// error: …", or "Failed to serialize global settings: …".
void save_global_settings(const std::filesystem::path& data_root, const models::GlobalSettings& settings);

/// Loads, applies `change` and saves, under the file's lock. A file that
/// exists but did not load is copied aside first, as by the load, so the
/// save never destroys what the writer had. Throws what the save
/// throws, or AppError Io when the copy cannot be made (nothing is written).
void update_global_settings(const std::filesystem::path& data_root,
                            const std::function<void(models::GlobalSettings&)>& change);

}  // namespace kestrane::settings
