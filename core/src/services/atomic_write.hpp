#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace kestrane {

/// Replaces `target` with `bytes` in one step: the bytes go to the sibling
/// "<target>.kestrane-tmp" (the file watcher ignores that name), are synced,
/// and the temporary file is renamed over the target, after which the folder
/// is synced. Writes of one target from this process run one at a time,
/// however its path is spelled ("/p/a.md", "/p/./a.md"), so a concurrent save
/// can never rename a mixed file into place. An existing
/// regular file keeps its permission bits; a new one gets the default mode.
/// A symbolic link at the target is replaced, not followed. The target is
/// used as given, not canonicalised.
///
/// Throws AppError::other with "write {temp}: {os text}" or
/// "rename {temp} -> {target}: {os text}"; the target is then unchanged.
void atomic_write(const std::filesystem::path& target, std::string_view bytes);

/// The same write for the program's own files (settings, recent projects,
/// project configuration), whose failures read "IO error: {os text}":
/// throws std::system_error with the operating system's error. `mode`, when
/// given, is the file's permission bits whatever it had before (0600 for a
/// file that holds secrets, never readable by others even for a moment).
void atomic_write_file(const std::filesystem::path& target, std::string_view bytes,
                       std::optional<mode_t> mode = std::nullopt);

/// The same write, failing with AppError::io and the system's text alone
/// ("IO error: {os text}"), as draft notes and rope documents report it.
void atomic_write_io(const std::filesystem::path& target, std::string_view bytes);

}  // namespace kestrane
