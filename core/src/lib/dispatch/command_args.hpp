#pragma once

// Decoding the named arguments of a command call. The dispatcher calls
// decode_argument once per parameter, in declaration order; the shell's own
// commands read all of theirs at once as one record (decode_arguments). The
// first ArgumentError is the call's reply.

#include <string>
#include <string_view>
#include <type_traits>

#include "lib/dispatch/command_call.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::wire {

/// An argument that is missing or does not read as its type. `what()` is the
/// reply: "invalid args `{key}` for command `{command}`: {reason}", the reason
/// being the JSON reader's for a value that does not read and "command
/// {command} missing required key {key}" for a missing one.
class ArgumentError : public Error {
 public:
  ArgumentError(std::string_view key, std::string_view command, std::string_view reason);
  static ArgumentError missing(std::string_view key, std::string_view command);
};

/// The value under `key` in the call's body; the last one when the key is
/// repeated. Null when the body is not an object or has no such key.
const Json* find_argument(const Json& body, std::string_view key);

/// The failure for a body of raw bytes, which no command accepts.
ArgumentError bytes_payload_error(std::string_view key, std::string_view command);

/// The body of a call as JSON, null when it is empty. A body that is no JSON,
/// nests too deeply or is raw bytes fails as the argument `key`, the first
/// one the command reads.
Json parse_call_body(const CallBody& body, std::string_view key, std::string_view command);

/// Reads the argument `key` (the camelCase key, see camel_case_key) of
/// `command` from the call's body. A std::optional argument that is absent or
/// null is empty; any other absent argument fails with "invalid args `{key}`
/// for command `{command}`: command {command} missing required key {key}".
template <class T>
T decode_argument(const Json& body, std::string_view key, std::string_view command) {
  const Json* value = find_argument(body, key);
  if (value == nullptr) {
    if constexpr (is_optional_v<T>) {
      return std::nullopt;
    } else {
      throw ArgumentError::missing(key, command);
    }
  }
  try {
    return decode<T>(*value);
  } catch (const DecodeError& error) {
    throw ArgumentError(key, command, error.what());
  }
}

/// Reads every argument of `command` as the fields of the record `Args`: each
/// field is an argument under its wire name, read as decode_argument reads
/// it, in declared order; a field `.with_default()` that is absent keeps its
/// default. A record without fields takes any body unread, as a command
/// without parameters does.
template <Shaped Args>
Args decode_arguments(const CallBody& body, std::string_view command) {
  const auto& shape = shape_of<Args>;
  const auto& keys = field_wire_names<Args>();
  Args out{};
  if (keys.empty()) return out;
  const Json parsed = parse_call_body(body, keys.front(), command);
  for_each_indexed(shape.fields, [&](const auto& f, auto index) {
    using F = std::decay_t<decltype(f)>;
    static_assert(!F::flattened, "the arguments of a call are its top-level keys");
    if (f.defaulted && find_argument(parsed, keys[index]) == nullptr) return;
    out.*(f.member) = decode_argument<typename F::member_type>(parsed, keys[index], command);
  });
  return out;
}

}  // namespace kestrane::wire
