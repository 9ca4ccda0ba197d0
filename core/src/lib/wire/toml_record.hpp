#pragma once

// Reading TOML documents into records by their wire shapes (lib/wire/wire.hpp):
// the one reader behind every TOML file the program reads (project
// configuration, plug-in manifests, template descriptions).
//
//   ProjectConfig config = wire::read_toml<ProjectConfig>(text);  // throws TomlError
//
// The rules are those of the JSON reader, as TOML allows them: keys are
// matched exactly and unknown ones skipped at every level; a missing key takes
// its field's default, reads as unset for an optional field, and fails
// otherwise; a value of another TOML type, or an integer outside the field's
// range, fails. A record given as an array is read by position: missing
// trailing elements take their defaults, extra elements are ignored. The
// document itself refuses repeated keys. Any failure rejects the whole
// document; the error's text is the reader's report (toml_error_text.hpp),
// with the line and column of the offending part when it has one.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "lib/wire/wire.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::wire {

/// A TOML document that does not parse or does not have the record's shape.
/// `what()` is the whole report; `reason()` its last line.
class TomlError : public Error {
 public:
  TomlError(std::string report, std::string reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

namespace toml_detail {

/// A reading failure at `at` (null: at the document's root), before the
/// report with the source line is made.
struct Failure {
  std::string reason;
  const toml::node* at = nullptr;
};

/// Parses the whole document; throws TomlError on a syntax error.
toml::table parse_document(std::string_view source);

/// The report of `failure` within `source`; `root` is the parsed document.
TomlError report(std::string_view source, const toml::table& root, const Failure& failure);

/// How a reason names a TOML value: "string \"x\"", "integer `5`",
/// "floating point `2.0`", "boolean `true`", "sequence", "map", "datetime".
std::string describe(const toml::node& node);

/// A scalar as JSON, for the wire readers of plain values.
Json scalar_json(const toml::node& node);

/// Any value as JSON (datetimes become their TOML text).
Json to_json(const toml::node& node);

[[noreturn]] void fail(const toml::node* at, std::string reason);
[[noreturn]] void fail_type(const toml::node& found, std::string_view expected);

template <class T>
std::string expected_scalar() {
  if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, double>) {
    return "f64";
  } else {
    return std::string(Codec<T>::expected());
  }
}

}  // namespace toml_detail

template <class T>
struct TomlCodec;

template <class T>
T decode_toml(const toml::node& node) {
  return TomlCodec<T>::decode(node);
}

/// Reads `source` as one TOML document into `T`, a record.
template <class T>
T read_toml(std::string_view source) {
  const toml::table root = toml_detail::parse_document(source);
  try {
    return TomlCodec<T>::decode_table(root, root);
  } catch (const toml_detail::Failure& failure) {
    throw toml_detail::report(source, root, failure);
  }
}

template <class T>
requires(std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
         (std::integral<T> && !std::same_as<T, char>)) struct TomlCodec<T> {
  static T decode(const toml::node& node) {
    if (!node.is_value() || node.is_date() || node.is_time() || node.is_date_time()) {
      toml_detail::fail_type(node, toml_detail::expected_scalar<T>());
    }
    try {
      return Codec<T>::decode(toml_detail::scalar_json(node));
    } catch (const DecodeError& error) {
      toml_detail::fail(&node, error.what());
    }
  }
};

template <>
struct TomlCodec<Json> {
  static Json decode(const toml::node& node) { return toml_detail::to_json(node); }
};

// TOML has no null: an optional value is set whenever its key is present.
template <class T>
struct TomlCodec<std::optional<T>> {
  static std::optional<T> decode(const toml::node& node) { return TomlCodec<T>::decode(node); }
};

template <class T>
struct TomlCodec<std::vector<T>> {
  static std::vector<T> decode(const toml::node& node) {
    const toml::array* elements = node.as_array();
    if (elements == nullptr) toml_detail::fail_type(node, "a sequence");
    std::vector<T> out;
    out.reserve(elements->size());
    for (const toml::node& element : *elements) out.push_back(TomlCodec<T>::decode(element));
    return out;
  }
};

template <class T>
struct TomlCodec<std::map<std::string, T>> {
  static std::map<std::string, T> decode(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr) toml_detail::fail_type(node, "a map");
    std::map<std::string, T> out;
    for (const auto& [key, value] : *table) out.emplace(std::string(key.str()), TomlCodec<T>::decode(value));
    return out;
  }
};

template <class T>
struct TomlRecordCodec {
  static constexpr const auto& shape = shape_of<T>;
  using Fields = std::decay_t<decltype(shape.fields)>;
  static constexpr std::size_t field_count = Fields::size;
  static_assert(!RecordCodec<T>::has_flattened_field(), "the TOML reader has no flattened fields");
  static_assert(std::is_default_constructible_v<T>, "a record is read into a default-constructed value");

  static T decode(const toml::node& node) {
    if (const toml::table* table = node.as_table()) return decode_table(*table, node);
    if (const toml::array* elements = node.as_array()) return decode_sequence(*elements);
    toml_detail::fail_type(node, RecordCodec<T>::expected());
  }

  /// `at` is where a missing key is reported: the table, or the root.
  static T decode_table(const toml::table& table, const toml::node& at) {
    const auto& names = field_wire_names<T>();
    T out{};
    for_each_indexed(shape.fields, [&](const auto& f, auto index) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      if (const toml::node* value = table.get(names[index])) {
        out.*(f.member) = TomlCodec<M>::decode(*value);
      } else if (!f.defaulted && !is_optional_v<M>) {
        toml_detail::fail(&at, missing_field(names[index]).what());
      }
    });
    return out;
  }

  static T decode_sequence(const toml::array& elements) {
    T out{};
    for_each_indexed(shape.fields, [&](const auto& f, auto index) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      if (index < elements.size()) {
        out.*(f.member) = TomlCodec<M>::decode(*elements.get(index));
      } else if (!f.defaulted) {
        toml_detail::fail(&elements,
                          invalid_length(index, RecordCodec<T>::expected() + " with " + std::to_string(field_count) +
                                                    (field_count == 1 ? " element" : " elements"))
                              .what());
      }
    });
    return out;
  }
};

template <class E>
struct TomlEnumCodec {
  static E decode(const toml::node& node) {
    if (!node.is_string()) toml_detail::fail_type(node, EnumCodec<E>::expected());
    try {
      return EnumCodec<E>::decode(toml_detail::scalar_json(node));
    } catch (const DecodeError& error) {
      toml_detail::fail(&node, error.what());
    }
  }
};

template <class V>
struct TomlTaggedCodec {
  static constexpr const auto& shape = shape_of<V>;

  static V decode(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr) toml_detail::fail_type(node, TaggedCodec<V>::expected());
    const toml::node* tag = table->get(shape.tag);
    if (tag == nullptr) toml_detail::fail(&node, missing_field(shape.tag).what());
    if (!tag->is_string()) toml_detail::fail_type(*tag, "variant identifier");

    const auto& names = variant_wire_names<V>();
    const std::string given = tag->as_string()->get();
    std::optional<V> out;
    for_each_indexed(shape.alternatives, [&](const auto& a, auto index) {
      using Alternative = typename std::decay_t<decltype(a)>::value_type;
      if (!out && names[index] == given) out.emplace(TomlRecordCodec<Alternative>::decode_table(*table, node));
    });
    if (!out) toml_detail::fail(tag, unknown_variant(given, names).what());
    return std::move(*out);
  }
};

template <Shaped T>
struct TomlCodec<T> : std::conditional_t<is_record_shape_v<std::decay_t<decltype(shape_of<T>)>>, TomlRecordCodec<T>,
                                         std::conditional_t<is_enum_shape_v<std::decay_t<decltype(shape_of<T>)>>,
                                                            TomlEnumCodec<T>, TomlTaggedCodec<T>>> {};

}  // namespace kestrane::wire
