#pragma once

// Unpacking a template archive into a private temporary folder, under limits
// and path checks: no entry may land outside the folder, be a link, be
// encrypted or use a method other than stored or deflate, and no archive may
// unpack to more than its limits allow.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kestrane::template_zip {

/// The most entries an archive may list (folders count as entries).
inline constexpr std::uint64_t max_entries = 2048;
/// The most bytes the entries of an archive may declare, all together.
inline constexpr std::uint64_t max_total_bytes = 52'428'800;

/// A folder made for one import, removed with everything in it when the
/// object goes (a failure to remove it is ignored).
class ExtractionFolder {
 public:
  /// Makes "<temp>/kestrane-import-<pid>-<nanoseconds>" with one exclusive
  /// create, readable by the user alone; <temp> is $TMPDIR, else /tmp. A name
  /// already taken (by anything, a link included) is never used: another
  /// stamp is tried. Throws AppError::io when no folder can be made.
  ExtractionFolder();
  ~ExtractionFolder();
  ExtractionFolder(const ExtractionFolder&) = delete;
  ExtractionFolder& operator=(const ExtractionFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Whether the entry name stays inside the folder it is unpacked into: no
/// root, and no ".." that climbs above the top.
bool is_enclosed(std::string_view name);

/// Unpacks the archive `zip_path` into `folder`, entry by entry in the
/// central directory's order. Throws AppError: `io` when the archive cannot
/// be opened or an entry cannot be written or its data is damaged (an entry
/// that holds more than it declares stops at its declared size), `other`
/// "Invalid template zip: {}" for what the zip reader refuses (not an
/// archive, a damaged header, encryption, another method), `invalid_input`
/// for too many entries, an unsafe path, a link or too many bytes declared.
/// Files get the default permission bits whatever the archive records.
void extract(const std::filesystem::path& zip_path, const std::filesystem::path& folder);

}  // namespace kestrane::template_zip
