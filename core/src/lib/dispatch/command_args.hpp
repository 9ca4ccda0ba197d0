#pragma once

// Decoding the named arguments of a command call. The dispatcher calls
// decode_argument once per parameter, in declaration order; the first
// ArgumentError is the call's reply.

#include <string>
#include <string_view>

#include "lib/wire/wire_codec.hpp"

namespace kestrane::wire {

/// An argument that is missing or does not read as its type. `what()` is the
/// reply: "invalid args `{key}` for command `{command}`: {reason}".
class ArgumentError : public Error {
 public:
  ArgumentError(std::string_view key, std::string_view command, std::string_view reason);
};

/// The value under `key` in the call's body; the last one when the key is
/// repeated. Null when the body is not an object or has no such key.
const Json* find_argument(const Json& body, std::string_view key);

/// The failure for a body of raw bytes, which no command accepts.
ArgumentError bytes_payload_error(std::string_view key, std::string_view command);

/// Reads the argument `key` (the camelCase key, see camel_case_key) of
/// `command` from the call's body. A std::optional argument that is absent or
/// null is empty; any other absent argument fails with "command {command}
/// missing required key {key}".
template <class T>
T decode_argument(const Json& body, std::string_view key, std::string_view command) {
  const Json* value = find_argument(body, key);
  if (value == nullptr) {
    if constexpr (is_optional_v<T>) {
      return std::nullopt;
    } else {
      throw ArgumentError(key, command,
                          "command " + std::string(command) + " missing required key " + std::string(key));
    }
  }
  try {
    return decode<T>(*value);
  } catch (const DecodeError& error) {
    throw ArgumentError(key, command, error.what());
  }
}

}  // namespace kestrane::wire
