#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/draft_types.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Each of the four bodies first settles the notes files shared before each
/// had its own (draft_notes::settle_shared_notes, once for each project).
///
/// Body of `read_draft_note`: the note's text, or none when no note exists
/// (or its place cannot be examined). A note that is not UTF-8 fails with
/// "IO error: stream did not contain valid UTF-8".
std::optional<std::string> read_draft_note(const std::string& project_dir, const std::string& file_path);

/// Body of `write_draft_note`: creates the drafts folder as needed and
/// replaces the note atomically. The project folder passes the file commands'
/// guard first, so a note is never written into a system folder or through a
/// ".." component. With `based_on` (the text the writer started from, "" for
/// no note), nothing is written when the note holds another text now (another
/// window or program wrote it: answered in `changed`) or when `file_path`
/// lies in the project and no file is there (`file_gone`: renamed, moved or
/// deleted, by another program too, whose renames this one does not hear
/// of); a note is then never written under a name no file has. Answers
/// none when it wrote.
std::optional<DraftNoteWrite> write_draft_note(const std::string& project_dir, const std::string& file_path,
                                               const std::string& content,
                                               const std::optional<std::string>& based_on = std::nullopt);

/// Body of `delete_draft_note`: removes the note when there is one.
void delete_draft_note(const std::string& project_dir, const std::string& file_path);

/// Body of `has_draft_note`: whether the note exists; never fails.
bool has_draft_note(const std::string& project_dir, const std::string& file_path);

/// The four draft-note commands: the bodies above for a note, and for a
/// recovery copy (a key ending in ".~recovery" or ".~recovery-2") the calling
/// window's own copy, never another window's (services/files/recovery_copies.hpp).
/// Every window but the calling one hears of a note or copy written or
/// deleted as of a change on disk ("file-changed", with its new version, or
/// without one when deleted), so a tab there with it open takes it or asks.
/// The copy of a file outside `project_dir`, or of any file when it is ""
/// (a file opened alone), is kept in the data root (kept_in_data_root).
std::optional<std::string> read_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                                               const std::string& file_path);
std::optional<DraftNoteWrite> write_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                                                   const std::string& file_path, const std::string& content,
                                                   const std::optional<std::string>& based_on, AppHandle& app);
void delete_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                           const std::string& file_path, AppHandle& app);
bool has_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                        const std::string& file_path);

/// Body of `take_recovery_copies`: takes into the calling window's own the
/// recovery copies of the project (of the file `file_path` only, when given)
/// whose window is gone, and answers the names of the window's copies there
/// (of that file only, when given), as the drafts folder names notes (in
/// the data root: the copies' keys, each file's path and the copy's kind).
/// `windows` tells which windows of this program are gone. A file outside
/// the project (or with `project_dir` ""), and every such file when none is
/// given with "", has its copies in the data root.
std::vector<std::string> take_recovery_copies(const command::CallingWindow& window, const std::string& project_dir,
                                              const std::optional<std::string>& file_path, Windows& windows);

/// Whether the recovery copies of `file_path` (a file's path, or a copy key)
/// are kept in the data root rather than in the drafts of `project_dir`:
/// there is no project (""), or the file lies outside it. Never in the
/// file's own folder, which may be any folder of the writer's.
bool kept_in_data_root(const std::string& project_dir, std::string_view file_path);

/// The commands above with the data root given (`data_root`, used only for
/// a copy kept there); the commands pass the program's.
std::optional<std::string> read_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                                              const std::string& project_dir, const std::string& file_path);
std::optional<DraftNoteWrite> write_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                                                  const std::string& project_dir, const std::string& file_path,
                                                  const std::string& content,
                                                  const std::optional<std::string>& based_on, AppHandle& app);
void delete_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                          const std::string& project_dir, const std::string& file_path, AppHandle& app);
bool has_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                       const std::string& project_dir, const std::string& file_path);
std::vector<std::string> take_recovery_copies_in(const std::string& data_root, const command::CallingWindow& window,
                                                 const std::string& project_dir,
                                                 const std::optional<std::string>& file_path, Windows& windows);

/// Binds the four draft-note commands.
void bind_draft_commands(command::CommandTable& table);

}  // namespace kestrane::commands
