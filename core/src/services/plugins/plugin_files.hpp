#pragma once

// The plug-in host's files in the data root: the plug-ins folder (one folder
// per plug-in, each with "manifest.toml" and "index.js"), the enable flags in
// "plugin-settings.json", the installation of the plug-ins that ship with the
// program, the catalogue, and a new plug-in's starter files.
//
// Every function takes the data root (and the resource folder) explicitly.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/plugin.hpp"

namespace kestrane::plugin_files {

/// The plug-ins that ship with the program, in this order.
inline constexpr std::array<std::string_view, 3> builtin_plugin_ids = {"canvas", "mindmap", "kanban"};

std::filesystem::path plugins_dir(const std::filesystem::path& data_root);
/// Makes the plug-ins folder when missing (with the data root, private, as
/// stored_file::create_folders makes them) and returns it; throws AppError.
std::filesystem::path make_plugins_dir(const std::filesystem::path& data_root);
std::filesystem::path plugin_settings_path(const std::filesystem::path& data_root);

/// Reads a manifest's text; throws wire::TomlError with the reader's text.
models::PluginManifest parse_plugin_manifest(std::string_view text);

/// The enable flags; a missing or invalid file reads as no flags.
models::PluginSettings load_plugin_settings(const std::filesystem::path& data_root);

/// Sets one plug-in's flag and writes the file (creating the data root).
/// Throws AppError Io.
void write_plugin_enabled(const std::filesystem::path& data_root, const std::string& plugin_id, bool enabled);

/// Throws AppError InvalidInput unless `plugin_id` names one folder inside
/// the plug-ins folder: not empty, not "." or "..", no "/", "\\" or NUL.
void check_plugin_folder_name(std::string_view plugin_id);

/// The fingerprint of the shipped plug-ins in `bundled` ("canvas=1.0.0|…"),
/// or nothing when no shipped manifest reads.
std::optional<std::string> builtin_fingerprint(const std::filesystem::path& bundled);

/// Copies a shipped plug-in folder over an installed one, skipping
/// "node_modules", ".DS_Store" and "target"; deletes nothing. False on failure.
bool copy_plugin_dir(const std::filesystem::path& source, const std::filesystem::path& target);

/// Installs or refreshes the shipped plug-ins from `<resource_dir>/bundled-
/// plugins`; reports nothing.
void install_builtin_plugins(const std::filesystem::path& data_root, const std::filesystem::path& resource_dir);

/// Every plug-in folder with a readable manifest, shipped ones first, then by
/// name. `loaded_ids` are the manifest ids of the loaded plug-ins. Throws
/// AppError Io when the plug-ins folder cannot be listed.
std::vector<models::PluginInfo> list_plugins(const std::filesystem::path& data_root,
                                             const std::vector<std::string>& loaded_ids);

/// A plug-in's manifest and script, read for loading. Throws AppError
/// FileNotFound, Io or TomlParse.
struct PluginSource {
  models::PluginManifest manifest;
  std::string script;
};
PluginSource read_plugin_source(const std::filesystem::path& data_root, const std::string& plugin_id);

/// Whether both the manifest and the script of `plugin_id` exist.
bool plugin_files_exist(const std::filesystem::path& data_root, const std::string& plugin_id);

/// The starter files of a new plug-in: a manifest the reader accepts and a
/// script that registers one example command.
std::string starter_manifest(const std::string& id, const std::string& name);
std::string starter_script();

/// Creates the folder of a new plug-in with its starter files and returns its
/// path. Throws AppError InvalidInput or Io.
std::filesystem::path scaffold_plugin(const std::filesystem::path& data_root, const std::string& id,
                                      const std::optional<std::string>& display_name);

}  // namespace kestrane::plugin_files
