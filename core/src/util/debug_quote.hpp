#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// How quoted text shows bytes that are not UTF-8.
enum class InvalidUtf8 {
  HexEscape,  ///< each such byte as "\xFF"
  Replace,    ///< each maximal ill-formed subsequence as U+FFFD
};

/// Appends `text` in double quotes, escaping quotes, backslashes and control
/// characters: `\"`, `\\`, `\n`, `\r`, `\t`, `\0`, and the other C0 controls,
/// DEL and the C1 controls as `\u{1b}`.
void append_debug_quoted(std::string& out, std::string_view text, InvalidUtf8 invalid = InvalidUtf8::HexEscape);

/// `text` quoted as append_debug_quoted() writes it.
std::string debug_quoted(std::string_view text, InvalidUtf8 invalid = InvalidUtf8::HexEscape);

}  // namespace kestrane
