/*
 * Builds the alternative names offered when a name is taken. split_name cuts a name at its last
 * dot, numbered_name and copy_name put a number or "copy" between stem and extension, and folder
 * names get the number at the end, unsplit.
 */
#include "services/files/collision_names.hpp"

namespace kestrane {

NameParts split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot, as in ".env", starts no extension, so the whole name is the stem.
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string numbered_name(std::string_view name, unsigned n) {
  const NameParts parts = split_name(name);
  return parts.stem + " " + std::to_string(n) + parts.extension;
}

std::string numbered_folder_name(std::string_view name, unsigned n) {
  return std::string(name) + " " + std::to_string(n);
}

std::string copy_name(std::string_view name, unsigned n) {
  const NameParts parts = split_name(name);
  // An n of 0 also gives the plain " copy" form, as 1 does.
  if (n <= 1) return parts.stem + " copy" + parts.extension;
  return parts.stem + " copy " + std::to_string(n) + parts.extension;
}

}  // namespace kestrane
