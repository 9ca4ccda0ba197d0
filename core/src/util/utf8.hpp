#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::utf8 {

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid(std::string_view bytes);

/// Length of the longest prefix of `bytes` made of whole, well-formed
/// sequences. Runs of ASCII are skipped eight bytes at a time.
std::size_t valid_prefix(std::string_view bytes);

/// Copies `bytes`, replacing each maximal ill-formed subsequence with U+FFFD,
/// the way paths and arguments that are not text are shown to the user.
std::string lossy(std::string_view bytes);

/// Length of the well-formed sequence `bytes` starts with; 0 when it starts
/// with an ill-formed one or is empty.
std::size_t leading_sequence_length(std::string_view bytes);

/// `text` without white space (Unicode White_Space: ASCII white space, NEL,
/// NBSP and the space separators) at either end.
std::string trim_white_space(std::string_view text);

/// Appends the UTF-8 form of the code point `code` (a scalar value) to `out`.
/// Inline: the argument reader calls it for every escaped character.
inline void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace kestrane::utf8
