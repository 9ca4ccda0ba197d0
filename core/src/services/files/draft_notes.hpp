#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::project_files {
class ProjectFiles;
}

namespace kestrane::draft_notes {

/// The folder of a project that holds its draft notes and the recovery copies
/// of unsaved chapters, and the folder that holds it, directly in the project.
inline constexpr std::string_view kNotesParent = ".kestrane";
inline constexpr std::string_view kNotesFolder = "drafts";

/// Where the draft note of file `file` in project `project` lives, both paths
/// as sent: "{project}/.kestrane/drafts/{name}.draft.md", where {name} is
/// note_file_name's. The name never holds a "/", so the note always lies
/// directly in the drafts folder.
std::string note_path(std::string_view project, std::string_view file);

/// Whether `file` lies under `project`, compared as note_path compares them
/// (component by component, without resolving anything).
bool lies_in(std::string_view project, std::string_view file);

/// The last component of note_path: the note's name in the drafts folder,
/// one file's alone. For a file under the project (compared component by
/// component, without resolving anything) it is the file's path below the
/// project with "/" written "__" when that reads back as the path (split at
/// each "__" from the left), as every note was named once: "vol1/ch1.md"
/// gives "vol1__ch1.md". Any other path ("a__b.md", "a_/b.md", "__x.md"),
/// which would share that name with another, is named kEscaped followed by
/// its path with "%" written "%25" and "/" written "%2F", which no name of
/// the first kind starts with. The project folder itself gives "". A file outside the project takes its last
/// component, or "unknown" when it has none (the root, or a path ending in
/// ".."). Bytes that are not UTF-8 become U+FFFD. A name that would pass the
/// system's 255-byte limit keeps its head, then "~" and 16 hex digits of
/// the name's BLAKE3 digest, then its last extension when that is short
/// (".md", ".~recovery"). A recovery copy (the key: a file's path followed
/// by the copy's kind) is named the same way.
std::string note_file_name(std::string_view project, std::string_view file);

/// The start of a name that holds its path escaped.
inline constexpr std::string_view kEscaped = "__%";

/// The file in the drafts folder that tells its notes are named one file's
/// each (note_file_name) and every note shared before was settled.
inline constexpr std::string_view kOwnNamesMark = "names";

/// Before each note was one file's, the files whose paths joined by "__"
/// are one name shared the note of that name. Once for each project (while
/// its drafts folder holds no kOwnNamesMark): each file of the project (in
/// folders whose names are not hidden) that shared a note, and has none of
/// its own yet, takes a copy of it under its own name, so the text each
/// chapter showed stays its own and a note written for one of them never
/// writes over another's. The note stays where it is when the file that
/// keeps its name is there; otherwise the last of the others takes it (a
/// note of no file stays as it is). Then the mark is written. Nothing
/// happens without a drafts folder; what cannot be read or written is left
/// as it is, and the project looked at again next time.
void settle_shared_notes(const project_files::ProjectFiles& files);

/// The files of the project were renamed or moved (each pair: the old path,
/// the new, as sent): each file's note takes its new name. A note that lay
/// under the new name (of no file there, as none was) takes the old name in
/// its place, so a move back puts every note where it was. The project's
/// notes must have been settled (settle_shared_notes) before the files
/// moved, while they were still there to be found.
void follow_moves(const project_files::ProjectFiles& files, std::string_view project,
                  const std::vector<std::pair<std::string, std::string>>& moves);

/// The paths below a project (folders joined by "/") whose copy a name
/// written before copies were named one by one may be, given that name
/// without its kind and ending: each way of reading its "__" as folders
/// (at most `limit`), the one that reads from the left first (the path that
/// keeps the name) when it is one. None for a name that holds an escaped
/// path (a copy named one by one already).
std::vector<std::string> earlier_readings(std::string_view name, std::size_t limit = 64);

}  // namespace kestrane::draft_notes
