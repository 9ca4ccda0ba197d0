#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane {

/// The TOML reader's message for an error at a known place, its lines joined
/// by line feeds, none after the last:
///
///   TOML parse error at line 2, column 7
///     |
///   2 | name = oops
///     |       ^^^^
///   invalid string
///
/// `line` and `column` count from 1, the column in characters; `span` is the
/// number of characters of the faulty text, marked up to the end of the line
/// (one caret at least, standing just past the line's end at its end).
std::string toml_error_text(std::string_view source, std::size_t line, std::size_t column, std::size_t span,
                            std::string_view reason);

/// The message of an error without a place: the reason, then "in `a.b`" when
/// the dotted path of the failing key is known.
std::string toml_error_text(std::string_view reason, std::string_view key_path);

}  // namespace kestrane
