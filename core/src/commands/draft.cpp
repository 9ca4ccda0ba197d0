#include "commands/draft.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "commands/catalog/draft.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/atomic_write.hpp"
#include "services/draft_notes.hpp"
#include "services/path_guard.hpp"
#include "util/whole_file.hpp"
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

bool exists(const std::optional<std::string>& path) {
  struct stat info {};
  return path && ::stat(path->c_str(), &info) == 0;
}

std::string read_text(const std::string& path) {
  std::string bytes;
  if (const auto failure = read_whole_file(path, bytes)) throw AppError::io_text(failure->text);
  if (!utf8::is_valid(bytes)) throw AppError::io_text("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

std::optional<std::string> read_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  if (!exists(note)) return std::nullopt;
  return read_text(*note);
}

void write_draft_note(const std::string& project_dir, const std::string& file_path, const std::string& content) {
  validate_path(project_dir);
  const std::optional<std::string> note = note_of(project_dir, file_path);
  if (!note) throw AppError::io_text("file name contained an unexpected NUL byte");
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(*note).parent_path(), error);
  if (error) throw AppError::io(error);
  atomic_write_io(*note, content);
}

void delete_draft_note(const std::string& project_dir, const std::string& file_path) {
  const std::optional<std::string> note = note_of(project_dir, file_path);
  if (!exists(note)) return;
  if (::unlink(note->c_str()) != 0) throw AppError::io_errno(errno);
}

bool has_draft_note(const std::string& project_dir, const std::string& file_path) {
  return exists(note_of(project_dir, file_path));
}

void bind_draft_commands(command::CommandTable& table) {
  table.bind(catalog::read_draft_note, &read_draft_note);
  table.bind(catalog::write_draft_note, &write_draft_note);
  table.bind(catalog::delete_draft_note, &delete_draft_note);
  table.bind(catalog::has_draft_note, &has_draft_note);
}

}  // namespace kestrane::commands
