/*
 * Keeps a mutex-guarded map from path keys to legacy encoding names, keyed by resolved real paths
 * so that different spellings of one file meet one entry. `lookup` and `remember` act on a single
 * key. `forget` and `moved` act on a key and on every key below it as a folder, found by scanning
 * the ordered map from that key. Both derive their keys through `key_either_side`, since after a
 * rename or removal only one end, or neither, still resolves. Keys are worked out before the lock
 * is taken, so the filesystem calls run outside it.
 */
#include "services/encoding/encoding_state.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/utf8.hpp"

namespace kestrane::encoding {
namespace {

std::optional<std::string> real_path(const std::filesystem::path& path) {
  // With a null buffer `realpath` allocates the result, which must be released with `free`; the
  // `unique_ptr` does that on every return.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  // No real path, for a missing item, a broken link or an unreadable folder.
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The key an item has, or had, at `path`, whether or not it exists now: the
// rename leaves only one of the two ends in place.
std::string key_either_side(const std::filesystem::path& path) {
  if (auto resolved = real_path(path)) return utf8::lossy(*resolved);
  const std::filesystem::path parent = path.parent_path();
  // A missing item under an existing folder takes the folder's real path joined with its own name:
  // a deleted "notes/a.txt", with "notes" resolving to "/data/notes", gives "/data/notes/a.txt".
  if (auto folder = real_path(parent.empty() ? std::filesystem::path(".") : parent))
    return utf8::lossy((std::filesystem::path(*folder) / path.filename()).native());
  // Neither the item nor its folder resolves, so the path is used as given.
  return utf8::lossy(path.native());
}

}  // namespace

std::string encoding_key(const std::filesystem::path& path) {
  if (auto resolved = real_path(path)) return utf8::lossy(*resolved);
  return utf8::lossy(path.native());
}

std::optional<std::string> EncodingState::lookup(const std::string& key) const {
  const std::lock_guard guard(lock_);
  const auto found = encodings_.find(key);
  if (found == encodings_.end()) return std::nullopt;
  return found->second;
}

void EncodingState::remember(const std::string& key, const std::string& encoding) {
  const std::lock_guard guard(lock_);
  // No entry is kept for UTF-8 or an empty name, so a missing entry always means UTF-8.
  if (encoding.empty() || encoding == "UTF-8") {
    encodings_.erase(key);
  } else {
    encodings_.insert_or_assign(key, encoding);
  }
}

void EncodingState::forget(const std::filesystem::path& path) {
  const std::string key = key_either_side(path);
  // The trailing "/" keeps a sibling such as "/a/bc" from counting as below "/a/b".
  const std::string prefix = key + "/";
  const std::lock_guard guard(lock_);
  encodings_.erase(key);
  // All keys starting with `prefix` sort together from `lower_bound(prefix)` on, so the loop stops
  // at the first key that does not start with it.
  for (auto entry = encodings_.lower_bound(prefix);
       entry != encodings_.end() && entry->first.compare(0, prefix.size(), prefix) == 0;) {
    entry = encodings_.erase(entry);
  }
}

void EncodingState::moved(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string old_key = key_either_side(from);
  const std::string new_key = key_either_side(to);
  // Both ends give the same key, so there is nothing to carry.
  if (old_key == new_key) return;
  const std::string old_prefix = old_key + "/";

  const std::lock_guard guard(lock_);
  // Entries are collected and inserted only after the scan, so a new key that sorts inside the
  // range being scanned (moving "/a" to "/a/b") is not met and carried a second time.
  std::vector<std::pair<std::string, std::string>> carried;
  for (auto entry = encodings_.lower_bound(old_key); entry != encodings_.end();) {
    const std::string& key = entry->first;
    const bool inside = key == old_key || key.compare(0, old_prefix.size(), old_prefix) == 0;
    if (!inside) {
      // Keys below old_key sort after old_prefix's siblings such as "old-x",
      // so keep scanning while the key still starts with old_key.
      if (key.compare(0, old_key.size(), old_key) != 0) break;
      ++entry;
      continue;
    }
    // The new key is `new_key` plus what follows `old_key`: with old "/a", key "/a/x.txt" and new
    // "/b", this gives "/b/x.txt".
    carried.emplace_back(new_key + key.substr(old_key.size()), std::move(entry->second));
    entry = encodings_.erase(entry);
  }
  // `insert_or_assign` replaces any entry already filed at the destination.
  for (auto& [key, encoding] : carried) encodings_.insert_or_assign(std::move(key), std::move(encoding));
}

}  // namespace kestrane::encoding
