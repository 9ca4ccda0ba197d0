#pragma once

#include <string>
#include <string_view>

namespace kestrane::utf8 {

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid(std::string_view bytes);

/// Copies `bytes`, replacing each maximal ill-formed subsequence with U+FFFD,
/// the way paths and arguments that are not text are shown to the user.
std::string lossy(std::string_view bytes);

}  // namespace kestrane::utf8
