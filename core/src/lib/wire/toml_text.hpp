#pragma once

// Pieces of TOML text for our own writers, which keep their files' key and
// table order (a general TOML writer sorts keys).

#include <string>
#include <string_view>

namespace kestrane::wire {

/// `text` as a TOML basic string: quotes, backslashes and control characters
/// escaped, everything else (UTF-8 included) kept. Throws WriteError when
/// `text` is not UTF-8, which no TOML string can hold.
std::string toml_string(std::string_view text);

/// `key` bare when it is made only of ASCII letters, digits, `_` and `-`
/// (and is not empty), else as a basic string.
std::string toml_key(std::string_view key);

}  // namespace kestrane::wire
