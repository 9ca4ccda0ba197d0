#pragma once

// Argument types for values the shell hands to the toolkit, which takes C
// strings and C ints: each is refused on reading when the toolkit would cut
// or wrap it, so that what the page asked for is either done as asked or
// answered with an argument error.

#include <string>

#include "lib/wire/type_info.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::wire {

/// A string without NUL characters: a C string would end at the first one,
/// silently dropping the rest.
struct NulFreeString {
  std::string value;
};

/// A number within [Min, Max], rounded to the nearest integer. Fractions are
/// allowed because the page measures in CSS pixels.
template <int Min, int Max>
struct BoundedInt {
  static_assert(Min <= Max);
  int value = Min;
};

/// The reason a string holding a NUL is refused.
DecodeError nul_character();

/// Reads a number within [min, max], rounded; throws DecodeError.
int decode_bounded_int(const Json& value, int min, int max);

template <>
struct Codec<NulFreeString> {
  static Json encode(const NulFreeString& text) { return text.value; }
  static NulFreeString decode(const Json& value) {
    NulFreeString out{Codec<std::string>::decode(value)};
    if (out.value.find('\0') != std::string::npos) throw nul_character();
    return out;
  }
};

template <int Min, int Max>
struct Codec<BoundedInt<Min, Max>> {
  static Json encode(const BoundedInt<Min, Max>& number) { return number.value; }
  static BoundedInt<Min, Max> decode(const Json& value) { return {decode_bounded_int(value, Min, Max)}; }
};

// In the type schema they are a string and a 32-bit integer.
template <>
struct TypeInfoOf<NulFreeString> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "string"};
};

template <int Min, int Max>
struct TypeInfoOf<BoundedInt<Min, Max>> {
  static constexpr TypeInfo value{.kind = TypeKind::primitive, .name = "int32"};
};

}  // namespace kestrane::wire
