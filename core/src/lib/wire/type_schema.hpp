#pragma once

// The type schema: one description of every record and enumeration that
// crosses the command boundary, built from the same wire shapes that drive
// the reader and the writer (lib/wire.hpp).
//
//   wire::TypeSchema schema;
//   wire::Json expr = schema.describe<std::vector<FileEntry>>();
//   // expr: {"kind":"list","items":{"kind":"ref","path":"kestrane_lib::models::file_state::FileEntry"}}
//   // schema.records(): the FileEntry record, entered once however often named
//
// The command table describes each parameter and result type this way, so
// the schema holds every type reachable from the commands; a type that no
// command names is entered with add<T>(). Nothing registers itself at static
// initialisation: types kept in a static library would silently drop out.
//
// JSON forms (what the binding generator reads):
//   type expression: {"kind":"primitive","name":"bool"|"string"|"uint8"|…|"int64"|"float64"}
//                    {"kind":"list","items":T}  {"kind":"map","values":T}  (string keys)
//                    {"kind":"tuple","items":[A,B]}  {"kind":"nullable","inner":T}
//                    {"kind":"ref","path":"module::Name"}  {"kind":"any"}
//   record:   {"path","name","module","doc","kind":"record","rename_all","fields":[field…]}
//   enum:     {"path","name","module","doc","kind":"enum","rename_all","tag","variants":
//               [{"name","wire_name","rename","fields":[field…]}…]}
//   field:    {"name","wire_name","type","doc","default","omit_when","flatten","rename"}
// Absent rules are null (rename_all, tag, omit_when, rename) or false.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::wire {

class TypeSchema;

template <class T>
struct TypeDescriber;

class TypeSchema {
 public:
  /// The type expression of `T`, entering the record of every described type
  /// it reaches that is not present yet.
  template <class T>
  Json describe() {
    return TypeDescriber<T>::describe(*this);
  }

  /// Enters a type that no command names.
  template <Shaped T>
  void add() {
    describe<T>();
  }

  /// The record of a type by its full path ("module::Name"), or null.
  const Json* find(std::string_view path) const;

  /// Every record, in the order the types were first reached.
  const std::vector<Json>& records() const { return records_; }

  /// The records as one JSON array, for the build-time exporter.
  Json records_json() const;

  /// Reserves `path`; false when it is present already (so a type that refers
  /// to itself is built once).
  bool reserve(const std::string& path);
  void fill(const std::string& path, Json record);

 private:
  std::vector<Json> records_;
  std::unordered_map<std::string, std::size_t> index_;
};

Json primitive_expression(std::string_view name);
Json reference_expression(const std::string& path);
std::string full_path(std::string_view module, std::string_view name);
Json optional_text(std::string_view text);
/// A doc comment as the schema holds it: each line after one blank.
std::string doc_comment(std::string_view text);

template <>
struct TypeDescriber<bool> {
  static Json describe(TypeSchema&) { return primitive_expression("bool"); }
};

template <>
struct TypeDescriber<std::string> {
  static Json describe(TypeSchema&) { return primitive_expression("string"); }
};

template <>
struct TypeDescriber<double> {
  static Json describe(TypeSchema&) { return primitive_expression("float64"); }
};

template <>
struct TypeDescriber<Json> {
  static Json describe(TypeSchema&) { return Json{{"kind", "any"}}; }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct TypeDescriber<T> {
  static Json describe(TypeSchema&) {
    const std::string bits = std::to_string(sizeof(T) * 8);
    return primitive_expression((std::is_signed_v<T> ? "int" : "uint") + bits);
  }
};

template <class T>
struct TypeDescriber<std::optional<T>> {
  static Json describe(TypeSchema& schema) { return Json{{"kind", "nullable"}, {"inner", schema.describe<T>()}}; }
};

template <class T>
struct TypeDescriber<std::vector<T>> {
  static Json describe(TypeSchema& schema) { return Json{{"kind", "list"}, {"items", schema.describe<T>()}}; }
};

template <class T>
struct TypeDescriber<std::map<std::string, T>> {
  static Json describe(TypeSchema& schema) { return Json{{"kind", "map"}, {"values", schema.describe<T>()}}; }
};

template <class A, class B>
struct TypeDescriber<std::pair<A, B>> {
  static Json describe(TypeSchema& schema) {
    Json items = Json::array();
    items.push_back(schema.describe<A>());
    items.push_back(schema.describe<B>());
    return Json{{"kind", "tuple"}, {"items", std::move(items)}};
  }
};

/// The field entries of record `R`, in declared order.
template <class R>
Json describe_fields(TypeSchema& schema) {
  const auto& shape = shape_of<R>;
  const auto& names = field_wire_names<R>();
  Json fields = Json::array();
  for_each_indexed(shape.fields, [&](const auto& f, auto index) {
    using F = std::decay_t<decltype(f)>;
    Json omit_when = nullptr;
    if (!f.omit_predicate_name.empty()) {
      omit_when = f.omit_predicate_name;
    } else if (f.omit_null) {
      omit_when = "is_null";
    }
    fields.push_back(Json{{"name", f.name},
                          {"wire_name", names[index]},
                          {"type", schema.describe<typename F::member_type>()},
                          {"doc", doc_comment(f.doc_text)},
                          {"default", f.defaulted},
                          {"omit_when", std::move(omit_when)},
                          {"flatten", F::flattened},
                          {"rename", optional_text(f.renamed)}});
  });
  return fields;
}

template <Shaped T>
struct TypeDescriber<T> {
  static Json describe(TypeSchema& schema) {
    const auto& shape = shape_of<T>;
    using Shape = std::decay_t<decltype(shape)>;
    std::string path = full_path(shape.module, shape.name);
    if (!schema.reserve(path)) return reference_expression(path);

    Json record{{"path", path},
                {"name", shape.name},
                {"module", shape.module},
                {"doc", doc_comment(shape.doc_text)},
                {"kind", is_record_shape_v<Shape> ? "record" : "enum"},
                {"rename_all", optional_text(rename_all_label(shape.rename_rule))}};
    if constexpr (is_record_shape_v<Shape>) {
      record["fields"] = describe_fields<T>(schema);
    } else {
      record["tag"] = nullptr;
      Json variants = Json::array();
      const auto& names = variant_wire_names<T>();
      if constexpr (is_enum_shape_v<Shape>) {
        for (std::size_t i = 0; i < shape.values.size(); ++i) {
          variants.push_back(Json{{"name", shape.values[i].name},
                                  {"wire_name", names[i]},
                                  {"rename", optional_text(shape.values[i].renamed)},
                                  {"fields", Json::array()}});
        }
      } else {
        record["tag"] = shape.tag;
        for_each_indexed(shape.alternatives, [&](const auto& a, auto index) {
          using Alternative = typename std::decay_t<decltype(a)>::value_type;
          variants.push_back(Json{{"name", shape_of<Alternative>.name},
                                  {"wire_name", names[index]},
                                  {"rename", optional_text(a.renamed)},
                                  {"fields", describe_fields<Alternative>(schema)}});
        });
      }
      record["variants"] = std::move(variants);
    }
    schema.fill(path, std::move(record));
    return reference_expression(path);
  }
};

}  // namespace kestrane::wire
