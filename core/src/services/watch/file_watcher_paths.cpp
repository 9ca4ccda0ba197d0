/*
 * Path-text helpers for the file watcher: a canonical key per path, a child join, and the test
 * that picks out temporary files of atomic writes. They work on text alone and never touch the
 * disk.
 */
#include "services/watch/file_watcher_paths.hpp"

#include <vector>

#include "services/files/atomic_write.hpp"

namespace kestrane::file_watcher {

std::string watch_key(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // Using <= lets the final component be read even without a trailing slash. For example,
  // "/p//a.md/" yields the parts "", "p", "", "a.md", "", and the key is "/p/a.md". An empty path
  // gives "".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    // "." names the folder it stands in, except as the head of a relative path.
    const bool leading_dot = component == "." && !absolute && kept.empty() && start == 0;
    if (!component.empty() && (component != "." || leading_dot)) kept.push_back(component);
    start = end + 1;
  }
  std::string key = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) key.push_back('/');
    key.append(kept[i].data(), kept[i].size());
  }
  return key;
}

std::string join_child(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // An empty folder gives the name alone, and a folder already ending in '/' gets no second one.
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool is_atomic_write_temp(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last component goes through is_temp_name, and the whole path must also not pass
  // is_writers_entry.
  return is_temp_name(last) && !is_writers_entry(std::string(path));
}

}  // namespace kestrane::file_watcher
