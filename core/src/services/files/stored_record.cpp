#include "services/files/stored_record.hpp"

#include <memory>
#include <system_error>
#include <unordered_map>

namespace kestrane::stored_file {

std::mutex& lock_of(const std::filesystem::path& path) {
  static std::mutex table_lock;
  // Never destroyed: workers may outlive main. It holds one small entry per
  // file the process changed.
  static auto* const locks = new std::unordered_map<std::string, std::unique_ptr<std::mutex>>();
  std::lock_guard guard(table_lock);
  // One file under two spellings (a link to the project's folder) is one lock.
  std::error_code ignored;
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ignored);
  if (key.empty()) key = path.lexically_normal();
  auto& lock = (*locks)[key.string()];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

}  // namespace kestrane::stored_file
