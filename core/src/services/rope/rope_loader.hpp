#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/files/project_files.hpp"
#include "services/rope/rope_document.hpp"

namespace kestrane::rope_document {

/// How many bytes the loader reads at a time. Bytes that are not UTF-8 stay
/// in this window waiting for the rest of their character; once a whole
/// window is stuck the text cannot be UTF-8.
inline constexpr std::size_t kLoadWindow = 256 * 1024;

/// The largest file a rope document takes: its own bound, not the whole-file
/// reader's (a rope is never read into one string), well below what would
/// exhaust the program's memory.
inline constexpr std::uint64_t kRopeFileLimit = std::uint64_t{512} << 20;

/// Reads the file at `path` whole into a rope, through `project`, the owner
/// of the files around it, checking UTF-8 as it goes; a byte-order mark stays
/// in the text, line ends are not converted. Throws AppError: "IO error: {}"
/// when nothing is there; the owner's refusals for a file that leads out of
/// the project ("Path not allowed: …"), a device, pipe or socket ("IO error:
/// Not a regular file …", never opened blocking) and a file past
/// kRopeFileLimit ("IO error: File too large …", also when it grows past it
/// while it loads); and "Failed to load rope: {}" with "stream did not contain
/// valid UTF-8" (a full window that is not UTF-8), "stream contained invalid
/// UTF-8" (the file ends inside or after bytes that are not), or the system's
/// text for a failed read or a folder.
Rope load_rope_file(const project_files::ProjectFiles& project, const std::string& path);

}  // namespace kestrane::rope_document
