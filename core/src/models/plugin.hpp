/*
 * Describes the plug-in records. PluginManifest mirrors a plug-in's manifest.toml as a PluginMeta
 * plus an optional PluginUiConfig. PluginSettings holds on/off flags by key. PluginInfo and
 * RegisteredCommandInfo are flat records, the second pairing a command with its plug-in id. Every
 * shape uses plugin_module as its module string. PluginInfo repeats PluginMeta's fields and adds
 * active, builtin and enabled, so a field added to PluginMeta needs its own copy there to appear
 * in PluginInfo.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

inline constexpr std::string_view plugin_module = "kestrane_lib::models::plugin";

struct PluginUiConfig {
  // Read and written under the key type, the only field in this file whose wire name differs from
  // its member name.
  std::string ui_type;
  std::string entry;
  std::optional<std::uint32_t> width;
  std::optional<std::string> label;
  // The optional around the vector keeps an absent list apart from an empty one.
  std::optional<std::vector<std::string>> file_extensions;
};

constexpr auto wire_shape(wire::type<PluginUiConfig>) {
  return wire::record<PluginUiConfig>(
      "PluginUiConfig", plugin_module, wire::field("ui_type", &PluginUiConfig::ui_type).rename("type"),
      wire::field("entry", &PluginUiConfig::entry), wire::field("width", &PluginUiConfig::width).with_default(),
      wire::field("label", &PluginUiConfig::label).with_default(),
      wire::field("file_extensions", &PluginUiConfig::file_extensions).with_default());
}

/// The table [plugin] of a plug-in's "manifest.toml".
struct PluginMeta {
  std::string id;
  std::string name;
  std::string version;
  // Only permissions has with_default in this shape; the three optionals below have none, unlike
  // the optionals in PluginUiConfig.
  std::vector<std::string> permissions;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> icon;
};

constexpr auto wire_shape(wire::type<PluginMeta>) {
  return wire::record<PluginMeta>("PluginMeta", plugin_module, wire::field("id", &PluginMeta::id),
                                  wire::field("name", &PluginMeta::name), wire::field("version", &PluginMeta::version),
                                  wire::field("permissions", &PluginMeta::permissions).with_default(),
                                  wire::field("description", &PluginMeta::description),
                                  wire::field("author", &PluginMeta::author), wire::field("icon", &PluginMeta::icon));
}

/// The whole of a plug-in's "manifest.toml": its identity and, when it has
/// one, its page.
struct PluginManifest {
  PluginMeta plugin;
  std::optional<PluginUiConfig> ui;
};

constexpr auto wire_shape(wire::type<PluginManifest>) {
  return wire::record<PluginManifest>("PluginManifest", plugin_module, wire::field("plugin", &PluginManifest::plugin),
                                      wire::field("ui", &PluginManifest::ui));
}

/// "plugin-settings.json": which plug-ins the writer switched on.
struct PluginSettings {
  // std::map keeps its keys sorted and unique, so each key appears once and iteration runs in key
  // order.
  std::map<std::string, bool> enabled;
};

constexpr auto wire_shape(wire::type<PluginSettings>) {
  return wire::record<PluginSettings>("PluginSettings", plugin_module,
                                      wire::field("enabled", &PluginSettings::enabled));
}

// No field of this shape has with_default, and ui, description, author and icon stay optional, as
// in the manifest.
struct PluginInfo {
  std::string id;
  std::string name;
  std::string version;
  std::vector<std::string> permissions;
  bool active = false;
  std::optional<PluginUiConfig> ui;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> icon;
  bool builtin = false;
  bool enabled = false;
};

constexpr auto wire_shape(wire::type<PluginInfo>) {
  return wire::record<PluginInfo>(
      "PluginInfo", plugin_module, wire::field("id", &PluginInfo::id), wire::field("name", &PluginInfo::name),
      wire::field("version", &PluginInfo::version), wire::field("permissions", &PluginInfo::permissions),
      wire::field("active", &PluginInfo::active), wire::field("ui", &PluginInfo::ui),
      wire::field("description", &PluginInfo::description), wire::field("author", &PluginInfo::author),
      wire::field("icon", &PluginInfo::icon), wire::field("builtin", &PluginInfo::builtin),
      wire::field("enabled", &PluginInfo::enabled));
}

// Carries plugin_id and command_id separately, so the same command_id under two plug-ins still
// gives two distinct records.
struct RegisteredCommandInfo {
  std::string plugin_id;
  std::string command_id;
  std::string label;
};

constexpr auto wire_shape(wire::type<RegisteredCommandInfo>) {
  return wire::record<RegisteredCommandInfo>("RegisteredCommandInfo", plugin_module,
                                             wire::field("plugin_id", &RegisteredCommandInfo::plugin_id),
                                             wire::field("command_id", &RegisteredCommandInfo::command_id),
                                             wire::field("label", &RegisteredCommandInfo::label));
}

}  // namespace kestrane::models
