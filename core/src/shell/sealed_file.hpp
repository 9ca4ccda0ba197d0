#pragma once

// A text handed to the web process in a memory file that nobody can change.

#include <string>
#include <string_view>

#include "util/unique_fd.hpp"

namespace kestrane::shell {

/// A memory file (close-on-exec) holding `text`, sealed against writing,
/// growing and shrinking, and against further seals: whoever receives the
/// descriptor reads exactly `text`. Nothing (and `error`, if given, says why)
/// when the system refuses one.
UniqueFd sealed_memory_file(const char* name, std::string_view text, std::string* error = nullptr);

}  // namespace kestrane::shell
