#include "commands/draft.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "commands/catalog/draft.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/files/draft_notes.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "services/files/recovery_copies.hpp"
#include "services/portable/portable.hpp"
#include "util/utf8.hpp"

namespace kestrane::commands {
namespace {

// The note's place, or none when a NUL byte would cut the path short and
// point the system at another file.
std::optional<std::string> note_of(const std::string& project_dir, const std::string& file_path) {
  std::string path = draft_notes::note_path(project_dir, file_path);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// The notes' folder below the project's root.
std::string notes_folder() {
  return std::string(draft_notes::kNotesParent) + "/" + std::string(draft_notes::kNotesFolder);
}

}  // namespace

std::optional<std::string> read_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = project_files::project_at(project_dir);
  if (!note || !owner) return std::nullopt;
  draft_notes::settle_shared_notes(*owner);
  std::string bytes;
  try {
    bytes = owner->read(*note).bytes;
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::file_not_found) return std::nullopt;
    throw;
  }
  if (!utf8::is_valid(bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

namespace {

// Whether a file is at `file_path` in the project, for a note written for
// it. A path that leads out of the project through a link is not looked at
// (its note is written as before); one the system cannot look at fails the
// write rather than pass for gone.
bool file_is_there(const project_files::ProjectFiles& owner, const std::string& project_dir,
                   const std::string& file_path) {
  if (!draft_notes::lies_in(project_dir, file_path)) return true;
  try {
    return owner.is_file_told(file_path);
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::path_not_allowed) return true;
    throw;
  }
}

// The note's text and version now: "" and kAbsent when there is none.
std::pair<std::string, std::string> note_now(const project_files::ProjectFiles& owner, const std::string& note) {
  try {
    project_files::FileRead read = owner.read(note);
    if (!utf8::is_valid(read.bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
    return {std::move(read.bytes), std::move(read.version)};
  } catch (const AppError& error) {
    if (error.kind() != AppError::Kind::file_not_found) throw;
    return {std::string(), std::string(project_files::kAbsent)};
  }
}

struct NoteWritten {
  std::string note;                      // its path, as sent
  std::string version;                   // the new one; "" when nothing was written
  std::optional<DraftNoteWrite> answer;  // why nothing was written
};

// Writes the note. With `based_on`, only over that text (none counting as
// "") and for a file that is there.
NoteWritten write_note(const std::string& project_dir, const std::string& file_path, const std::string& content,
                       const std::optional<std::string>& based_on) {
  validate_path(project_dir);
  const std::optional<std::string> note = note_of(project_dir, file_path);
  if (!note) throw AppError::io_text("file name contained an unexpected NUL byte");
  // A project folder that is not there (removed or moved away by the writer)
  // is not made again where the writer removed it: the write fails, and the
  // window keeps the note.
  std::optional<project_files::ProjectFiles> there = project_files::project_at(project_dir);
  if (!there) {
    struct stat info {};
    throw AppError::io_errno(::stat(project_dir.c_str(), &info) == 0 ? ENOTDIR : ENOENT);
  }
  const project_files::ProjectFiles owner = std::move(*there);
  owner.make_folders(notes_folder());
  draft_notes::settle_shared_notes(owner);
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  if (!based_on) return {*note, owner.write(*note, content, own_file), std::nullopt};
  // A write that meets another between its look and its write looks again.
  for (int tries = 0;; ++tries) {
    if (!file_is_there(owner, project_dir, file_path))
      return {*note, std::string(), DraftNoteWrite{std::nullopt, true}};
    auto [text, version] = note_now(owner, *note);
    if (text != *based_on) return {*note, std::string(), DraftNoteWrite{std::move(text), false}};
    own_file.expected_version = std::move(version);
    try {
      std::string written = owner.write(*note, content, own_file);
      if (file_is_there(owner, project_dir, file_path)) return {*note, std::move(written), std::nullopt};
      // Renamed by another program between the look and the write, with no note to follow it then: taken back
      // (unless something else has been written there since), as no file's. The writer's panel keeps the text.
      if (note_now(owner, *note).second == written) owner.remove_file(*note);
      return {*note, std::string(), DraftNoteWrite{std::nullopt, true}};
    } catch (const project_files::WriteConflict&) {
      if (tries >= 8) throw;
    }
  }
}

// Removes the note; returns its path (as sent) when there was one.
std::optional<std::string> delete_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = project_files::project_at(project_dir);
  if (!note || !owner) return std::nullopt;
  draft_notes::settle_shared_notes(*owner);
  // A note is a file: a folder in its place is the writer's, left alone.
  if (!owner->remove_file(*note)) return std::nullopt;
  return note;
}

}  // namespace

std::optional<DraftNoteWrite> write_draft_note(const std::string& project_dir, const std::string& file_path,
                                               const std::string& content, const std::optional<std::string>& based_on) {
  return write_note(project_dir, file_path, content, based_on).answer;
}

bool kept_in_data_root(const std::string& project_dir, std::string_view file_path) {
  return project_dir.empty() || !draft_notes::lies_in(project_dir, file_path);
}

namespace {

// Where the copy `key` is kept: the data root's copies for a file outside the
// project (or with none), else the project's drafts, whose folder the file
// commands' guard passes first.
recovery_copies::Where copies_of(const std::string& data_root, const std::string& project_dir, std::string_view key) {
  if (!kept_in_data_root(project_dir, key)) {
    validate_path(project_dir);
    if (!note_of(project_dir, std::string(key))) throw AppError::io_text("file name contained an unexpected NUL byte");
    return {project_dir};
  }
  if (key.find('\0') != std::string_view::npos) throw AppError::io_text("file name contained an unexpected NUL byte");
  return recovery_copies::Where::data_root(data_root);
}

// The program's data root, asked only for a copy kept there.
std::string data_root_for(const std::string& project_dir, std::string_view file_path) {
  return recovery_copies::is_copy_key(file_path) && kept_in_data_root(project_dir, file_path) ? portable::data_root()
                                                                                              : std::string();
}

}  // namespace

std::optional<DraftNoteWrite> write_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                                                  const std::string& project_dir, const std::string& file_path,
                                                  const std::string& content,
                                                  const std::optional<std::string>& based_on, AppHandle& app) {
  if (!recovery_copies::is_copy_key(file_path)) {
    NoteWritten written = write_note(project_dir, file_path, content, based_on);
    if (!written.version.empty())
      file_watcher::announce_unwatched_write(app, window.label, written.note, written.version);
    return std::move(written.answer);
  }
  const recovery_copies::Where where = copies_of(data_root, project_dir, file_path);
  recovery_copies::owners().keep_windows(app.window_labels(), window.label);
  const std::pair<std::string, std::string> written =
      recovery_copies::owners().write(window.label, where, file_path, content);
  // The data root's copies are in no window's project.
  if (!where.in_data_root) file_watcher::announce_write(app, window.label, written.first, written.second);
  return std::nullopt;
}

std::optional<DraftNoteWrite> write_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                                                   const std::string& file_path, const std::string& content,
                                                   const std::optional<std::string>& based_on, AppHandle& app) {
  return write_draft_note_in(data_root_for(project_dir, file_path), window, project_dir, file_path, content, based_on,
                             app);
}

void delete_draft_note(const std::string& project_dir, const std::string& file_path) {
  delete_note(project_dir, file_path);
}

void delete_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                          const std::string& project_dir, const std::string& file_path, AppHandle& app) {
  if (!recovery_copies::is_copy_key(file_path)) {
    if (const std::optional<std::string> note = delete_note(project_dir, file_path))
      file_watcher::announce_removal(app, window.label, *note);
    return;
  }
  std::optional<recovery_copies::Where> where;
  try {
    where = copies_of(data_root, project_dir, file_path);
  } catch (const AppError&) {
    return;  // no copy can be there
  }
  recovery_copies::owners().keep_windows(app.window_labels(), window.label);
  const std::optional<std::string> note = recovery_copies::owners().remove(window.label, *where, file_path);
  if (note && !where->in_data_root) file_watcher::announce_removal(app, window.label, *note);
}

void delete_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                           const std::string& file_path, AppHandle& app) {
  delete_draft_note_in(data_root_for(project_dir, file_path), window, project_dir, file_path, app);
}

std::optional<std::string> read_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                                              const std::string& project_dir, const std::string& file_path) {
  if (!recovery_copies::is_copy_key(file_path)) return read_draft_note(project_dir, file_path);
  std::optional<recovery_copies::Where> where;
  try {
    where = copies_of(data_root, project_dir, file_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
  std::optional<std::string> bytes = recovery_copies::owners().read(window.label, *where, file_path);
  if (bytes && !utf8::is_valid(*bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

std::optional<std::string> read_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                                               const std::string& file_path) {
  return read_draft_note_in(data_root_for(project_dir, file_path), window, project_dir, file_path);
}

bool has_draft_note_in(const std::string& data_root, const command::CallingWindow& window,
                       const std::string& project_dir, const std::string& file_path) {
  if (!recovery_copies::is_copy_key(file_path)) return has_draft_note(project_dir, file_path);
  try {
    return recovery_copies::owners().has(window.label, copies_of(data_root, project_dir, file_path), file_path);
  } catch (const AppError&) {
    return false;
  }
}

bool has_draft_note_for(const command::CallingWindow& window, const std::string& project_dir,
                        const std::string& file_path) {
  return has_draft_note_in(data_root_for(project_dir, file_path), window, project_dir, file_path);
}

std::vector<std::string> take_recovery_copies_in(const std::string& data_root, const command::CallingWindow& window,
                                                 const std::string& project_dir,
                                                 const std::optional<std::string>& file_path, Windows& windows) {
  const bool in_data_root = file_path ? kept_in_data_root(project_dir, *file_path) : project_dir.empty();
  if (!in_data_root)
    validate_path(project_dir);
  else if (file_path && file_path->find('\0') != std::string::npos)
    return {};
  const recovery_copies::Where where =
      in_data_root ? recovery_copies::Where::data_root(data_root) : recovery_copies::Where(project_dir);
  // A window of this program that closed left its copies to the others.
  recovery_copies::owners().keep_windows(windows.window_labels(), window.label);
  std::optional<std::vector<std::string>> files;
  if (file_path) files = std::vector{*file_path};
  return recovery_copies::owners().take(window.label, where, files);
}

std::vector<std::string> take_recovery_copies(const command::CallingWindow& window, const std::string& project_dir,
                                              const std::optional<std::string>& file_path, Windows& windows) {
  const bool in_data_root = file_path ? kept_in_data_root(project_dir, *file_path) : project_dir.empty();
  return take_recovery_copies_in(in_data_root ? portable::data_root() : std::string(), window, project_dir, file_path,
                                 windows);
}

bool has_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = project_files::project_at(project_dir);
  if (!note || !owner) return false;
  try {
    draft_notes::settle_shared_notes(*owner);
    return owner->is_file(*note);
  } catch (const AppError&) {
    return false;
  }
}

void bind_draft_commands(command::CommandTable& table) {
  table.bind(catalog::read_draft_note, &read_draft_note_for);
  table.bind(catalog::write_draft_note, &write_draft_note_for);
  table.bind(catalog::delete_draft_note, &delete_draft_note_for);
  table.bind(catalog::has_draft_note, &has_draft_note_for);
  table.bind(catalog::take_recovery_copies, &take_recovery_copies);
}

}  // namespace kestrane::commands
