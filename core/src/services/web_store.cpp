#include "services/web_store.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "services/stored_file.hpp"

namespace kestrane::web_store {
namespace {

constexpr const char* kLocalStorage = "localstorage";

bool is_local_storage_name(const std::string& name) {
  return name.ends_with(".localstorage") || name.ends_with(".localstorage-wal");
}

}  // namespace

std::vector<std::string> carry_over_local_storage(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Anything there, a dangling link too, is the engine's.
  std::error_code examined;
  if (std::filesystem::symlink_status(to, examined).type() != std::filesystem::file_type::not_found) return {};
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(from / kLocalStorage, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code kind;
    if (is_local_storage_name(name) && entry->symlink_status(kind).type() == std::filesystem::file_type::regular) {
      names.push_back(name);
    }
  }
  if (names.empty()) return {};
  // Each database before its log: a database without its log is whole, only
  // older, while a log beside another database would be replayed into it.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::make_pair(a.ends_with("-wal"), a) < std::make_pair(b.ends_with("-wal"), b);
  });
  stored_file::create_folders(to / kLocalStorage);
  for (const std::string& name : names) {
    stored_file::copy_in(from / kLocalStorage / name, to / kLocalStorage / name, kLocalStorageFileLimit);
  }
  return names;
}

}  // namespace kestrane::web_store
