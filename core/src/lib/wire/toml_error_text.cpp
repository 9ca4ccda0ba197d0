/*
 * Formats the TOML reader's error messages: one quotes the faulty line under its number with
 * carets at the error, the other gives the reason and an optional key path.
 */
#include "lib/wire/toml_error_text.hpp"

#include <algorithm>

namespace kestrane {
namespace {

// Line `index` counted from 0, without its line feed; an empty view when the source has fewer
// lines.
std::string_view nth_line(std::string_view source, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t newline = source.find('\n');
    if (newline == std::string_view::npos) return {};
    source.remove_prefix(newline + 1);
  }
  return source.substr(0, source.find('\n'));
}

std::size_t count_characters(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string toml_error_text(std::string_view source, std::size_t line, std::size_t column, std::size_t span,
                            std::string_view reason) {
  // Clamped so that line - 1 and column - 1 below cannot wrap around from 0.
  line = std::max<std::size_t>(line, 1);
  column = std::max<std::size_t>(column, 1);
  const std::string line_number = std::to_string(line);
  const std::string_view content = nth_line(source, line - 1);
  const std::string gutter(line_number.size() + 1, ' ');

  // Characters from the column to the line's end: "name = oops" at column 8 leaves 4. A span of
  // npos is cut to that, and a column past the end still gets one caret.
  const std::size_t room = count_characters(content) > column - 1 ? count_characters(content) - (column - 1) : 0;
  const std::size_t carets = std::max<std::size_t>(1, std::min(span, room));

  std::string text = "TOML parse error at line " + line_number + ", column " + std::to_string(column) + "\n";
  text += gutter + "|\n";
  text += line_number + " | " + std::string(content) + "\n";
  text += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
  text += std::string(reason);
  return text;
}

std::string toml_error_text(std::string_view reason, std::string_view key_path) {
  std::string text(reason);
  if (!key_path.empty()) text += "\nin `" + std::string(key_path) + "`";
  return text;
}

}  // namespace kestrane
