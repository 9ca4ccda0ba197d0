#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/confined_open.hpp"
#include "util/unique_fd.hpp"

namespace kestrane::shell {

/// What the scope answers for one request.
struct AssetDecision {
  enum class Kind { Allowed, Invalid, Forbidden };
  Kind kind = Kind::Forbidden;
  UniqueFd file;           // open for reading, when Allowed: serve from this, never by name
  std::uint64_t size = 0;  // of the file when it was opened
  std::string real_path;   // where the file was found, when Allowed (for logs and its type)
  std::string reason;      // why the path is not valid, when Invalid
};

/// The entries of a scope at one moment: a plain value, so a worker thread
/// can open files with it while the scope itself changes or goes.
class AssetRules {
 public:
  /// Opens the file an absolute path (raw bytes) names when an entry allows
  /// it. The path is resolved first (links and ".." followed) to find the
  /// entry; the file is then opened from that entry's folder without leaving
  /// it, so a link swapped in between the two steps leads nowhere.
  AssetDecision open(std::string_view path, Confinement how = Confinement::Kernel) const;

 private:
  friend class AssetScope;
  struct Entry {
    std::string path;  // with "$HOME" replaced, not yet resolved
    bool recursive = false;
  };
  std::vector<Entry> entries_;
};

/// Which files on disk the asset protocol may serve. Entries are folder
/// patterns ending in "/**" (everything below the folder) or exact file
/// paths; "$HOME" at the start stands for the user's home folder. Safe to use
/// from several threads; entries may be added at any time.
class AssetScope {
 public:
  AssetScope(std::vector<std::string> patterns, std::string home);

  /// Adds `folder` with everything below it. Fails when the folder is not an
  /// absolute path.
  std::optional<std::string> allow_directory(std::string_view folder);

  /// The entries as they are now.
  AssetRules rules() const;

  AssetDecision open(std::string_view path) const { return rules().open(path); }

 private:
  mutable std::mutex lock_;
  AssetRules rules_;
};

}  // namespace kestrane::shell
