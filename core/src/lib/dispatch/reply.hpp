#pragma once

// Every reply the bridge sends the page is written here: compact JSON, the
// value of a success or, for an error, a JSON string.

#include <string>
#include <string_view>

#include "lib/dispatch/command_call.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane {

/// A success carrying `value`. Bytes that are not UTF-8 (a file name from the
/// file system, say) become U+FFFD.
Reply ok_reply(const wire::Json& value = nullptr);

/// An error whose value is `message`; bytes that are not UTF-8 become U+FFFD.
Reply error_reply(std::string_view message);

/// A success carrying a handler's value, written by its wire shape. A value
/// that cannot be written (a string that is not UTF-8) answers the error
/// "JSON error: …" instead.
template <class T>
Reply value_reply(const T& value) {
  try {
    return Reply{true, wire::to_text(value)};
  } catch (const wire::WriteError& error) {
    return error_reply("JSON error: " + std::string(error.what()));
  }
}

}  // namespace kestrane
