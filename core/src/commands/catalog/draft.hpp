/*
 * Declares five draft-note commands, each as an entry that names its result, whether it runs async
 * and the arguments it takes. All five take the calling window, which is the "own" in the docs.
 * Four of them key a note by project_dir and file_path, so a recovery copy resolves to the
 * caller's note. take_recovery_copies moves copies whose window is gone into the caller's, and it
 * is the only one that also takes the Windows capability.
 */
#pragma once

// The draft notes' commands. Bound in commands/draft.cpp.

#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/declare.hpp"
#include "commands/draft_types.hpp"
#include "lib/dispatch/capabilities.hpp"

namespace kestrane::catalog::inline draft_commands {
// The commands of this group are those declared between this marker and the group's end marker.
KESTRANE_COMMAND_GROUP_BEGIN;

// The optional string sits inside fallible, so an error is distinct from an absent note, which
// comes back as an empty optional (null); the doc's `filePath` is the argument "file_path".
KESTRANE_COMMAND(read_draft_note,
                 entry<fallible<std::optional<std::string>>>("read_draft_note", Kind::async, calling_window(),
                                                             arg<std::string>("project_dir"),
                                                             arg<std::string>("file_path"))
                     .doc("The draft note kept for a manuscript file of the project, or null when there is none. "
                          "For a recovery copy (a path followed by `.~recovery` or `.~recovery-2`), the calling "
                          "window's own; the copy of a file outside `projectDir`, or of any file when it is \"\" "
                          "(a file opened alone), is kept in the data root, never in the file's folder."));

// An empty optional DraftNoteWrite means the note was written, and a value carries the refusal
// (`changed` or `file_gone`). based_on is itself optional: leaving it out skips the comparison,
// while "" compares against having no note at all. app_handle() is taken for the `file-changed`
// event to the other windows.
KESTRANE_COMMAND(write_draft_note,
                 entry<fallible<std::optional<commands::DraftNoteWrite>>>(
                     "write_draft_note", Kind::async, calling_window(), arg<std::string>("project_dir"),
                     arg<std::string>("file_path"), arg<std::string>("content"),
                     arg<std::optional<std::string>>("based_on"), app_handle())
                     .doc("Store the draft note of a manuscript file (a recovery copy as the calling window's own). "
                          "The other windows get `file-changed` with the note's new version. With `basedOn` (the "
                          "note's text the writer started from, \"\" for none; not for a recovery copy), nothing "
                          "is written when the note holds another text now (answered in `changed`) or when no file "
                          "is at `filePath` in the project any more (`file_gone`). Answers null when written."));

// Answers only success or an error; app_handle() serves the `file-changed` event that follows only
// when a note existed.
KESTRANE_COMMAND(delete_draft_note,
                 entry<fallible<void>>("delete_draft_note", Kind::async, calling_window(),
                                       arg<std::string>("project_dir"), arg<std::string>("file_path"), app_handle())
                     .doc("Delete the draft note of a manuscript file (of a recovery copy: the calling window's "
                          "own). When there was one, the other windows get `file-changed` without a version."));

// A read-only check: unlike write and delete, it takes no app handle and so sends no event.
KESTRANE_COMMAND(has_draft_note, entry<fallible<bool>>("has_draft_note", Kind::async, calling_window(),
                                                       arg<std::string>("project_dir"), arg<std::string>("file_path"))
                                     .doc("Whether a manuscript file has a draft note (for a recovery copy: the "
                                          "calling window's own)."));

// file_path is optional: absent takes every orphaned copy of the project, and a value narrows the
// take to that file. The Windows capability is what lets it tell live windows from gone ones. The
// strings answered differ by place: drafts-folder names inside the project, keys such as
// "/notes/a.md.~recovery" in the data root.
KESTRANE_COMMAND(take_recovery_copies,
                 entry<fallible<std::vector<std::string>>>("take_recovery_copies", Kind::async, calling_window(),
                                                           arg<std::string>("project_dir"),
                                                           arg<std::optional<std::string>>("file_path"),
                                                           capability<Windows>())
                     .doc("Take into the calling window's own the recovery copies of the project (or of the file "
                          "`filePath` only) whose window is gone: ended, killed or crashed. A live window's copies "
                          "stay its own. Answers the names of the calling window's copies there, as the drafts "
                          "folder names them; in the data root, the copies' keys (each file's path followed by "
                          "\".~recovery\" or \".~recovery-2\"). A file outside `projectDir` (or with `projectDir` "
                          "\"\") has its copies in the data root."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline draft_commands
