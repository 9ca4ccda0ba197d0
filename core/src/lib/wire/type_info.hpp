#pragma once

// Type descriptors: each type that crosses the command boundary, described
// as constant data that the type schema's builder (lib/type_schema.hpp)
// walks. The descriptors are derived from the wire shapes (lib/wire/wire.hpp) at
// compile time; a type costs one constant object, not code of its own.
//
//   const wire::TypeInfo& info = wire::type_info_of<std::vector<models::FileEntry>>();
//   // info.kind == TypeKind::list; info.items[0]() is the FileEntry record
//
// A descriptor names other types through functions (TypeRef) rather than
// pointers, so a record can reach itself among its fields.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/wire/pack.hpp"
#include "lib/wire/wire.hpp"

namespace kestrane::wire {

struct TypeInfo;

/// The descriptor of a type.
using TypeRef = const TypeInfo& (*)();

enum class TypeKind { primitive, any, nullable, list, map, tuple, record, enumeration, tagged_enumeration };

struct FieldInfo {
  std::string_view name{};
  std::string_view renamed{};
  std::string_view doc{};
  TypeRef type = nullptr;
  bool defaulted = false;
  bool flattened = false;
  bool omit_null = false;
  std::string_view omit_predicate_name{};
};

struct VariantInfo {
  std::string_view name{};
  std::string_view renamed{};
  /// The record holding the variant's fields; null for a plain enumeration.
  TypeRef alternative = nullptr;
};

struct TypeInfo {
  TypeKind kind = TypeKind::any;
  /// The schema name of a primitive, the declared name of a record or enumeration.
  std::string_view name{};
  std::string_view module{};
  std::string_view doc{};
  RenameAll rename_rule = RenameAll::none;
  std::string_view tag{};
  /// The element of a nullable, list or map; both elements of a tuple.
  std::array<TypeRef, 2> items{};
  std::span<const FieldInfo> fields{};
  std::span<const VariantInfo> variants{};
};

/// Holds `value`, the descriptor of `T`; not defined for a type that cannot
/// cross the boundary.
template <class T>
struct TypeInfoOf;

template <class T>
const TypeInfo& type_info_of() {
  return TypeInfoOf<T>::value;
}

template <>
struct TypeInfoOf<bool> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "bool"};
};

template <>
struct TypeInfoOf<std::string> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "string"};
};

template <>
struct TypeInfoOf<double> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "float64"};
};

template <>
struct TypeInfoOf<Json> {
  static constexpr TypeInfo value{.kind = TypeKind::any};
};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return is_signed ? "int8" : "uint8";
    case 2:
      return is_signed ? "int16" : "uint16";
    case 4:
      return is_signed ? "int32" : "uint32";
    default:
      return is_signed ? "int64" : "uint64";
  }
}

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) struct TypeInfoOf<T> {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = integer_name<T>()};
};

template <class T>
struct TypeInfoOf<std::optional<T>> {
  static constexpr TypeInfo value{.kind = TypeKind::nullable, .items = {&type_info_of<T>, nullptr}};
};

template <class T>
struct TypeInfoOf<std::vector<T>> {
  static constexpr TypeInfo value{.kind = TypeKind::list, .items = {&type_info_of<T>, nullptr}};
};

template <class T>
struct TypeInfoOf<std::map<std::string, T>> {
  static constexpr TypeInfo value{.kind = TypeKind::map, .items = {&type_info_of<T>, nullptr}};
};

template <class A, class B>
struct TypeInfoOf<std::pair<A, B>> {
  static constexpr TypeInfo value{.kind = TypeKind::tuple, .items = {&type_info_of<A>, &type_info_of<B>}};
};

template <class Owner, class Member, bool Flatten>
constexpr FieldInfo field_info(const Field<Owner, Member, Flatten>& f) {
  return {.name = f.name,
          .renamed = f.renamed,
          .doc = f.doc_text,
          .type = &type_info_of<Member>,
          .defaulted = f.defaulted,
          .flattened = Flatten,
          .omit_null = f.omit_null,
          .omit_predicate_name = f.omit_predicate_name};
}

template <class T, class... Fields>
constexpr std::array<FieldInfo, sizeof...(Fields)> field_infos(const RecordShape<T, Fields...>& shape) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldInfo, sizeof...(Fields)>{field_info(pack_get<I>(shape.fields))...};
  }
  (std::index_sequence_for<Fields...>{});
}

template <class Shape>
constexpr std::array<FieldInfo, 0> field_infos(const Shape&) {
  return {};
}

template <class E, std::size_t N>
constexpr std::array<VariantInfo, N> variant_infos(const EnumShape<E, N>& shape) {
  std::array<VariantInfo, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {.name = shape.values[i].name, .renamed = shape.values[i].renamed};
  return out;
}

template <class V, class... Alternatives>
constexpr std::array<VariantInfo, sizeof...(Alternatives)> variant_infos(const TaggedShape<V, Alternatives...>& shape) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<VariantInfo, sizeof...(Alternatives)>{
        VariantInfo{.name = shape_of<Alternatives>.name,
                    .renamed = pack_get<I>(shape.alternatives).renamed,
                    .alternative = &type_info_of<Alternatives>}...};
  }
  (std::index_sequence_for<Alternatives...>{});
}

template <class T, class... Fields>
constexpr std::array<VariantInfo, 0> variant_infos(const RecordShape<T, Fields...>&) {
  return {};
}

template <class Shape>
constexpr TypeKind shape_kind() {
  if constexpr (is_record_shape_v<Shape>) return TypeKind::record;
  if constexpr (is_enum_shape_v<Shape>) return TypeKind::enumeration;
  return TypeKind::tagged_enumeration;
}

template <Shaped T>
struct TypeInfoOf<T> {
  using Shape = std::decay_t<decltype(shape_of<T>)>;
  static constexpr auto fields = field_infos(shape_of<T>);
  static constexpr auto variants = variant_infos(shape_of<T>);
  static constexpr TypeInfo value{.kind = shape_kind<Shape>(),
                                  .name = shape_of<T>.name,
                                  .module = shape_of<T>.module,
                                  .doc = shape_of<T>.doc_text,
                                  .rename_rule = shape_of<T>.rename_rule,
                                  .tag =
                                      [] {
                                        if constexpr (is_tagged_shape_v<Shape>) {
                                          return shape_of<T>.tag;
                                        } else {
                                          return std::string_view{};
                                        }
                                      }(),
                                  .fields = fields,
                                  .variants = variants};
};

}  // namespace kestrane::wire
