/*
 * Classifies a path by its extension through kFileTypes. file_type() takes the text after the last
 * dot of the last component, lowers its ASCII letters and returns the first matching row; the
 * other queries build on that.
 */
#include "util/file_types.hpp"

#include <string>

namespace kestrane::file_types {

std::optional<FileType> file_type(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // dot == 0 is a name such as ".md" that only begins with a dot, so it has no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A trailing dot, as in "notes.", leaves an empty extension, which no row matches.
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const FileType& type : kFileTypes) {
    if (type.extension == extension) return type;
  }
  return std::nullopt;
}

bool is_kind(std::string_view path, Kind kind) {
  const auto type = file_type(path);
  return type && type->kind == kind;
}

bool is_writer_file(std::string_view path) { return file_type(path).has_value(); }

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "text";
    case Kind::board:
      return "board";
    case Kind::picture:
      return "picture";
  }
  return "text";
}

}  // namespace kestrane::file_types
