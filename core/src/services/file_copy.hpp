#pragma once

// Copying whole folders: project templates are made from projects, projects
// from templates. The copy follows symbolic links, so it watches for the two
// ways a followed link can make it endless: a folder that leads back to one
// of its own ancestors, and a destination that lies inside the source.

#include <filesystem>
#include <vector>

namespace kestrane::file_copy {

struct CopyOptions {
  /// Folders left out wherever the walk meets them (compared by identity,
  /// so any spelling or link leading to them counts). The destination of a
  /// copy is always left out.
  std::vector<std::filesystem::path> skip;
};

/// Copies the folder `source` into `destination`, which is created with its
/// missing parents. Entries are taken in the order the system lists them; a
/// folder (links followed) is copied by the same procedure, anything else as
/// a file with its contents and permission bits (links followed, so a
/// dangling link fails). Hidden entries are copied too. A folder that is one
/// of its own ancestors through a link fails with ELOOP; the destination and
/// the folders of `options.skip` are passed over. The first failure ends the
/// copy, leaving what was copied so far, and is thrown as std::system_error
/// with the system's error.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const CopyOptions& options = {});

/// Copies one entry: a folder (links followed) as copy_dir_recursive does,
/// anything else as a file.
void copy_entry(const std::filesystem::path& source, const std::filesystem::path& destination,
                const CopyOptions& options = {});

/// Copies the regular file `source` (links followed) to `destination`,
/// created or truncated, with the source's permission bits.
void copy_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace kestrane::file_copy
