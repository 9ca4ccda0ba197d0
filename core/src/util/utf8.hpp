#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::utf8 {

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid(std::string_view bytes);

/// Copies `bytes`, replacing each maximal ill-formed subsequence with U+FFFD,
/// the way paths and arguments that are not text are shown to the user.
std::string lossy(std::string_view bytes);

/// Length of the well-formed sequence `bytes` starts with; 0 when it starts
/// with an ill-formed one or is empty.
std::size_t leading_sequence_length(std::string_view bytes);

}  // namespace kestrane::utf8
