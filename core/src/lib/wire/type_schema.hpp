#pragma once

// The type schema: one description of every record and enumeration that
// crosses the command boundary, built from the same wire shapes that drive
// the reader and the writer (lib/wire/wire.hpp), through their constant
// descriptors (lib/wire/type_info.hpp).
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
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/wire/type_info.hpp"

namespace kestrane::wire {

class TypeSchema {
 public:
  /// The type expression of `type`, entering the record of every described
  /// type it reaches that is not present yet.
  Json describe(const TypeInfo& type);

  template <class T>
  Json describe() {
    return describe(type_info_of<T>());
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

 private:
  Json describe_named(const TypeInfo& type);
  Json describe_fields(std::span<const FieldInfo> fields, RenameAll rule);
  Json describe_variants(const TypeInfo& type);

  /// Reserves `path`; false when it is present already (so a type that refers
  /// to itself is built once).
  bool reserve(const std::string& path);
  void fill(const std::string& path, Json record);

  std::vector<Json> records_;
  std::unordered_map<std::string, std::size_t> index_;
};

/// A doc comment as the schema holds it: each line after one blank.
std::string doc_comment(std::string_view text);

}  // namespace kestrane::wire
