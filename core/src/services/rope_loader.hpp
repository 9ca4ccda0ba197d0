#pragma once

#include <cstddef>
#include <string>

#include "services/rope_document.hpp"

namespace kestrane::rope_document {

/// How many bytes the loader reads at a time. Bytes that are not UTF-8 stay
/// in this window waiting for the rest of their character; once a whole
/// window is stuck the text cannot be UTF-8.
inline constexpr std::size_t kLoadWindow = 256 * 1024;

/// Reads the file at `path` whole into a rope, checking UTF-8 as it goes; a
/// byte-order mark stays in the text, line ends are not converted. Throws
/// AppError: "IO error: {}" when the file cannot be opened, and "Failed to
/// load rope: {}" with "stream did not contain valid UTF-8" (a full window
/// that is not UTF-8), "stream contained invalid UTF-8" (the file ends inside
/// or after bytes that are not), the system's text for a failed read or a
/// folder, "Not a regular file ({kind}): {path}" for a device, pipe or socket
/// (never opened blocking), or "File too large …" past kWholeFileLimit.
Rope load_rope_file(const std::string& path);

}  // namespace kestrane::rope_document
