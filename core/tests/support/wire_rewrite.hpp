#pragma once

// Tables of records read from JSON text and written back, for codec tests:
// each case names the record's reader and writer, its input and what should
// come out (the text written back, or "error: " and the reason reading fails).

#include <string>
#include <string_view>

#include "lib/wire/wire_codec.hpp"

namespace kestrane::test {

/// `text` read as a `T` and written back, or "error: " and the reason reading fails with.
template <class T>
std::string rewritten_or_error(std::string_view text) {
  try {
    return wire::to_text(wire::from_text<T>(text));
  } catch (const wire::Error& error) {
    return std::string("error: ") + error.what();
  }
}

/// Reads a text as some record and writes it back (rewritten_or_error<T>).
using Rewrite = std::string (*)(std::string_view);

/// A text, its record's reader and writer, and what should come out.
struct RewriteCase {
  Rewrite rewrite;
  std::string input;
  std::string expected;
};

}  // namespace kestrane::test
