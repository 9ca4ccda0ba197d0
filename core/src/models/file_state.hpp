/*
 * Describes FileEntry, one entry of a directory listing, and its wire shape; is_not_copy is the
 * predicate that the shape's omit_if uses for is_copy.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::models {

/// One entry of a directory listing.
struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;
  // Signed 64-bit, so a time before 1970 fits as a negative count of milliseconds, and an empty
  // value stays distinct from zero.
  std::optional<std::int64_t> mtime;
  std::optional<std::int64_t> ctime;
  bool is_copy = false;
};

// Inverts the flag: an entry with is_copy false gives true, and one with is_copy true gives false.
constexpr bool is_not_copy(const bool& is_copy) { return !is_copy; }

constexpr auto wire_shape(wire::type<FileEntry>) {
  return wire::record<FileEntry>(
      "FileEntry", "kestrane_lib::models::file_state", wire::field("name", &FileEntry::name),
      wire::field("path", &FileEntry::path), wire::field("is_dir", &FileEntry::is_dir),
      wire::field("size", &FileEntry::size),
      wire::field("mtime", &FileEntry::mtime)
          .doc("Unix epoch milliseconds; null when the file system does not expose the modification time."),
      wire::field("ctime", &FileEntry::ctime)
          .doc("Unix epoch milliseconds of the file's creation (birth) time; null on platforms or file\n"
               "systems that do not expose it (for example older ext4)."),
      wire::field("is_copy", &FileEntry::is_copy)
          .with_default()
          .omit_if("is_not_copy", &is_not_copy)
          .doc("A copy the program kept of another version of a file (an outside version, a sync conflict):\n"
               "no chapter; left out when absent."));
}

}  // namespace kestrane::models
