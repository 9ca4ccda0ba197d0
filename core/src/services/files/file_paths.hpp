#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrane {

/// The last component of a path and the folder holding it, with trailing
/// "/" and "." dropped first: "/p/a.md" is {"/p", "a.md"}, "a.md" is {"", "a.md"}
/// (the working folder), "/" has neither.
struct PathEnds {
  std::optional<std::filesystem::path> parent;
  std::string name;  // empty when there is none
};

PathEnds path_ends(const std::filesystem::path& path);

/// Whether something is at `path`, following links (a dangling link is not).
bool exists_following(const std::filesystem::path& path);

/// Whether `path` is a folder, following links.
bool is_folder_following(const std::filesystem::path& path);

/// True when `inner` is `outer` or lies below it, compared by components.
bool starts_with_components(const std::filesystem::path& inner, const std::filesystem::path& outer);

/// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace kestrane
