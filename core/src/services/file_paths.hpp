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

/// Renames without replacing: false when `to` exists (nothing changed). Where
/// the file system cannot refuse a replacement, falls back to a plain rename.
/// Throws AppError::io for any other failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes the entry `name` of the folder `parent` ("" for the working
/// folder) without following any link: a link goes alone, a folder goes with
/// everything inside it, and nothing a link inside points to is touched, even
/// when an entry is swapped for a link meanwhile. Throws AppError::io at the
/// first failure, leaving what was not removed yet.
void remove_entry(const std::filesystem::path& parent, const std::string& name);

/// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace kestrane
