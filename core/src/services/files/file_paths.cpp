/*
 * Small path helpers over std::filesystem and stat(2): splitting a path into its folder and last
 * name, existence and folder checks that follow links, a component-by-component prefix test, and a
 * path's text with bytes that are not UTF-8 replaced.
 */
#include "services/files/file_paths.hpp"

#include <sys/stat.h>

#include "util/utf8.hpp"

namespace kestrane {

PathEnds path_ends(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  // Peels trailing empty components (a trailing "/") and "." until a real name or the root is
  // left: "/p/a.md/./" becomes "/p/a.md" and splits as {"/p", "a.md"}.
  while (!trimmed.empty() && trimmed != trimmed.root_path() &&
         (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  if (trimmed.empty() || trimmed == trimmed.root_path()) return {};
  return {trimmed.parent_path(), trimmed.filename().string()};
}

bool exists_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_folder_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool starts_with_components(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto in = inner.begin();
  // Both paths are walked in step; `inner` may run out first, which is checked before it is read.
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // a trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

}  // namespace kestrane
