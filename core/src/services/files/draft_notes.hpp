#pragma once

#include <string>
#include <string_view>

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

}  // namespace kestrane::draft_notes
