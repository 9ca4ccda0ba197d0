/*
 * Builds the argument errors a command call replies with, and reads the call's body for the
 * argument decoders. parse_call_body turns the body's text into JSON once, naming any failure
 * after the first key read; find_argument then looks each key up in that JSON.
 */
#include "lib/dispatch/command_args.hpp"

#include <utility>

#include "lib/wire/wire_text.hpp"

namespace kestrane::wire {

ArgumentError::ArgumentError(std::string_view key, std::string_view command, std::string_view reason)
    : Error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
            "`: " + std::string(reason)) {}

ArgumentError ArgumentError::missing(std::string_view key, std::string_view command) {
  return ArgumentError(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

const Json* find_argument(const Json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const Json* found = nullptr;
  // Scans every member without stopping, so a repeated key yields its last value.
  for (const auto& [name, value] : *body.get_ptr<const Json::object_t*>()) {
    if (name == key) found = &value;
  }
  return found;
}

ArgumentError bytes_payload_error(std::string_view key, std::string_view command) {
  return ArgumentError(key, command,
                       "command " + std::string(command) + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
}

Json parse_call_body(const CallBody& body, std::string_view key, std::string_view command) {
  if (body.kind == CallBody::Kind::Bytes) throw bytes_payload_error(key, command);
  // Null JSON is not an object, so find_argument then reports every key as absent.
  if (body.data.empty()) return nullptr;  // no body at all: every key is absent
  try {
    return parse(body.data);
  } catch (const ParseError& error) {
    throw ArgumentError(key, command, error.what());
  }
}

}  // namespace kestrane::wire
