#pragma once

#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

struct TemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string category;
  bool builtin = false;
};

constexpr auto wire_shape(wire::type<TemplateInfo>) {
  return wire::record<TemplateInfo>(
             "TemplateInfo", "kestrane_lib::models::template", wire::field("id", &TemplateInfo::id),
             wire::field("name", &TemplateInfo::name), wire::field("description", &TemplateInfo::description),
             wire::field("category", &TemplateInfo::category),
             wire::field("builtin", &TemplateInfo::builtin)
                 .doc("Whether this is a built-in template (cannot be deleted)."))
      .doc("Info returned to the frontend for listing templates.");
}

}  // namespace kestrane::models
