#pragma once

#include <filesystem>

#include "util/blake3_digest.hpp"

namespace kestrane {

/// The BLAKE3 hash of a whole file's bytes; throws AppError::io when it
/// cannot be read.
Blake3Digest hash_file_contents(const std::filesystem::path& path);

}  // namespace kestrane
