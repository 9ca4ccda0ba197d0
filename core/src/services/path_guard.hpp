#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// The guard every file command applies to a path the page sends. Refuses
/// (AppError::path_not_allowed) a NUL byte, any ".." component, and an
/// absolute path inside /etc, /System, /usr, /bin or /sbin (compared by
/// components, byte for byte). Resolves no links and does not make the path
/// absolute: it stops slips, it is not a sandbox. Returns the path unchanged.
std::string validate_path(std::string_view path);

/// The check of a new file or folder name: "/", a backslash, ".." anywhere or
/// a NUL give "Invalid filename: {}", then an empty name gives "Filename
/// cannot be empty" (both AppError::invalid_input). Returns the name.
std::string validate_file_name(std::string_view name);

}  // namespace kestrane
