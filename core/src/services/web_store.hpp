#pragma once

// The web engine's store of the page's data. The page keeps the writer's view
// preferences (theme, language, shortcuts, panel sizes) in its local storage,
// which the engine writes as SQLite files in the store's "localstorage"
// folder, one per origin with its write-ahead log beside it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::web_store {

/// The most a local-storage file may hold to be carried over: far beyond the
/// engine's quota for an origin's local storage.
inline constexpr std::uint64_t kLocalStorageFileLimit = std::uint64_t{64} << 20;

/// Copies the page's local storage from the store `from` into the store `to`,
/// which the engine has not made yet, so that its first start there finds the
/// values it had in `from`. Does nothing, and answers no file, when anything
/// is at `to` already (the engine has kept newer values there since) or
/// `from` holds no local storage. Copies each regular file of
/// `from`/localstorage whose name ends in ".localstorage" or
/// ".localstorage-wal" (the engine rebuilds the shared-memory index), each
/// through the data root's atomic write; `from` is left as it is. Answers the
/// names of the files copied. Throws std::system_error when a file cannot be
/// read (or is larger than the limit) or written.
std::vector<std::string> carry_over_local_storage(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrane::web_store
