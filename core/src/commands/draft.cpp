#include "commands/draft.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "commands/catalog/draft.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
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

// The owner of the project's files, or none when the project's folder is not
// there (so it holds no notes).
std::optional<project_files::ProjectFiles> owner_of(const std::string& project_dir) {
  try {
    return project_files::ProjectFiles(project_dir);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// The owner a note is written through. A missing project folder is made
// first, as a note's folders are; one that is no folder fails as the system
// says.
project_files::ProjectFiles writer_of(const std::string& project_dir) {
  if (std::optional<project_files::ProjectFiles> owner = owner_of(project_dir)) return std::move(*owner);
  struct stat info {};
  if (::stat(project_dir.c_str(), &info) == 0) throw AppError::io_errno(ENOTDIR);
  std::error_code error;
  std::filesystem::create_directories(project_dir, error);
  if (error) throw AppError::io(error);
  return project_files::ProjectFiles(project_dir);
}

}  // namespace

std::optional<std::string> read_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = owner_of(project_dir);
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
  const project_files::ProjectFiles owner = writer_of(project_dir);
  owner.make_folders(notes_folder());
  project_files::WriteOptions own_file;
  own_file.system_text = true;
  owner.write(*note, content, own_file);
}

void delete_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = owner_of(project_dir);
  if (!note || !owner) return;
  const std::string name = owner->relative(*note).substr(notes_folder().size() + 1);
  std::vector<project_files::ListedEntry> entries;
  try {
    entries = owner->list(notes_folder());
  } catch (const AppError& error) {
    if (error.kind() == AppError::Kind::not_a_directory) return;  // no notes folder
    throw;
  }
  for (const project_files::ListedEntry& entry : entries) {
    if (entry.name != name) continue;
    // A note is a file: a folder in its place is the writer's, left alone.
    if (entry.is_dir) throw AppError::io_errno(EISDIR);
    owner->remove(*note);
    return;
  }
}

bool has_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  const std::optional<project_files::ProjectFiles> owner = owner_of(project_dir);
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
