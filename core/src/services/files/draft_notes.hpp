#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/project_files.hpp"
#include "util/unique_fd.hpp"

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
/// note of no file stays as it is). A note whose copies would take more than
/// 64 MiB together is copied for none of them: it stays whole where it goes,
/// and the others start without a note. Then the mark is written. Nothing
/// happens without a drafts folder; what cannot be read or written is left
/// as it is, and the project looked at again next time.
///
/// First, the notes of files renamed or moved by a program stopped before
/// they had all followed (a record in kMovingFolder whose lock no one
/// holds) take their new names, when the entry moved (nothing is at its old
/// place, and something at its new one); otherwise the record goes.
void settle_shared_notes(const project_files::ProjectFiles& files);

/// The folder of the drafts folder that holds a record of each rename or
/// move of files whose notes are following them (and the record's lock
/// file, its name followed by ".lock"), for as long as they are.
inline constexpr std::string_view kMovingFolder = "moving";

/// The notes of files about to be renamed or moved, following them.
///
/// Made just before the entry `from` of the project (the file or folder, as
/// sent) takes the place `to`, with the files it is or holds (`moves`, each
/// pair: the old path, the new, as sent). Each file's note is to take its
/// new name; a note that lies under the new name (of no file there, as none
/// is) takes the old name in its place, so a move back puts every note where
/// it was. The project's notes must have been settled (settle_shared_notes)
/// first, while the files were there to be found.
///
/// Where a note is to move, a record of the moves is written in kMovingFolder
/// and locked for as long as this lives: a program stopped once the entry
/// has moved and before its notes have (a crash, kill -9) leaves the record,
/// and the notes follow at the next look at the project's notes
/// (settle_shared_notes). Without a record (one that could not be written)
/// the notes still follow.
class NotesFollowing {
 public:
  NotesFollowing(const project_files::ProjectFiles& files, std::string_view project, std::string_view from,
                 std::string_view to, const std::vector<std::pair<std::string, std::string>>& moves);
  NotesFollowing(const NotesFollowing&) = delete;
  NotesFollowing& operator=(const NotesFollowing&) = delete;
  /// Without follow() (the entry did not move), the record goes.
  ~NotesFollowing();

  /// The entry moved: each note takes its new name, and the record goes once
  /// all have (one cut short by a failure is finished at a later look).
  void follow();

  struct Move {
    std::string from;        // the note's name in the drafts folder now
    std::string to;          // and once it has followed
    bool own = false;        // a note is at `from`
    bool displaced = false;  // a note is at `to` (of no file there)
    std::string version;     // of the note at `from`, when both are there
  };

 private:
  project_files::ProjectFiles files_;
  std::vector<Move> moves_;
  std::string record_;  // the record's name in kMovingFolder, "" when none
  UniqueFd lock_;
  bool followed_ = false;
};

/// The paths below a project (folders joined by "/") whose copy a name
/// written before copies were named one by one may be, given that name
/// without its kind and ending: each way of reading its "__" as folders
/// (at most `limit`), the one that reads from the left first (the path that
/// keeps the name) when it is one. None for a name that holds an escaped
/// path (a copy named one by one already).
std::vector<std::string> earlier_readings(std::string_view name, std::size_t limit = 64);

}  // namespace kestrane::draft_notes
