/*
 * Converts C++ values to and from nlohmann JSON through Codec specializations. Scalars, optionals,
 * vectors, string-keyed maps and pairs are handled directly. A type with a wire shape goes to
 * RecordCodec, EnumCodec or TaggedCodec, depending on whether shape_of describes a record, an enum
 * or something else. Records and tagged variants pass a Members list between themselves: a
 * flattened field or a variant alternative reads the keys its parent did not match, and writes
 * into the parent's object through encode_into. Decoding throws the DecodeError built by helpers
 * such as invalid_type. to_text first streams the value with write_direct and falls back to
 * building a JSON value when that fails.
 */
#pragma once

// Reading and writing values by their wire shapes (lib/wire/wire.hpp).
//
//   wire::Json j = wire::encode(settings);                  // declared key order
//   auto s = wire::decode<ImageHostSettings>(j);           // throws DecodeError
//   auto t = wire::from_text<ImageHostSettings>(text);     // + ParseError
//   std::string reply = wire::to_text(value);              // compact
//
// Reading follows the rules of the declarations: unknown keys are skipped, a
// record key given twice is refused, a missing key is taken as null or as the
// default when its field allows it and refused otherwise. A record without
// flattened fields may also come as a sequence of its field values in
// declared order. The first failure ends the reading; its reason names no
// position.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/wire/json_fast_writer.hpp"
#include "lib/wire/wire.hpp"
#include "lib/wire/wire_text.hpp"

namespace kestrane::wire {

// Declared but never defined, so a type with no specialization fails to compile where it is first
// encoded or decoded.
template <class T>
struct Codec;

template <class T>
Json encode(const T& value) {
  return Codec<T>::encode(value);
}

template <class T>
T decode(const Json& value) {
  return Codec<T>::decode(value);
}

template <class T>
T from_text(std::string_view text) {
  return decode<T>(parse(text));
}

template <class T>
bool write_direct(std::string& out, const T& value);

/// Compact text, the same bytes as write_compact(encode(value)). Strings,
/// sequences and plain records are written straight into the text, so a long
/// string is copied once, not into a JSON value first.
template <class T>
std::string to_text(const T& value) {
  // A fresh buffer is used because a failed write_direct leaves it half-written; that partial text
  // is dropped rather than returned.
  std::string text;
  if (write_direct(text, value)) return text;
  // Text that is not UTF-8: the library's own error.
  return write_compact(encode(value));
}

/// Members of a JSON object as the record readers see them: in input order,
/// repeated keys included.
using Member = std::pair<const std::string, Json>;
using Members = std::vector<const Member*>;

// Callers check is_object first, because the object pointer taken from any other kind of value is
// null.
Members members_of(const Json& object);

template <>
struct Codec<bool> {
  static Json encode(bool value) { return value; }
  static bool decode(const Json& value) {
    // Strict: a number or a string such as "true" is refused rather than converted.
    if (!value.is_boolean()) throw invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <>
struct Codec<std::string> {
  static Json encode(const std::string& value) { return value; }
  static std::string decode(const Json& value) {
    if (!value.is_string()) throw invalid_type(value, "a string");
    return value.get_ref<const std::string&>();
  }
};

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) struct Codec<T> {
  // Names the expected wire type from size and signedness alone, so int16_t gives "i16" and
  // uint32_t gives "u32"; every size other than 1, 2 or 4 reports as 64-bit.
  static constexpr std::string_view expected() {
    constexpr bool is_signed = std::is_signed_v<T>;
    switch (sizeof(T)) {
      case 1:
        return is_signed ? "i8" : "u8";
      case 2:
        return is_signed ? "i16" : "u16";
      case 4:
        return is_signed ? "i32" : "u32";
      default:
        return is_signed ? "i64" : "u64";
    }
  }

  static Json encode(T value) { return value; }

  static T decode(const Json& value) {
    // Non-negative input only needs an upper bound check: for int8_t, 200 exceeds 127 and is
    // refused as "i8", while 127 passes.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        throw invalid_value(value, expected());
      }
      return static_cast<T>(number);
    }
    if (value.is_number_integer()) {  // negative: nlohmann keeps non-negatives unsigned
      const auto number = value.get<std::int64_t>();
      // For an unsigned T any negative number is out of range; for a signed T only the lower bound
      // is left to check, e.g. -129 for int8_t.
      if constexpr (std::is_unsigned_v<T>) {
        throw invalid_value(value, expected());
      } else {
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())) throw invalid_value(value, expected());
      }
      return static_cast<T>(number);
    }
    // Floats, including whole-valued ones such as 2.0, are refused here as a wrong type, like
    // strings and other non-numbers.
    throw invalid_type(value, expected());
  }
};

template <>
struct Codec<double> {
  static Json encode(double value) { return value; }
  static double decode(const Json& value) {
    // Integers are accepted too and converted to double, so a very large u64 is rounded.
    if (!value.is_number()) throw invalid_type(value, "f64");
    return value.get<double>();
  }
};

/// Any JSON value, passed through unread.
template <>
struct Codec<Json> {
  static Json encode(const Json& value) { return value; }
  static Json decode(const Json& value) { return value; }
};

template <class T>
struct Codec<std::optional<T>> {
  static Json encode(const std::optional<T>& value) { return value ? Codec<T>::encode(*value) : Json(nullptr); }
  static std::optional<T> decode(const Json& value) {
    // Null always means absent and is never passed on to T's own decoder.
    if (value.is_null()) return std::nullopt;
    return Codec<T>::decode(value);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Json encode(const std::vector<T>& values) {
    Json out = Json::array();
    // Writes into the array's storage directly so the reserve takes effect and each element is
    // appended without another lookup.
    auto& elements = *out.get_ptr<Json::array_t*>();
    elements.reserve(values.size());
    for (const auto& v : values) elements.push_back(Codec<T>::encode(v));
    return out;
  }
  static std::vector<T> decode(const Json& value) {
    if (!value.is_array()) throw invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    // The first element that fails ends the whole decode; no partial vector is returned.
    for (const auto& element : value) out.push_back(Codec<T>::decode(element));
    return out;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static Json encode(const std::map<std::string, T>& values) {
    Json out = Json::object();
    // std::map iterates in sorted key order, so the object's keys come out sorted.
    for (const auto& [key, v] : values) append_member(out, key, Codec<T>::encode(v));
    return out;
  }
  static std::map<std::string, T> decode(const Json& value) {
    if (!value.is_object()) throw invalid_type(value, "a map");
    std::map<std::string, T> out;
    for (const auto& [key, v] : *value.get_ptr<const Json::object_t*>()) {
      out.insert_or_assign(key, Codec<T>::decode(v));  // a repeated key: the last one wins
    }
    return out;
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static Json encode(const std::pair<A, B>& value) {
    return Json::array({Codec<A>::encode(value.first), Codec<B>::encode(value.second)});
  }
  static std::pair<A, B> decode(const Json& value) {
    if (!value.is_array()) throw invalid_type(value, "a tuple of size 2");
    // Both lengths are checked so the two messages differ: one element gives "invalid length 1,
    // expected a tuple of size 2", three give "invalid length 3, expected fewer elements in
    // array".
    if (value.size() < 2) throw invalid_length(value.size(), "a tuple of size 2");
    if (value.size() > 2) throw invalid_length(value.size(), "fewer elements in array");
    return {Codec<A>::decode(value[0]), Codec<B>::decode(value[1])};
  }
};

// Reads and writes a record from the field list of its shape, in declared order; for_each_indexed
// supplies each field with an index that also picks its name from field_wire_names.
template <class T>
struct RecordCodec {
  static constexpr const auto& shape = shape_of<T>;
  using Fields = std::decay_t<decltype(shape.fields)>;
  static constexpr std::size_t field_count = Fields::size;

  static std::string expected() { return "struct " + std::string(shape.name); }

  static Json encode(const T& value) {
    Json out = Json::object();
    encode_into(out, value);
    return out;
  }

  // A flattened field writes its own members into this same object rather than nesting; a field
  // whose omitted check is true for its current value writes nothing at all.
  static void encode_into(Json& object, const T& value) {
    const auto& names = field_wire_names<T>();
    for_each_indexed(shape.fields, [&](const auto& f, auto index) {
      using F = std::decay_t<decltype(f)>;
      using M = typename F::member_type;
      const M& member = value.*(f.member);
      if constexpr (F::flattened) {
        Codec<M>::encode_into(object, member);
      } else if (!f.omitted(member)) {
        append_member(object, names[index], Codec<M>::encode(member));
      }
    });
  }

  static T decode(const Json& value) {
    // A record without flattened fields also reads from its sequence form:
    // the values of its fields in declared order.
    if constexpr (!has_flattened_field()) {
      // Only possible without flattened fields, since a flattened field has no single position. A
      // record with fields a and b reads [1,2] the same as {"a":1,"b":2}.
      if (value.is_array()) return decode_sequence(value);
    }
    if (!value.is_object()) throw invalid_type(value, expected());
    return decode_members(members_of(value));
  }

  /// A short sequence fails at the first field it lacks (a defaulted field
  /// keeps its default), naming that field's position; a long one fails as a
  /// whole.
  static T decode_sequence(const Json& elements) {
    static_assert(std::is_default_constructible_v<T>, "a record is read into a default-constructed value");
    // Default construction supplies the values kept by defaulted fields that a short sequence
    // leaves out.
    T out{};
    for_each_indexed(shape.fields, [&](const auto& f, auto index) {
      using M = typename std::decay_t<decltype(f)>::member_type;
      // Unlike the member form, a missing optional field is not made null here; it fails unless it
      // is defaulted. With three fields and a non-defaulted second field, [x] fails as invalid
      // length 1, "struct N with 3 elements".
      if (index < elements.size()) {
        out.*(f.member) = Codec<M>::decode(elements[index]);
      } else if (!f.defaulted) {
        throw invalid_length(
            index, expected() + " with " + std::to_string(field_count) + (field_count == 1 ? " element" : " elements"));
      }
    });
    // Checked after the fields decode, so a bad element value is reported before surplus length:
    // two fields given [1,2,3] fail as "invalid length 3, expected fewer elements in array".
    if (elements.size() > field_count) throw invalid_length(elements.size(), "fewer elements in array");
    return out;
  }

  static T decode_members(const Members& members) {
    static_assert(std::is_default_constructible_v<T>, "a record is read into a default-constructed value");
    const auto& names = field_wire_names<T>();
    T out{};
    // Records which named fields have been read, for both the duplicate check and the
    // missing-field pass below.
    std::array<bool, field_count> seen{};
    // Filled only when the record has flattened fields; otherwise unmatched keys are simply
    // dropped.
    Members rest;  // the keys of flattened fields
    for (const Member* m : members) {
      bool matched = false;
      for_each_indexed(shape.fields, [&](const auto& f, auto index) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (!F::flattened) {
          // matched stops the scan at the first field carrying this name.
          if (!matched && m->first == names[index]) {
            matched = true;
            // Raised on the second occurrence, after the first value has already been decoded.
            if (seen[index]) throw duplicate_field(names[index]);
            seen[index] = true;
            out.*(f.member) = Codec<typename F::member_type>::decode(m->second);
          }
        }
      });
      // Every flattened field is later given this same list, so each one sees keys meant for its
      // siblings and must skip what it does not know.
      if (!matched && has_flattened_field()) rest.push_back(m);
    }
    // Runs only after every member is read, so value and duplicate errors come before
    // missing-field errors, and missing fields are reported in declared order.
    for_each_indexed(shape.fields, [&](const auto& f, auto index) {
      using F = std::decay_t<decltype(f)>;
      using M = typename F::member_type;
      if constexpr (F::flattened) {
        out.*(f.member) = Codec<M>::decode_members(rest);
      } else if (!seen[index] && !f.defaulted) {
        if constexpr (is_optional_v<M>) {
          out.*(f.member) = std::nullopt;
        } else {
          throw missing_field(names[index]);
        }
      }
    });
    return out;
  }

  static constexpr bool has_flattened_field() {
    // A compile-time fold over the fields' flattened flags; a record with no fields folds to
    // false.
    return []<std::size_t... I>(std::index_sequence<I...>) { return (pack_element_t<I, Fields>::flattened || ...); }
    (std::make_index_sequence<field_count>{});
  }
};

// Maps enum values to wire names by index: names[i] belongs to shape.values[i].
template <class E>
struct EnumCodec {
  static constexpr const auto& shape = shape_of<E>;

  static std::string expected() { return "enum " + std::string(shape.name); }

  static Json encode(E value) {
    const auto& names = variant_wire_names<E>();
    for (std::size_t i = 0; i < shape.values.size(); ++i) {
      if (shape.values[i].value == value) return names[i];
    }
    // Reached by a value with no entry in the shape, such as one cast from an unlisted integer.
    throw WriteError("no wire name for a value of enum " + std::string(shape.name));
  }

  static E decode(const Json& value) {
    if (!value.is_string()) throw invalid_type(value, expected());
    const auto& names = variant_wire_names<E>();
    const auto& given = value.get_ref<const std::string&>();
    // Exact, case-sensitive match against the wire names; anything else lists all the names in the
    // error.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == given) return shape.values[i].value;
    }
    throw unknown_variant(given, names);
  }
};

// Writes a variant as one object: the tag key naming the alternative, with that alternative's
// record fields beside it at the same level.
template <class V>
struct TaggedCodec {
  static constexpr const auto& shape = shape_of<V>;
  using Variant = typename std::decay_t<decltype(shape)>::variant_type;

  static std::string expected() { return "internally tagged enum " + std::string(shape.name); }

  static Json encode(const V& value) {
    Json out = Json::object();
    encode_into(out, value);
    return out;
  }

  static void encode_into(Json& object, const V& value) {
    const Variant& variant = value;
    // The tag goes first, before the alternative's fields, and its name is chosen by the variant's
    // active index.
    append_member(object, std::string(shape.tag), variant_wire_names<V>()[variant.index()]);
    std::visit(
        [&](const auto& alternative) {
          // Each alternative is written as a record, so every alternative type needs a record
          // shape.
          RecordCodec<std::decay_t<decltype(alternative)>>::encode_into(object, alternative);
        },
        variant);
  }

  static V decode(const Json& value) {
    if (!value.is_object()) throw invalid_type(value, expected());
    return decode_members(members_of(value));
  }

  static V decode_members(const Members& members) {
    const Member* tag = nullptr;
    Members others;
    // Splits out the tag and keeps all other members in input order for the alternative; a second
    // tag key is refused.
    for (const Member* m : members) {
      if (m->first == shape.tag) {
        if (tag != nullptr) throw duplicate_field(shape.tag);
        tag = m;
      } else {
        others.push_back(m);
      }
    }
    if (tag == nullptr) throw missing_field(shape.tag);
    if (!tag->second.is_string()) throw invalid_type(tag->second, "variant identifier");

    const auto& names = variant_wire_names<V>();
    const auto& given = tag->second.get_ref<const std::string&>();
    std::optional<V> out;
    // The alternatives' indices line up with the names; the first matching name wins, and out
    // stays empty when none matches.
    for_each_indexed(shape.alternatives, [&](const auto& a, auto index) {
      using Alternative = typename std::decay_t<decltype(a)>::value_type;
      // The alternative decodes from the members left after removing the tag, so it never sees the
      // tag key.
      if (!out && names[index] == given) out.emplace(RecordCodec<Alternative>::decode_members(others));
    });
    if (!out) throw unknown_variant(given, names);
    return std::move(*out);
  }
};

// Any shape that is neither a record nor an enum is treated as a tagged variant.
template <Shaped T>
struct Codec<T>
    : std::conditional_t<
          is_record_shape_v<std::decay_t<decltype(shape_of<T>)>>, RecordCodec<T>,
          std::conditional_t<is_enum_shape_v<std::decay_t<decltype(shape_of<T>)>>, EnumCodec<T>, TaggedCodec<T>>> {};

namespace write_detail {
// Matches vectors with any allocator, so write_direct can stream them element by element.
template <class T>
inline constexpr bool is_vector_v = false;
template <class T, class A>
inline constexpr bool is_vector_v<std::vector<T, A>> = true;
}  // namespace write_detail

/// Appends `value` as compact JSON to `out`, the bytes write_compact(encode(value))
/// gives, without building the JSON value of strings, sequences and records
/// without flattened fields (other shapes go through their JSON value). False,
/// with `out` in an unspecified state, when a string is not UTF-8.
template <class T>
bool write_direct(std::string& out, const T& value) {
  if constexpr (std::same_as<T, std::string>) {
    return append_json_string(out, value);
  } else if constexpr (std::same_as<T, bool>) {
    out += value ? "true" : "false";
    return true;
  } else if constexpr (std::integral<T> && !std::same_as<T, char>) {
    append_json_integer(out, value);
    return true;
  } else if constexpr (is_optional_v<T>) {
    // Same null as Codec<std::optional> writes, so both paths give identical bytes.
    if (!value) {
      out += "null";
      return true;
    }
    return write_direct(out, *value);
  } else if constexpr (write_detail::is_vector_v<T>) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      // Returns without the closing bracket; the caller discards the text on failure.
      if (!write_direct(out, element)) return false;
    }
    out.push_back(']');
    return true;
  } else if constexpr (Shaped<T>) {
    if constexpr (is_record_shape_v<std::decay_t<decltype(shape_of<T>)>>) {
      // Records with flattened fields fall through to the JSON path, because flattened members
      // must merge into one shared object.
      if constexpr (!RecordCodec<T>::has_flattened_field()) {
        const auto& names = field_wire_names<T>();
        bool ok = true;
        bool first = true;
        out.push_back('{');
        for_each_indexed(shape_of<T>.fields, [&](const auto& f, auto index) {
          const auto& member = value.*(f.member);
          // Uses the same omission rule as encode_into so the bytes match. Once a write fails, the
          // remaining fields are skipped, but the closing brace is still appended before false is
          // returned.
          if (!ok || f.omitted(member)) return;
          if (!first) out.push_back(',');
          first = false;
          ok = append_json_string(out, names[index]);
          out.push_back(':');
          // Guarded so that a member is not written after its key has failed.
          ok = ok && write_direct(out, member);
        });
        out.push_back('}');
        return ok;
      }
    }
    // Enums, tagged variants and records with flattened fields are written from their JSON value.
    return write_compact_fast(Codec<T>::encode(value), out);
  } else {
    // Doubles, maps, pairs, Json values and any other type are written from their JSON value.
    return write_compact_fast(Codec<T>::encode(value), out);
  }
}

}  // namespace kestrane::wire
