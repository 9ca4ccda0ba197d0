#pragma once

// The entries of one folder as the file tree shows them, listed through the
// owner of the project that holds the folder, and a digest of such a listing.

#include <string>
#include <vector>

#include "models/file_state.hpp"
#include "util/blake3_digest.hpp"

namespace kestrane::folder_listing {

/// The entries of the folder `path` (as the page named it; each entry's path
/// is built from it), listed by the owner of the project of `projects` that
/// holds it (else the folder is its own root); names that start with "." only
/// when `show_hidden`. Throws AppError: the path guard's refusals, "Not a
/// directory: {path}", and the owner's.
std::vector<models::FileEntry> list_folder(const std::string& path, bool show_hidden,
                                           const std::vector<std::string>& projects);

/// A digest of everything a listing tells (names, paths, kinds, sizes, times,
/// copies), whatever order its entries come in.
Blake3Digest listing_digest(const std::vector<models::FileEntry>& entries);

}  // namespace kestrane::folder_listing
