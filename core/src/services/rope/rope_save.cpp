/*
 * Writes an open rope document to its path: the text and version are copied under the document's
 * lock, then logged and written through a SaveIo with no lock held. Only then does the state clear
 * dirty, and only if nothing changed meanwhile.
 */
#include "services/rope/rope_save.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "lib/dispatch/app_error.hpp"
#include "lib/log/logging.hpp"
#include "services/files/project_files.hpp"

namespace kestrane::rope_document {

// Counts lines by LF alone, an unterminated last line counting once: "a\nb" gives 2, "a\n" 1, ""
// 0.
std::size_t count_lf_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

namespace {

// The owner of the folder `path` is saved into. A folder gone since the
// document was opened (or something else in its place) is a failed write,
// and reads as one: "IO error: {the system's text}".
project_files::ProjectFiles owner_of(const std::string& path, const std::vector<std::string>& projects) {
  try {
    return project_files::project_holding(path, projects);
  } catch (const AppError& error) {
    if (error.kind() != AppError::Kind::not_a_directory) throw;
    // "notes.txt" has no parent, so "." stands for it.
    std::string folder = std::filesystem::path(path).lexically_normal().parent_path().native();
    if (folder.empty()) folder = ".";
    struct stat info {};
    // A folder that cannot be statted reports its own errno; one that exists reports ENOTDIR.
    throw AppError::io_errno(::stat(folder.c_str(), &info) != 0 ? errno : ENOTDIR);
  }
}

}  // namespace

SaveIo default_save_io(std::vector<std::string> projects) {
  return {
      [](std::string_view message) { log::info(log_target, message); },
      [projects = std::move(projects)](const std::string& path, std::string_view text) {
        project_files::WriteOptions options;
        options.system_text = true;
        return owner_of(path, projects).write(path, text, options);
      },
  };
}

std::string save_document(RopeDocumentState& state, const std::string& file_id, const SaveIo& io) {
  RopeDocumentState::SaveSnapshot snapshot = state.snapshot_for_save(file_id);
  const std::string bytes = std::to_string(snapshot.text.size());
  const std::string lines = std::to_string(snapshot.lines.value);
  io.log("[rope_save] file=" + snapshot.path + ", rope_lines=" + lines + ", text_bytes=" + bytes +
         ", text_lines=" + std::to_string(count_lf_lines(snapshot.text)));
  std::string version = io.write(snapshot.path, snapshot.text);
  io.log("[rope_save] DONE: wrote " + bytes + " bytes, " + lines + " lines to " + snapshot.path);
  // If write throws, mark_saved is never reached and the document stays dirty.
  snapshot.text = {};
  state.mark_saved(file_id, snapshot);
  return version;
}

}  // namespace kestrane::rope_document
