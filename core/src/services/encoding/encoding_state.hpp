#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestrane::encoding {

/// The key a file's remembered encoding is filed under: the real path when it
/// resolves, else the path as given; invalid UTF-8 shown as U+FFFD. A relative
/// path, a link and the real path of one existing file share a key.
std::string encoding_key(const std::filesystem::path& path);

/// The legacy encodings remembered for files read with `read_file`, so that
/// writing them back keeps their encoding. UTF-8 is never stored: a file
/// without an entry is UTF-8. Constructed with none remembered.
class EncodingState {
 public:
  EncodingState() = default;
  EncodingState(const EncodingState&) = delete;
  EncodingState& operator=(const EncodingState&) = delete;

  /// The remembered encoding of `key`, if any.
  std::optional<std::string> lookup(const std::string& key) const;
  /// Remembers `encoding` for `key`; an empty name forgets the key (UTF-8).
  void remember(const std::string& key, const std::string& encoding);

  /// Carries the entries of a renamed or moved file or folder to its new
  /// place: the entry of `from` itself and of every file below it. Call it
  /// after the rename; keys are taken from the real path of the parent folder
  /// when the item itself no longer (or not yet) exists.
  void moved(const std::filesystem::path& from, const std::filesystem::path& to);

  /// Forgets the entries of a deleted file or folder: the entry of `path`
  /// itself and of every file below it. Call it after the removal (keys as
  /// in `moved`), so a file later written at that place starts as UTF-8.
  void forget(const std::filesystem::path& path);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string> encodings_;
};

}  // namespace kestrane::encoding
