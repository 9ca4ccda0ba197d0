#pragma once

#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

/// The category of a user template that names none.
inline constexpr std::string_view default_template_category = "custom";

/// The description of a user template: its folder's "template.toml".
struct TemplateMeta {
  std::string id;
  std::string name;
  std::string description;
  std::string category{default_template_category};
};

constexpr auto wire_shape(wire::type<TemplateMeta>) {
  return wire::record<TemplateMeta>("TemplateMeta", "kestrane_lib::models::template",
                                    wire::field("id", &TemplateMeta::id), wire::field("name", &TemplateMeta::name),
                                    wire::field("description", &TemplateMeta::description).with_default(),
                                    wire::field("category", &TemplateMeta::category).with_default());
}

/// Reads "template.toml". Throws wire::TomlError with the reader's report.
TemplateMeta parse_template_meta(std::string_view text);

/// The text of "template.toml": the four keys, one line each, in the order
/// id, name, description, category. Throws wire::WriteError for text that is
/// not UTF-8.
std::string write_template_meta(const TemplateMeta& meta);

struct TemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string category;
  bool builtin = false;
};

constexpr auto wire_shape(wire::type<TemplateInfo>) {
  return wire::record<TemplateInfo>("TemplateInfo", "kestrane_lib::models::template",
                                    wire::field("id", &TemplateInfo::id), wire::field("name", &TemplateInfo::name),
                                    wire::field("description", &TemplateInfo::description),
                                    wire::field("category", &TemplateInfo::category),
                                    wire::field("builtin", &TemplateInfo::builtin)
                                        .doc("Whether this is a built-in template (cannot be deleted)."))
      .doc("Info returned to the frontend for listing templates.");
}

}  // namespace kestrane::models
