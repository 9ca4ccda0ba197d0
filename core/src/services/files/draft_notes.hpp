#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrane::draft_notes {

/// The folder of a project that holds its draft notes and the recovery copies
/// of unsaved chapters, and the folder that holds it, directly in the project.
inline constexpr std::string_view kNotesParent = ".kestrane";
inline constexpr std::string_view kNotesFolder = "drafts";

/// Where the draft note of file `file` in project `project` lives, both paths
/// as sent: "{project}/.kestrane/drafts/{name}.draft.md". For a file under
/// the project (compared component by component, without resolving anything)
/// the name is its path below the project with "/" written "__"; for any
/// other file it is the file's last component, or "unknown" when it has none
/// (the root, or a path ending in ".."). The name never holds a "/", so the
/// note always lies directly in the drafts folder; bytes that are not UTF-8
/// become U+FFFD in it. A name that would pass the system's 255-byte limit
/// keeps its head, then "~" and 16 hex digits of the name's BLAKE3 digest,
/// then its last extension when that is short (".md", ".~recovery").
std::string note_path(std::string_view project, std::string_view file);

/// Whether `file` lies under `project`, compared as note_path compares them
/// (component by component, without resolving anything).
bool lies_in(std::string_view project, std::string_view file);

/// The last component of note_path: the note's name in the drafts folder.
std::string note_file_name(std::string_view project, std::string_view file);

/// The name in a drafts folder of the recovery copy `key` (a file's path
/// followed by the copy's kind): one file's alone, unlike a note's, whose
/// "__" between folders makes "a/b.md" and "a__b.md" one name. A path that
/// reads back from its note's name (split at each "__" from the left) keeps
/// that name, as copies were named before; any other ("a__b.md", "a_/b.md",
/// "__x.md") is named kEscapedCopy followed by its path below the project
/// with "%" written "%25" and "/" written "%2F", which no path that keeps
/// its note's name has. A name too long for the system is shortened as a
/// note's is.
std::string copy_file_name(std::string_view project, std::string_view key);

/// The start of a copy's name that holds its path escaped.
inline constexpr std::string_view kEscapedCopy = "__%";

/// The paths below a project (folders joined by "/") whose copy a name
/// written before copies were named one by one may be, given that name
/// without its kind and ending: each way of reading its "__" as folders
/// (at most `limit`), the one that reads from the left first (the path that
/// keeps the name) when it is one. None for a name that holds an escaped
/// path (a copy named one by one already).
std::vector<std::string> earlier_readings(std::string_view name, std::size_t limit = 64);

}  // namespace kestrane::draft_notes
