#pragma once

// Reading and writing records through their JSON text, for codec tests.

#include <string>
#include <string_view>

#include "lib/wire/wire_codec.hpp"

namespace kestrane::test {

/// The reason reading `text` as a `T` fails with, or "<no error>".
template <class T>
std::string error_of(std::string_view text) {
  try {
    wire::from_text<T>(text);
    return "<no error>";
  } catch (const wire::Error& error) {
    return error.what();
  }
}

/// `text` read as a `T` and written back.
template <class T>
std::string rewritten(std::string_view text) {
  return wire::to_text(wire::from_text<T>(text));
}

}  // namespace kestrane::test
