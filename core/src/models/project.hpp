/*
 * Declares the records of a project's settings file and their wire shapes, which tell the wire
 * codec each field's key, whether it may be absent, and when it is left out of written output.
 * ProjectConfig nests the project's own meta, outline and writing records with the view, new-file
 * and plugin records from settings.hpp. The `project` field is the only one declared without
 * with_default. Each other absent table takes its record's member initialisers. The view, new_file
 * and plugins fields are omitted when their is_default_* predicate holds, and the image-host
 * pointer when null, so a project stores only what it overrides.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/wire/wire.hpp"
#include "models/settings.hpp"

namespace kestrane::models {

// Every record in this file passes this module path to its wire shape.
inline constexpr std::string_view project_module = "kestrane_lib::models::project";

// The member initialisers are the defaults a project file gets for absent keys.
struct ProjectMeta {
  // Declared without a default, unlike its two siblings, so a `project` table must give a name.
  std::string name;
  std::string project_type = "novel";
  std::string version = "0.1.0";
};

// project_type travels under the key "type", not its member name: a file line `type = "novel"`
// sets it.
constexpr auto wire_shape(wire::type<ProjectMeta>) {
  return wire::record<ProjectMeta>(
      "ProjectMeta", project_module, wire::field("name", &ProjectMeta::name),
      wire::field("project_type", &ProjectMeta::project_type).rename("type").with_default(),
      wire::field("version", &ProjectMeta::version).with_default());
}

struct OutlineConfig {
  // Empty by default. The TOML writer drops the whole outline table when this is empty and
  // EmptyOutline::left_out is asked for.
  std::vector<std::string> order;
};

constexpr auto wire_shape(wire::type<OutlineConfig>) {
  return wire::record<OutlineConfig>("OutlineConfig", project_module,
                                     wire::field("order", &OutlineConfig::order).with_default());
}

struct WritingConfig {
  // The values 2000 and 5 apply to a file whose writing table lacks these keys or which has no
  // writing table at all.
  std::uint32_t daily_goal = 2000;
  std::uint32_t auto_save_minutes = 5;
};

constexpr auto wire_shape(wire::type<WritingConfig>) {
  return wire::record<WritingConfig>(
      "WritingConfig", project_module, wire::field("daily_goal", &WritingConfig::daily_goal).with_default(),
      wire::field("auto_save_minutes", &WritingConfig::auto_save_minutes).with_default());
}

struct ProjectConfig {
  ProjectMeta project;
  OutlineConfig outline;
  WritingConfig writing;
  ViewConfig view;
  NewFileConfig new_file;
  PluginsConfig plugins;
  // Holds only an id naming a host configured in global settings; unset means the project does not
  // override the choice.
  std::optional<std::string> active_image_host_id;
};

// Field order here is the order of the record's wire names, which the TOML writer follows when it
// lays out a flat record's fields.
constexpr auto wire_shape(wire::type<ProjectConfig>) {
  return wire::record<ProjectConfig>(
      "ProjectConfig", project_module, wire::field("project", &ProjectConfig::project),
      wire::field("outline", &ProjectConfig::outline).with_default(),
      wire::field("writing", &ProjectConfig::writing).with_default(),
      wire::field("view", &ProjectConfig::view)
          .with_default()
          .omit_if("is_default_view", &is_default_view)
          .doc("Sidebar/file-tree view preferences. Overrides global `~/.kestrane/settings.json`."),
      wire::field("new_file", &ProjectConfig::new_file)
          .with_default()
          .omit_if("is_default_new_file", &is_default_new_file)
          .doc("New-file template preferences. Overrides global."),
      wire::field("plugins", &ProjectConfig::plugins)
          .with_default()
          .omit_if("is_default_plugins", &is_default_plugins)
          .doc("Per-plugin enable flags (deltas from the global default map)."),
      wire::field("active_image_host_id", &ProjectConfig::active_image_host_id)
          .with_default()
          .omit_if_null()
          .doc("Per-project override for which image host is active. Credentials stay\n"
               "in global settings — only the pointer to a configured host can be\n"
               "overridden here."));
}

}  // namespace kestrane::models
