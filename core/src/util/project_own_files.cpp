#include "util/project_own_files.hpp"

#include "util/file_types.hpp"

namespace kestrane::project_own_files {
namespace {

bool hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Whether a path has a hidden component ("." alone is none).
bool has_hidden_component(std::string_view relative) {
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    if (name != "." && hidden(name)) return true;
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return false;
}

// What follows the pictures folder in `relative` ("" for the folder itself),
// or nothing when it does not lie there.
bool below_pictures(std::string_view relative, std::string_view& rest) {
  if (!relative.starts_with(kPicturesFolder)) return false;
  rest = relative.substr(kPicturesFolder.size());
  if (rest.empty()) return true;
  if (rest.front() != '/') return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

bool is_carried_folder(std::string_view relative) {
  std::string_view rest;
  if (below_pictures(relative, rest)) return !has_hidden_component(rest);
  if (relative == kPicturesFolder.substr(0, kPicturesFolder.find('/'))) return true;
  return !has_hidden_component(relative);
}

bool is_carried_file(std::string_view relative) {
  std::string_view rest;
  if (below_pictures(relative, rest)) {
    return !rest.empty() && !has_hidden_component(rest) && file_types::is_kind(rest, file_types::Kind::picture);
  }
  return !has_hidden_component(relative) && file_types::is_writer_file(relative);
}

}  // namespace kestrane::project_own_files
