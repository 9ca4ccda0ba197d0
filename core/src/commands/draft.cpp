#include "commands/draft.hpp"

#include "commands/catalog/draft.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/draft_notes.hpp"
#include "services/path_guard.hpp"
#include "services/project_files.hpp"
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

void write_draft_note(const std::string& project_dir, const std::string& file_path, const std::string& content) {
  validate_path(project_dir);
  const std::optional<std::string> note = note_of(project_dir, file_path);
  if (!note) throw AppError::io_text("file name contained an unexpected NUL byte");
  const project_files::ProjectFiles owner = project_files::project_made(project_dir);
  owner.make_folders(notes_folder());
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  owner.write(*note, content, own_file);
}

void delete_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = project_files::project_at(project_dir);
  if (!note || !owner) return;
  // A note is a file: a folder in its place is the writer's, left alone.
  owner->remove_file(*note);
}

bool has_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = project_files::project_at(project_dir);
  if (!note || !owner) return false;
  try {
    return owner->is_file(*note);
  } catch (const AppError&) {
    return false;
  }
}

void bind_draft_commands(command::CommandTable& table) {
  table.bind(catalog::read_draft_note, &read_draft_note);
  table.bind(catalog::write_draft_note, &write_draft_note);
  table.bind(catalog::delete_draft_note, &delete_draft_note);
  table.bind(catalog::has_draft_note, &has_draft_note);
}

}  // namespace kestrane::commands
