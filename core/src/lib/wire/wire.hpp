#pragma once

// Wire shapes: how a record or enumeration crosses the command boundary.
//
// Every type that the page sends or receives declares its JSON shape once,
// next to its definition, as a `wire_shape` function in the type's own
// namespace (found by argument-dependent lookup). That one declaration
// drives the reader (wire::decode), the writer (wire::encode) and the type
// schema (wire::TypeSchema) from which the page's TypeScript bindings are
// generated. Nothing else is written per type: no to_json/from_json, no
// hand-written schema.
//
// A record:
//
//   namespace kestrane::models {
//   struct HostConfig {
//     std::string id;
//     std::string name;
//     ProviderConfig config;
//   };
//
//   constexpr auto wire_shape(wire::type<HostConfig>) {
//     return wire::record<HostConfig>("HostConfig", "kestrane_lib::models::image_host",
//         wire::field("id", &HostConfig::id).doc("Stable UUID."),
//         wire::field("name", &HostConfig::name),
//         wire::field("config", &HostConfig::config).flatten());
//   }
//   }
//
// Field names are the declared snake_case names; the wire name comes from
// `.rename("type")`, else from the record's `.rename_all(...)`, else is the
// declared name. Fields are written in the listed order. Rules:
//
//   (none)              required on reading; always written. A std::optional
//                       member may be missing (reads as null) and is written
//                       as null when empty.
//   .with_default()     may be missing on reading; the member then keeps the
//                       value a default-constructed record gives it, so a
//                       default other than zero is a member initialiser
//                       (`std::uint32_t daily_goal = 2000;`).
//   .omit_if_null()     an empty std::optional is left out on writing.
//   .omit_if("is_default_view", &is_default_view)
//                       left out on writing when the predicate holds.
//   .flatten()          the member's keys stand in this record's object; on
//                       reading it gets the keys that name no other field.
//                       Only for records and tagged enumerations.
//   .doc("…")           the doc comment, lines joined by "\n", without the
//                       leading blank the schema adds to each line.
//
// Records are read into a default-constructed value, so they must be
// default-constructible; the record itself takes `.doc(…)` and
// `.rename_all(wire::RenameAll::camel_case)` the same way.
//
// A plain enumeration travels as a string:
//
//   enum class TemplateMode { insert, new_file };
//   constexpr auto wire_shape(wire::type<TemplateMode>) {
//     return wire::enumeration<TemplateMode>("TemplateMode", "kestrane_lib::commands::template_files",
//         wire::value("Insert", TemplateMode::insert),
//         wire::value("NewFile", TemplateMode::new_file)).rename_all(wire::RenameAll::kebab_case);
//   }
//
// An internally tagged enumeration is a class derived from std::variant whose
// alternatives are records (each with its own wire_shape naming the variant);
// the tag key holds the variant's wire name beside the variant's fields:
//
//   struct ProviderConfig : std::variant<provider::Qiniu, provider::S3> {
//     using variant::variant;
//   };
//   constexpr auto wire_shape(wire::type<ProviderConfig>) {
//     return wire::tagged_enumeration<ProviderConfig>("ProviderConfig", "kestrane_lib::models::image_host",
//         "provider", wire::alternative<provider::Qiniu>(), wire::alternative<provider::S3>())
//         .rename_all(wire::RenameAll::snake_case);
//   }
//
// with `wire::record<provider::S3>("S3", "", …fields…)` for each alternative
// (the module is empty: a variant is not a type of its own in the schema).
// `wire::alternative<X>().rename("wordpress_com")` gives a variant its own
// wire name.
//
// Supported member types: bool, std::string, the fixed-width integers
// (std::uint8_t … std::int64_t; std::size_t is std::uint64_t here), double,
// std::optional<T>, std::vector<T> (bytes are std::vector<std::uint8_t>, a
// JSON array of numbers), std::map<std::string, T> (written in key order),
// std::pair<A, B> (a two-element array), wire::Json (any value, passed
// through) and every type with a wire_shape. A member of another type does
// not compile.
//
// Reading and writing: lib/wire/wire_codec.hpp. The schema: lib/type_schema.hpp.
// A command argument: lib/dispatch/command_args.hpp.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/wire/pack.hpp"
#include "lib/wire/wire_error.hpp"
#include "lib/wire/wire_names.hpp"

namespace kestrane::wire {

/// The argument through which `wire_shape` overloads are selected.
template <class T>
struct type {
  using value_type = T;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class Owner, class Member, bool Flatten = false>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  static constexpr bool flattened = Flatten;

  std::string_view name;
  Member Owner::*member;
  std::string_view renamed{};
  std::string_view doc_text{};
  bool defaulted = false;
  bool omit_null = false;
  std::string_view omit_predicate_name{};
  bool (*omit_predicate)(const Member&) = nullptr;

  constexpr Field rename(std::string_view wire_name) const {
    Field copy = *this;
    copy.renamed = wire_name;
    return copy;
  }
  constexpr Field doc(std::string_view text) const {
    Field copy = *this;
    copy.doc_text = text;
    return copy;
  }
  constexpr Field with_default() const {
    Field copy = *this;
    copy.defaulted = true;
    return copy;
  }
  constexpr Field omit_if_null() const {
    static_assert(is_optional_v<Member>, "omit_if_null needs a std::optional member");
    Field copy = *this;
    copy.omit_null = true;
    return copy;
  }
  constexpr Field omit_if(std::string_view predicate_name, bool (*predicate)(const Member&)) const {
    Field copy = *this;
    copy.omit_predicate_name = predicate_name;
    copy.omit_predicate = predicate;
    return copy;
  }
  constexpr Field<Owner, Member, true> flatten() const {
    return {name, member, renamed, doc_text, defaulted, omit_null, omit_predicate_name, omit_predicate};
  }

  /// Whether the writer leaves this field out for `value`.
  constexpr bool omitted(const Member& value) const {
    if constexpr (is_optional_v<Member>) {
      if (omit_null && !value.has_value()) return true;
    }
    return omit_predicate != nullptr && omit_predicate(value);
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view declared_name, Member Owner::*member) {
  return {declared_name, member};
}

template <class T, class... Fields>
struct RecordShape {
  using value_type = T;
  std::string_view name;
  std::string_view module;
  Pack<Fields...> fields;
  std::string_view doc_text{};
  RenameAll rename_rule = RenameAll::none;

  constexpr RecordShape doc(std::string_view text) const {
    RecordShape copy = *this;
    copy.doc_text = text;
    return copy;
  }
  constexpr RecordShape rename_all(RenameAll rule) const {
    RecordShape copy = *this;
    copy.rename_rule = rule;
    return copy;
  }
};

/// The shape of a record `T`; `module` is the schema's module path, empty
/// for the alternatives of a tagged enumeration.
template <class T, class... Fields>
constexpr RecordShape<T, Fields...> record(std::string_view name, std::string_view module, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::owner_type, T> && ...), "every field must be a member of the record");
  return {name, module, Pack<Fields...>(fields...)};
}

template <class E>
struct EnumValue {
  std::string_view name;
  E value;
  std::string_view renamed{};

  constexpr EnumValue rename(std::string_view wire_name) const {
    EnumValue copy = *this;
    copy.renamed = wire_name;
    return copy;
  }
};

template <class E>
constexpr EnumValue<E> value(std::string_view declared_name, E enumerator) {
  return {declared_name, enumerator};
}

template <class E, std::size_t N>
struct EnumShape {
  using value_type = E;
  std::string_view name;
  std::string_view module;
  std::array<EnumValue<E>, N> values;
  std::string_view doc_text{};
  RenameAll rename_rule = RenameAll::none;

  constexpr EnumShape doc(std::string_view text) const {
    EnumShape copy = *this;
    copy.doc_text = text;
    return copy;
  }
  constexpr EnumShape rename_all(RenameAll rule) const {
    EnumShape copy = *this;
    copy.rename_rule = rule;
    return copy;
  }
};

/// The shape of an enumeration of plain variants, written as a string.
template <class E, class... Values>
constexpr EnumShape<E, sizeof...(Values)> enumeration(std::string_view name, std::string_view module,
                                                      Values... values) {
  static_assert(std::is_enum_v<E>);
  return {name, module, {values...}};
}

template <class Alternative>
struct AlternativeShape {
  using value_type = Alternative;
  std::string_view renamed{};

  constexpr AlternativeShape rename(std::string_view wire_name) const { return {wire_name}; }
};

template <class Alternative>
constexpr AlternativeShape<Alternative> alternative() {
  return {};
}

template <class V, class... Alternatives>
struct TaggedShape {
  using value_type = V;
  using variant_type = std::variant<Alternatives...>;
  std::string_view name;
  std::string_view module;
  std::string_view tag;
  Pack<AlternativeShape<Alternatives>...> alternatives;
  std::string_view doc_text{};
  RenameAll rename_rule = RenameAll::none;

  constexpr TaggedShape doc(std::string_view text) const {
    TaggedShape copy = *this;
    copy.doc_text = text;
    return copy;
  }
  constexpr TaggedShape rename_all(RenameAll rule) const {
    TaggedShape copy = *this;
    copy.rename_rule = rule;
    return copy;
  }
};

/// The shape of an enumeration with fields, internally tagged by `tag`. `V`
/// derives from std::variant<Alternatives...>, listed in the same order.
template <class V, class... Alternatives>
constexpr TaggedShape<V, Alternatives...> tagged_enumeration(std::string_view name, std::string_view module,
                                                             std::string_view tag,
                                                             AlternativeShape<Alternatives>... alternatives) {
  static_assert(std::is_base_of_v<std::variant<Alternatives...>, V>,
                "the alternatives must be those of the variant, in its order");
  return {name, module, tag, Pack<AlternativeShape<Alternatives>...>(alternatives...)};
}

/// True for types that declare a wire_shape.
template <class T>
concept Shaped = requires {
  wire_shape(type<T>{});
};

/// The declared shape of `T`.
template <Shaped T>
inline constexpr auto shape_of = wire_shape(type<T>{});

}  // namespace kestrane::wire

namespace kestrane::wire {

template <class S>
inline constexpr bool is_record_shape_v = false;
template <class T, class... Fields>
inline constexpr bool is_record_shape_v<RecordShape<T, Fields...>> = true;

template <class S>
inline constexpr bool is_enum_shape_v = false;
template <class E, std::size_t N>
inline constexpr bool is_enum_shape_v<EnumShape<E, N>> = true;

template <class S>
inline constexpr bool is_tagged_shape_v = false;
template <class V, class... Alternatives>
inline constexpr bool is_tagged_shape_v<TaggedShape<V, Alternatives...>> = true;

/// Calls `visit(element, std::integral_constant<std::size_t, I>)` for each
/// element of a pack, in order.
template <class P, class Visit>
constexpr void for_each_indexed(const P& pack, Visit&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (visit(pack_get<I>(pack), std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<P::size>{});
}

/// Wire names of the fields of record `T`, in declared order.
template <class T>
const std::vector<std::string>& field_wire_names() {
  static const std::vector<std::string> names = [] {
    const auto& shape = shape_of<T>;
    std::vector<std::string> out;
    for_each_indexed(shape.fields, [&](const auto& f, auto) {
      out.push_back(f.renamed.empty() ? rename_field(f.name, shape.rename_rule) : std::string(f.renamed));
    });
    return out;
  }();
  return names;
}

/// Wire names of the variants of enumeration `T` (plain or tagged), in order.
template <class T>
const std::vector<std::string>& variant_wire_names() {
  static const std::vector<std::string> names = [] {
    const auto& shape = shape_of<T>;
    std::vector<std::string> out;
    if constexpr (is_enum_shape_v<std::decay_t<decltype(shape)>>) {
      for (const auto& v : shape.values) {
        out.push_back(v.renamed.empty() ? rename_variant(v.name, shape.rename_rule) : std::string(v.renamed));
      }
    } else {
      for_each_indexed(shape.alternatives, [&](const auto& a, auto) {
        using Alternative = typename std::decay_t<decltype(a)>::value_type;
        const std::string_view declared = shape_of<Alternative>.name;
        out.push_back(a.renamed.empty() ? rename_variant(declared, shape.rename_rule) : std::string(a.renamed));
      });
    }
    return out;
  }();
  return names;
}

}  // namespace kestrane::wire
