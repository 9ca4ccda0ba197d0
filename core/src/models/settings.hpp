/*
 * Declares the layered settings records. ViewConfig, NewFileConfig and PluginsConfig hold optional
 * preferences that both the global file and a project file can carry. GlobalSettings adds the
 * global-only image hosts, publish channels, Pandoc path and AI settings. The Resolved* records
 * and EffectiveSettings hold the merged result sent to the page. Unset optional fields are omitted
 * from output, and the is_default_* predicates tell the project writers which whole sections to
 * skip. The built-in values that apply when no layer sets a preference are the Resolved* member
 * initialisers, which a default-constructed EffectiveSettings carries.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"
#include "models/ai_settings.hpp"
#include "models/image_host.hpp"
#include "models/publish.hpp"

namespace kestrane::models {

// Module path shared by every wire shape in this file.
inline constexpr std::string_view settings_module = "kestrane_lib::models::settings";

/// Sidebar and file-tree preferences; an unset field defers to the next layer
/// (project over global over built-in).
struct ViewConfig {
  // Unset and false are distinct: a project with show_hidden_files set to false still overrides a
  // global true, while an unset field defers.
  std::optional<std::string> sort_mode;
  std::optional<bool> show_hidden_files;
  std::optional<bool> wrap_file_names;
  std::optional<std::uint16_t> sidebar_font_size;

  // The defaulted equality compares all four optionals, so is_default_view holds only when every
  // one is unset.
  bool operator==(const ViewConfig&) const = default;
};

// omit_if_null on each field means an unset preference writes no key, so a saved file lists only
// what was set.
constexpr auto wire_shape(wire::type<ViewConfig>) {
  return wire::record<ViewConfig>(
             "ViewConfig", settings_module,
             wire::field("sort_mode", &ViewConfig::sort_mode).with_default().omit_if_null(),
             wire::field("show_hidden_files", &ViewConfig::show_hidden_files).with_default().omit_if_null(),
             wire::field("wrap_file_names", &ViewConfig::wrap_file_names).with_default().omit_if_null(),
             wire::field("sidebar_font_size", &ViewConfig::sidebar_font_size).with_default().omit_if_null())
      .doc("Sidebar / file-tree view preferences.");
}

struct NewFileConfig {
  // Read and written under the key "template", not its member name.
  std::optional<std::string> template_name;
  std::optional<bool> detect_from_folder;
  std::optional<bool> auto_rename_from_h1;
  std::optional<std::string> default_dir;
  std::optional<std::string> last_used_dir;

  // Compares all five optionals, last_used_dir included.
  bool operator==(const NewFileConfig&) const = default;
};

constexpr auto wire_shape(wire::type<NewFileConfig>) {
  return wire::record<NewFileConfig>(
             "NewFileConfig", settings_module,
             wire::field("template", &NewFileConfig::template_name).with_default().omit_if_null(),
             wire::field("detect_from_folder", &NewFileConfig::detect_from_folder).with_default().omit_if_null(),
             wire::field("auto_rename_from_h1", &NewFileConfig::auto_rename_from_h1).with_default().omit_if_null(),
             wire::field("default_dir", &NewFileConfig::default_dir)
                 .with_default()
                 .omit_if_null()
                 .doc("User-pinned default location for new files, as an absolute path.\n"
                      "When set, Cmd+N always creates files there regardless of the\n"
                      "recent-activity pointer; null means follow the last-used tracker."),
             wire::field("last_used_dir", &NewFileConfig::last_used_dir)
                 .with_default()
                 .omit_if_null()
                 .doc("Live pointer: directory of the most recently created file.\n"
                      "Updated after every successful create (header button, Cmd+N,\n"
                      "per-folder context menu). Seeded to the project root on first open."))
      .doc("New-file template preferences.");
}

struct PluginsConfig {
  // Plugin id to enable flag; std::map keeps the ids sorted, so the project writer emits
  // plugins.enabled entries in key order.
  std::map<std::string, bool> enabled;

  bool operator==(const PluginsConfig&) const = default;
};

constexpr auto wire_shape(wire::type<PluginsConfig>) {
  return wire::record<PluginsConfig>("PluginsConfig", settings_module,
                                     wire::field("enabled", &PluginsConfig::enabled).with_default())
      .doc(
          "Per-plugin enable flags.\n"
          "Project-level map stores only entries that differ from the global default.");
}

// A project stores only the sections it overrides: these tell its writers
// which sections to leave out.
inline bool is_default_view(const ViewConfig& view) { return view == ViewConfig{}; }
// Holds only when all five fields are unset, so a recorded last_used_dir alone is enough for a
// project to write its new_file section.
inline bool is_default_new_file(const NewFileConfig& new_file) { return new_file == NewFileConfig{}; }
// Checks emptiness, not equality with the global map: any entry, even one that matches the global
// flag, makes the section non-default.
inline bool is_default_plugins(const PluginsConfig& plugins) { return plugins.enabled.empty(); }

// Every field is declared with_default, so a settings file may omit any key. Only pandoc_path and
// ai drop out of output when unset.
struct GlobalSettings {
  ViewConfig view;
  NewFileConfig new_file;
  PluginsConfig plugins;
  ImageHostSettings image_hosts;
  PublishSettings publish;
  std::optional<std::string> pandoc_path;
  // Unset until first configured, and then left out of the written file entirely.
  std::optional<AiSettings> ai;
};

constexpr auto wire_shape(wire::type<GlobalSettings>) {
  return wire::record<GlobalSettings>(
             "GlobalSettings", settings_module, wire::field("view", &GlobalSettings::view).with_default(),
             wire::field("new_file", &GlobalSettings::new_file).with_default(),
             wire::field("plugins", &GlobalSettings::plugins).with_default(),
             wire::field("image_hosts", &GlobalSettings::image_hosts)
                 .with_default()
                 .doc("Image-host providers and active-host pointer.\n"
                      "Credentials live here only — never in per-project settings."),
             wire::field("publish", &GlobalSettings::publish)
                 .with_default()
                 .doc("Publish channels (Ghost / WordPress / Medium).\n"
                      "Credentials live here only — same convention as image_hosts."),
             wire::field("pandoc_path", &GlobalSettings::pandoc_path)
                 .with_default()
                 .omit_if_null()
                 .doc("Optional override path to the Pandoc binary. When unset or empty,\n"
                      "the program looks for Pandoc on `$PATH` and in common install locations.\n"
                      "Pandoc is not shipped with the program; users without it are pointed\n"
                      "at Pandoc's installation page."),
             wire::field("ai", &GlobalSettings::ai)
                 .with_default()
                 .omit_if_null()
                 .doc("The AI panels' service, key and agent; absent until they are first set.\n"
                      "The key lives here only, in a file only its owner may read."))
      .doc("Shape written to `~/.kestrane/settings.json`.");
}

// The member initialisers of the resolved records are the built-in values
// that apply when neither file sets a preference; the page's bindings carry
// them too (DEFAULT_EFFECTIVE_SETTINGS).
struct ResolvedView {
  // Built-in values used when neither the project nor the global file sets the matching ViewConfig
  // field.
  std::string sort_mode = "numeric-asc";
  bool show_hidden_files = false;
  bool wrap_file_names = false;
  std::uint16_t sidebar_font_size = 14;
};

constexpr auto wire_shape(wire::type<ResolvedView>) {
  return wire::record<ResolvedView>("ResolvedView", settings_module, wire::field("sort_mode", &ResolvedView::sort_mode),
                                    wire::field("show_hidden_files", &ResolvedView::show_hidden_files),
                                    wire::field("wrap_file_names", &ResolvedView::wrap_file_names),
                                    wire::field("sidebar_font_size", &ResolvedView::sidebar_font_size))
      .doc(
          "Fully resolved view settings handed to the frontend: every layer applied,\n"
          "so no field is optional.");
}

struct ResolvedNewFile {
  // The built-in template name used when no layer sets `template`.
  std::string template_name = "\u7b2c{N}\u7ae0-{title}";
  bool detect_from_folder = true;
  bool auto_rename_from_h1 = true;
  std::optional<std::string> default_dir;
  std::optional<std::string> last_used_dir;
};

constexpr auto wire_shape(wire::type<ResolvedNewFile>) {
  // No field here is marked with_default or omit_if_null, unlike NewFileConfig, so the resolved
  // record is written with every key, including the two dirs when they are null.
  return wire::record<ResolvedNewFile>("ResolvedNewFile", settings_module,
                                       wire::field("template", &ResolvedNewFile::template_name),
                                       wire::field("detect_from_folder", &ResolvedNewFile::detect_from_folder),
                                       wire::field("auto_rename_from_h1", &ResolvedNewFile::auto_rename_from_h1),
                                       wire::field("default_dir", &ResolvedNewFile::default_dir)
                                           .doc("Pinned default directory; null means no pin, and the last-used\n"
                                                "directory applies instead."),
                                       wire::field("last_used_dir", &ResolvedNewFile::last_used_dir)
                                           .doc("Last-used directory; null means not yet recorded, and the caller\n"
                                                "uses the project root."));
}

struct ResolvedPlugins {
  // Holds the plugin flags after the layers are applied.
  std::map<std::string, bool> enabled;
};

constexpr auto wire_shape(wire::type<ResolvedPlugins>) {
  return wire::record<ResolvedPlugins>("ResolvedPlugins", settings_module,
                                       wire::field("enabled", &ResolvedPlugins::enabled));
}

struct EffectiveSettings {
  ResolvedView view;
  ResolvedNewFile new_file;
  ResolvedPlugins plugins;
  // False in a default-constructed record, which is what command_schema encodes as the page's
  // DEFAULT_EFFECTIVE_SETTINGS.
  bool is_project_scoped = false;
};

constexpr auto wire_shape(wire::type<EffectiveSettings>) {
  return wire::record<EffectiveSettings>(
      "EffectiveSettings", settings_module, wire::field("view", &EffectiveSettings::view),
      wire::field("new_file", &EffectiveSettings::new_file), wire::field("plugins", &EffectiveSettings::plugins),
      wire::field("is_project_scoped", &EffectiveSettings::is_project_scoped)
          .doc("True when a project is open — lets the UI show project-vs-global affordances."));
}

}  // namespace kestrane::models
