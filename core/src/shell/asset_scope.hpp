#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::shell {

/// Which files on disk the asset protocol may serve. Entries are folder
/// patterns ending in "/**" (everything below the folder) or exact file
/// paths; "$HOME" at the start stands for the user's home folder. Requests
/// are resolved to their real path (symbolic links and ".." followed) before
/// they are compared, so no link or dot segment can lead outside an entry.
/// Safe to use from several threads; entries may be added at any time.
class AssetScope {
 public:
  AssetScope(std::vector<std::string> patterns, std::string home);

  /// Adds `folder` with everything below it. Fails when the folder is not an
  /// absolute path.
  std::optional<std::string> allow_directory(std::string_view folder);

  struct Decision {
    enum class Kind { Allowed, Invalid, Forbidden };
    Kind kind = Kind::Forbidden;
    std::string real_path;  // the resolved file, when Allowed
    std::string reason;     // why the path is not valid, when Invalid
  };

  /// Decides for an absolute file path (raw bytes).
  Decision check(std::string_view path) const;

 private:
  struct Entry {
    std::string path;  // with "$HOME" replaced, not yet resolved
    bool recursive = false;
  };
  static Entry parse(std::string_view pattern, std::string_view home);

  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

/// True when `path` lies strictly below `folder`, comparing whole components.
/// Both must be absolute and already resolved.
bool is_strictly_below(std::string_view path, std::string_view folder);

}  // namespace kestrane::shell
