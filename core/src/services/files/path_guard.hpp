#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane {

/// The longest name of one file or folder the system takes, in bytes.
inline constexpr std::size_t kNameLimit = 255;

/// Refuses a name longer than kNameLimit bytes (AppError::invalid_input "File
/// name is too long: {n} bytes, the limit is 255 bytes"), which the system
/// would refuse only once something was tried.
void check_name_length(std::string_view name);

/// The guard every file command applies to a path the page sends. Refuses
/// (AppError::path_not_allowed) a NUL byte, any ".." component, and an
/// absolute path inside /etc, /System, /usr, /bin or /sbin (compared by
/// components, byte for byte); then a component too long for a name
/// (check_name_length). Resolves no links and does not make the path
/// absolute: it stops slips, it is not a sandbox. Returns the path unchanged.
std::string validate_path(std::string_view path);

/// The check of a new file or folder name: "/", a backslash, ".." anywhere or
/// a NUL give "Invalid filename: {}", then an empty name gives "Filename
/// cannot be empty", then a name ending as the atomic write's temporary
/// files do gives "Names ending in .kestrane-tmp are kept for the program's
/// temporary files: {}" (all AppError::invalid_input), then one too long
/// (check_name_length). Returns the name.
std::string validate_file_name(std::string_view name);

}  // namespace kestrane
