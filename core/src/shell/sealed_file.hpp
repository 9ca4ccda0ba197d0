#pragma once

// A text handed to the web process in a memory file that nobody can change.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/unique_fd.hpp"

namespace kestrane::shell {

/// A memory file (close-on-exec) holding `text`, sealed against writing,
/// growing and shrinking, and against further seals: whoever receives the
/// descriptor reads exactly `text`. Nothing (and `error`, if given, says why)
/// when the system refuses one.
UniqueFd sealed_memory_file(const char* name, std::string_view text, std::string* error = nullptr);

/// The same for the value of a JSON string's content (its quotes left out),
/// written as UTF-16 code units in the machine's order (JsonStringUtf16):
/// `units` says how many. Nothing, with `error` left empty, when `content` is
/// not a JSON string's content.
UniqueFd sealed_utf16_memory_file(const char* name, std::string_view content, std::size_t& units,
                                  std::string* error = nullptr);

}  // namespace kestrane::shell
