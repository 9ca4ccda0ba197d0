/*
 * Manages plug-in folders under the data root: a plugins folder with one subfolder per plug-in
 * holding manifest.toml and index.js, beside a JSON file of enabled flags. install_builtin_plugins
 * copies shipped plug-ins in from the resource folder, and skips that work when .bundled-version
 * matches builtin_fingerprint. list_plugins reads each folder's manifest and merges in the flags
 * and the loaded ids. read_plugin_source loads one plug-in, and scaffold_plugin builds a starter
 * plug-in in a staging folder. Copies write the manifest last, so a folder copied in part is
 * noticed and copied again.
 */
#include "services/plugins/plugin_files.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/toml_record.hpp"
#include "lib/wire/toml_text.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/app_errors.hpp"
#include "services/files/atomic_write.hpp"
#include "services/files/stored_file.hpp"
#include "services/files/stored_record.hpp"
#include "util/file_primitives.hpp"

namespace kestrane::plugin_files {

namespace fs = std::filesystem;

namespace {

// Filesystem errors are swallowed here and in is_folder: a path that cannot be checked reads as
// absent, or as not a folder.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Any stored state other than text gives none.
std::optional<std::string> read_text(const fs::path& path) {
  stored_file::StoredText stored = stored_file::read_text(path);
  if (stored.state != stored_file::StoredText::State::text) return std::nullopt;
  return std::move(stored.text);
}

// An unreadable file and TOML that does not parse both give none, so callers treat a bad manifest
// like a missing one.
std::optional<models::PluginManifest> read_manifest(const fs::path& path) {
  const std::optional<std::string> text = read_text(path);
  if (!text) return std::nullopt;
  try {
    return parse_plugin_manifest(*text);
  } catch (const wire::Error&) {
    return std::nullopt;
  }
}

void create_folders(const fs::path& folder) {
  // Failures reach callers through as_app_errors. install_builtin_plugins catches AppError from
  // this helper to give up quietly.
  as_app_errors([&] { stored_file::create_folders(folder); });
}

// The first character must be a lowercase letter or a digit; later ones may also be a hyphen.
// "my-tool" passes, while "-tool" and "My" fail at index 0.
bool is_id_char(char c, bool first) {
  const bool lower_or_digit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  return lower_or_digit || (!first && c == '-');
}

}  // namespace

fs::path plugins_dir(const fs::path& data_root) { return data_root / "plugins"; }

fs::path make_plugins_dir(const fs::path& data_root) {
  const fs::path folder = plugins_dir(data_root);
  create_folders(folder);
  return folder;
}

fs::path plugin_settings_path(const fs::path& data_root) { return data_root / "plugin-settings.json"; }

models::PluginManifest parse_plugin_manifest(std::string_view text) {
  return wire::read_toml<models::PluginManifest>(text);
}

namespace {

// The flags file as stored: a file that does not load is copied aside (and
// the writer told) before anything replaces it, and reads as no flags.
stored_file::Loaded<models::PluginSettings> load_settings(const fs::path& path) {
  return stored_file::load_json("plugin_settings", path, models::PluginSettings{});
}

}  // namespace

models::PluginSettings load_plugin_settings(const fs::path& data_root) {
  const fs::path path = plugin_settings_path(data_root);
  return stored_file::read(path, [&] { return load_settings(path); });
}

void write_plugin_enabled(const fs::path& data_root, const std::string& plugin_id, bool enabled) {
  const fs::path path = plugin_settings_path(data_root);
  const FilePrimitives files;
  stored_file::update(
      path, [&] { return load_settings(path); },
      [&](models::PluginSettings& settings) {
        // Sets or overwrites one id's flag. The whole loaded settings are written back, so other
        // ids' flags are kept.
        settings.enabled[plugin_id] = enabled;
        return true;
      },
      [&](const models::PluginSettings& settings) {
        std::string text;
        try {
          text = wire::write_pretty(wire::encode(settings));
        } catch (const wire::Error& error) {
          throw AppError::other(std::string("Failed to serialize plugin settings: ") + error.what());
        }
        // The settings file sits directly in the data root, which may not exist yet.
        create_folders(data_root);
        atomic_write_io(files, path, text);
      });
}

// Only what would leave the plugins folder is refused: empty, "." or "..", and any slash,
// backslash or NUL (the view has length 3 to include the NUL). "my.plugin" passes here, though
// scaffold_plugin's stricter rule refuses it.
void check_plugin_folder_name(std::string_view plugin_id) {
  const bool bad = plugin_id.empty() || plugin_id == "." || plugin_id == ".." ||
                   plugin_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (bad) {
    throw AppError::invalid_input("Plugin ID must name one folder inside the plugins folder, got '" +
                                  std::string(plugin_id) + "'");
  }
}

// Builds one "id=version" entry per shipped plug-in whose manifest reads, sorted and joined by
// '|'; for example "a=1|b=2". It gives none when no shipped manifest reads.
std::optional<std::string> builtin_fingerprint(const fs::path& bundled) {
  std::vector<std::string> entries;
  for (const std::string_view id : builtin_plugin_ids) {
    const std::optional<models::PluginManifest> manifest = read_manifest(bundled / id / "manifest.toml");
    if (manifest) entries.push_back(std::string(id) + "=" + manifest->plugin.version);
  }
  if (entries.empty()) return std::nullopt;
  // Sorting keeps the fingerprint independent of the order of builtin_plugin_ids.
  std::sort(entries.begin(), entries.end());
  std::string out;
  for (const std::string& entry : entries) {
    if (!out.empty()) out += '|';
    out += entry;
  }
  return out;
}

namespace {

// One shipped file over the installed one, whole or not at all: a copy cut
// short (a full disk) leaves the file as it was.
bool copy_shipped_file(const fs::path& source, const fs::path& target) {
  try {
    stored_file::copy_in(source, target, kWholeFileLimit);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Copies recursively and returns false at the first failure. Only the top level defers its
// manifest; nested files named manifest.toml are copied in order.
bool copy_plugin_folder(const fs::path& source, const fs::path& target, bool top) {
  std::error_code error;
  if (!path_exists(target)) {
    try {
      stored_file::create_folders(target);
    } catch (const std::system_error&) {
      return false;
    }
  }
  fs::directory_iterator entries(source, error);
  if (error) return false;
  bool manifest = false;
  for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
    if (error) return false;
    const std::string name = entry->path().filename().string();
    // These names are skipped at every depth.
    if (name == "node_modules" || name == ".DS_Store" || name == "target") continue;
    if (top && name == "manifest.toml") {
      manifest = true;
    } else if (is_folder(entry->path())) {
      if (!copy_plugin_folder(entry->path(), target / name, false)) return false;
    } else if (!copy_shipped_file(entry->path(), target / name)) {
      return false;
    }
  }
  // Catches an error raised by the last increment, which ends the loop without entering its body.
  if (error) return false;
  // The manifest's version says the copy is current: it comes last, so a
  // copy that stopped halfway is made again at the next listing.
  return !manifest || copy_shipped_file(source / "manifest.toml", target / "manifest.toml");
}

}  // namespace

bool copy_plugin_dir(const fs::path& source, const fs::path& target) {
  return copy_plugin_folder(source, target, true);
}

// Never throws. A failure to create the plugins folder, copy a file or write the version file
// returns quietly, leaving the version file unwritten or stale so the work is tried again.
void install_builtin_plugins(const fs::path& data_root, const fs::path& resource_dir) {
  const fs::path installed = plugins_dir(data_root);
  try {
    create_folders(installed);
  } catch (const AppError&) {
    return;
  }
  const fs::path bundled = resource_dir / "bundled-plugins";
  if (!path_exists(bundled)) return;
  const std::optional<std::string> fingerprint = builtin_fingerprint(bundled);
  const fs::path version_file = installed / ".bundled-version";
  // A shipped plug-in whose folder is there without its manifest (deleted,
  // or never copied whole) is repaired at the next listing (the first is at
  // start-up) whatever the version file says; a folder the writer removed
  // stays removed.
  const auto lost_manifest = [&](std::string_view id) {
    return path_exists(bundled / id / "manifest.toml") && path_exists(installed / id) &&
           !path_exists(installed / id / "manifest.toml");
  };
  // Checked over all shipped ids before the fingerprint, so a lost manifest forces a pass even
  // when the version file matches.
  const bool repair = std::any_of(builtin_plugin_ids.begin(), builtin_plugin_ids.end(), lost_manifest);
  const FilePrimitives files;
  if (fingerprint && !repair) {
    const std::optional<std::string> recorded = read_text(version_file);
    if (recorded) {
      // Surrounding white space in the version file is ignored, so a trailing newline still
      // matches.
      const auto first = recorded->find_first_not_of(" \t\r\n\f\v");
      const auto last = recorded->find_last_not_of(" \t\r\n\f\v");
      const std::string trimmed = first == std::string::npos ? "" : recorded->substr(first, last - first + 1);
      if (trimmed == *fingerprint) return;
    }
  }
  for (const std::string_view id : builtin_plugin_ids) {
    const fs::path source = bundled / id;
    const fs::path target = installed / id;
    if (!path_exists(source)) continue;
    if (lost_manifest(id)) {
      // Only what is missing comes back: the writer's changes to the other
      // files stay. The manifest last, as in a whole copy.
      for (const char* name : {"index.js", "manifest.toml"}) {
        if (path_exists(source / name) && !path_exists(target / name) &&
            !copy_shipped_file(source / name, target / name))
          return;
      }
      continue;
    }
    // Copies when the folder is absent, when either manifest fails to parse, or when their
    // versions differ. An installed folder without a manifest was handled above.
    bool copy = !path_exists(target);
    if (!copy) {
      if (!path_exists(source / "manifest.toml") || !path_exists(target / "manifest.toml")) continue;
      const std::optional<models::PluginManifest> shipped = read_manifest(source / "manifest.toml");
      const std::optional<models::PluginManifest> present = read_manifest(target / "manifest.toml");
      copy = !shipped || !present || shipped->plugin.version != present->plugin.version;
    }
    // Stops before the version file is written, so the whole pass runs again at the next listing.
    if (copy && !copy_plugin_dir(source, target)) return;
  }
  // Written only after every shipped plug-in was handled without a failed copy.
  if (fingerprint) {
    try {
      atomic_write_io(files, version_file, *fingerprint);
    } catch (const AppError&) {
      // The next listing tries again.
    }
  }
}

// Throws AppError::io when the folder cannot be listed. A missing plugins folder gives an empty
// list.
std::vector<models::PluginInfo> list_plugins(const fs::path& data_root, const std::vector<std::string>& loaded_ids) {
  const fs::path folder = plugins_dir(data_root);
  if (!path_exists(folder)) return {};
  const models::PluginSettings settings = load_plugin_settings(data_root);
  const std::set<std::string> loaded(loaded_ids.begin(), loaded_ids.end());
  std::vector<models::PluginInfo> out;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) throw AppError::io(error);
  for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(error)) {
    if (error) throw AppError::io(error);
    // Entries that are not folders, and folders without a readable manifest, are skipped silently.
    if (!is_folder(entry->path())) continue;
    std::optional<models::PluginManifest> manifest = read_manifest(entry->path() / "manifest.toml");
    if (!manifest) continue;
    models::PluginInfo info;
    models::PluginMeta& meta = manifest->plugin;
    // The id comes from the manifest, not the folder name; it is copied rather than moved because
    // meta.id is still read below.
    info.id = meta.id;
    info.name = std::move(meta.name);
    info.version = std::move(meta.version);
    info.permissions = std::move(meta.permissions);
    info.active = loaded.contains(meta.id);
    info.ui = std::move(manifest->ui);
    info.description = std::move(meta.description);
    info.author = std::move(meta.author);
    info.icon = std::move(meta.icon);
    info.builtin = std::find(builtin_plugin_ids.begin(), builtin_plugin_ids.end(), meta.id) != builtin_plugin_ids.end();
    const auto flag = settings.enabled.find(meta.id);
    // A plug-in with no flag stored counts as disabled.
    info.enabled = flag != settings.enabled.end() && flag->second;
    out.push_back(std::move(info));
  }
  if (error) throw AppError::io(error);
  // Built-ins come first, then plug-ins by name, compared byte for byte; stable_sort keeps
  // directory order for equal names.
  std::stable_sort(out.begin(), out.end(), [](const models::PluginInfo& a, const models::PluginInfo& b) {
    if (a.builtin != b.builtin) return a.builtin;
    return a.name < b.name;
  });
  return out;
}

// Applies no folder-name check, unlike read_plugin_source.
bool plugin_files_exist(const fs::path& data_root, const std::string& plugin_id) {
  const fs::path folder = plugins_dir(data_root) / plugin_id;
  return path_exists(folder / "manifest.toml") && path_exists(folder / "index.js");
}

PluginSource read_plugin_source(const fs::path& data_root, const std::string& plugin_id) {
  // Checked before the id is joined to the path, so "../x" cannot reach outside the plugins
  // folder.
  check_plugin_folder_name(plugin_id);
  const fs::path folder = plugins_dir(data_root) / plugin_id;
  const fs::path manifest_path = folder / "manifest.toml";
  const fs::path script_path = folder / "index.js";
  if (!path_exists(manifest_path))
    throw AppError::file_not_found("Plugin manifest not found: " + manifest_path.string());
  if (!path_exists(script_path))
    throw AppError::file_not_found("Plugin entry point not found: " + script_path.string());
  // Non-text content gives the stored error text when there is one, and otherwise a UTF-8 message.
  const auto read = [](const fs::path& path) {
    stored_file::StoredText stored = stored_file::read_text(path);
    if (stored.state == stored_file::StoredText::State::text) return std::move(stored.text);
    if (!stored.error.empty()) throw AppError::io_text(stored.error);
    throw AppError::io_text("stream did not contain valid UTF-8");
  };
  const std::string manifest_text = read(manifest_path);
  PluginSource source;
  try {
    source.manifest = parse_plugin_manifest(manifest_text);
  } catch (const wire::Error& error) {
    throw AppError::toml_parse(error.what());
  }
  source.script = read(script_path);
  return source;
}

// toml_string quotes the id and name, so their characters cannot break the TOML.
std::string starter_manifest(const std::string& id, const std::string& name) {
  return "[plugin]\nid = " + wire::toml_string(id) + "\nname = " + wire::toml_string(name) +
         "\nversion = \"0.1.0\"\nauthor = \"\"\ndescription = \"\"\npermissions = []\n";
}

std::string starter_script() {
  return "// A Kestrane plug-in. This script runs in its own sandbox; it reads the\n"
         "// document through `kestrane` and registers commands for the palette.\n"
         "kestrane.registerCommand(\"example\", \"Example\", function () {\n"
         "  var words = kestrane.getWordCount();\n"
         "});\n";
}

fs::path scaffold_plugin(const fs::path& data_root, const std::string& id,
                         const std::optional<std::string>& display_name) {
  bool valid = !id.empty();
  for (std::size_t at = 0; valid && at < id.size(); ++at) valid = is_id_char(id[at], at == 0);
  if (!valid) throw AppError::invalid_input("Plugin ID must match [a-z0-9][a-z0-9-]*, got '" + id + "'");
  const fs::path folder = plugins_dir(data_root);
  create_folders(folder);
  const fs::path target = folder / id;
  std::error_code error;
  // symlink_status also counts a link to nothing as existing. When the status check itself fails,
  // no error is thrown here.
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found && !error) {
    throw AppError::invalid_input("Plugin directory already exists: " + target.string());
  }
  std::string name = id;
  // A display name made only of white space falls back to the id.
  if (display_name && display_name->find_first_not_of(" \t\r\n\f\v") != std::string::npos) name = *display_name;
  // Valid ids cannot contain '.', so the staging name never equals another plug-in's folder.
  const fs::path staging = folder / (id + ".tmp");
  const FilePrimitives files;
  // Clears what an earlier, interrupted scaffold left behind.
  as_app_errors([&] { files.remove_all(staging); });
  create_folders(staging);
  atomic_write_io(files, staging / "manifest.toml", starter_manifest(id, name));
  atomic_write_io(files, staging / "index.js", starter_script());
  // The rename is the last step, so the plug-in folder only appears once both files are written.
  as_app_errors([&] { files.rename(staging, target); });
  return target;
}

}  // namespace kestrane::plugin_files
