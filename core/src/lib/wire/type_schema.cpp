/*
 * Turns constant type descriptors into JSON type expressions and enters one record for each named
 * type the first time it is reached. describe recurses through the items of nullable, list, map
 * and tuple kinds. It hands records and enumerations to describe_named, which reserves a slot
 * under the type's full path before it describes the fields. A type reached again, even while it
 * is still being built, therefore yields only a reference. Records stay in records_ in
 * first-reached order, and index_ maps each path to its slot.
 */
#include "lib/wire/type_schema.hpp"

#include <utility>

namespace kestrane::wire {
namespace {

std::string full_path(std::string_view module, std::string_view name) {
  if (module.empty()) return std::string(name);
  return std::string(module) + "::" + std::string(name);
}

Json optional_text(std::string_view text) { return text.empty() ? Json(nullptr) : Json(text); }

Json reference_expression(const std::string& path) { return Json{{"kind", "ref"}, {"path", path}}; }

// An explicit rename wins over the rule; otherwise variants and fields go through their own
// renaming functions.
std::string wire_name(std::string_view declared, std::string_view renamed, RenameAll rule, bool is_variant) {
  if (!renamed.empty()) return std::string(renamed);
  return is_variant ? rename_variant(declared, rule) : rename_field(declared, rule);
}

}  // namespace

Json TypeSchema::describe(const TypeInfo& type) {
  switch (type.kind) {
    case TypeKind::primitive:
      return Json{{"kind", "primitive"}, {"name", type.name}};
    case TypeKind::any:
      return Json{{"kind", "any"}};
    case TypeKind::nullable:
      return Json{{"kind", "nullable"}, {"inner", describe(type.items[0]())}};
    case TypeKind::list:
      return Json{{"kind", "list"}, {"items", describe(type.items[0]())}};
    case TypeKind::map:
      return Json{{"kind", "map"}, {"values", describe(type.items[0]())}};
    case TypeKind::tuple: {
      Json items = Json::array();
      items.push_back(describe(type.items[0]()));
      items.push_back(describe(type.items[1]()));
      return Json{{"kind", "tuple"}, {"items", std::move(items)}};
    }
    case TypeKind::record:
    case TypeKind::enumeration:
    case TypeKind::tagged_enumeration:
      return describe_named(type);
  }
  // Reached only for a kind value outside the enumerators, which yields JSON null.
  return nullptr;
}

Json TypeSchema::describe_named(const TypeInfo& type) {
  std::string path = full_path(type.module, type.name);
  // A path that is already reserved gets only the reference, even while its slot is still null.
  // This ends the recursion when a record names itself, for example through a list of itself.
  if (!reserve(path)) return reference_expression(path);

  const bool is_record = type.kind == TypeKind::record;
  Json record{{"path", path},
              {"name", type.name},
              {"module", type.module},
              {"doc", doc_comment(type.doc)},
              {"kind", is_record ? "record" : "enum"},
              {"rename_all", optional_text(rename_all_label(type.rename_rule))}};
  if (is_record) {
    record["fields"] = describe_fields(type.fields, type.rename_rule);
  } else {
    // A plain enumeration carries a null tag.
    record["tag"] = type.kind == TypeKind::tagged_enumeration ? Json(type.tag) : Json(nullptr);
    record["variants"] = describe_variants(type);
  }
  fill(path, std::move(record));
  return reference_expression(path);
}

Json TypeSchema::describe_fields(std::span<const FieldInfo> fields, RenameAll rule) {
  Json out = Json::array();
  for (const FieldInfo& f : fields) {
    // When both rules are set, the predicate's name takes precedence over omit_null, because the
    // schema keeps a single omit_when.
    Json omit_when = nullptr;
    if (!f.omit_predicate_name.empty()) {
      omit_when = f.omit_predicate_name;
    } else if (f.omit_null) {
      omit_when = "is_null";
    }
    out.push_back(Json{{"name", f.name},
                       {"wire_name", wire_name(f.name, f.renamed, rule, false)},
                       {"type", describe(f.type())},
                       {"doc", doc_comment(f.doc)},
                       {"default", f.defaulted},
                       {"omit_when", std::move(omit_when)},
                       {"flatten", f.flattened},
                       {"rename", optional_text(f.renamed)}});
  }
  return out;
}

Json TypeSchema::describe_variants(const TypeInfo& type) {
  Json out = Json::array();
  for (const VariantInfo& v : type.variants) {
    Json fields = Json::array();
    // Variants of a plain enumeration have no alternative, so their fields stay an empty array.
    if (v.alternative != nullptr) {
      const TypeInfo& alternative = v.alternative();
      fields = describe_fields(alternative.fields, alternative.rename_rule);
    }
    out.push_back(Json{{"name", v.name},
                       {"wire_name", wire_name(v.name, v.renamed, type.rename_rule, true)},
                       {"rename", optional_text(v.renamed)},
                       {"fields", std::move(fields)}});
  }
  return out;
}

const Json* TypeSchema::find(std::string_view path) const {
  const auto it = index_.find(std::string(path));
  // The pointer refers into records_, so a later reserve that grows the vector can invalidate it.
  return it == index_.end() ? nullptr : &records_[it->second];
}

Json TypeSchema::records_json() const {
  Json out = Json::array();
  for (const auto& record : records_) out.push_back(record);
  return out;
}

bool TypeSchema::reserve(const std::string& path) {
  if (index_.contains(path)) return false;
  // The new slot's index is the vector's size before emplace_back, so index_ and records_ stay in
  // step.
  index_.emplace(path, records_.size());
  records_.emplace_back(nullptr);
  return true;
}

// at() throws std::out_of_range for a path that was never reserved, so fill must follow reserve.
void TypeSchema::fill(const std::string& path, Json record) { records_[index_.at(path)] = std::move(record); }

std::string doc_comment(std::string_view text) {
  // An empty doc gives an empty string rather than null. Otherwise "a\nb" becomes " a\n b".
  if (text.empty()) return {};
  std::string out = " ";
  for (const char c : text) {
    out += c;
    if (c == '\n') out += ' ';
  }
  return out;
}

}  // namespace kestrane::wire
