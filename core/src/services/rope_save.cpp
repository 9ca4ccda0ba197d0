/*
 * Saves an open rope document through a SaveIo, whose default logs to the process log and writes
 * through the project file owner chosen for the path. save_document snapshots the document, logs
 * before and after the write, then returns the snapshot to the state to be marked saved.
 */
#include "services/rope_save.hpp"

#include <algorithm>

#include "lib/log/logging.hpp"
#include "services/project_files.hpp"

namespace kestrane::rope_document {

std::size_t count_lf_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Adds one for a last line without LF: "a\nb" gives 1 + 1 = 2, "a\n" gives 1, and "" gives 0.
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

SaveIo default_save_io(std::vector<std::string> projects) {
  return {
      [](std::string_view message) { log::info(log_target, message); },
      [projects = std::move(projects)](const std::string& path, std::string_view text) {
        project_files::WriteOptions options;
        options.system_text = true;
        return project_files::project_holding(path, projects).write(path, text, options);
      },
  };
}

std::string save_document(RopeDocumentState& state, const std::string& file_id, const SaveIo& io) {
  RopeDocumentState::SaveSnapshot snapshot = state.snapshot_for_save(file_id);
  const std::string bytes = std::to_string(snapshot.text.size());
  const std::string lines = std::to_string(snapshot.lines.value);
  io.log("[rope_save] file=" + snapshot.path + ", rope_lines=" + lines + ", text_bytes=" + bytes +
         ", text_lines=" + std::to_string(count_lf_lines(snapshot.text)));
  // If write throws, the exception leaves before the DONE line and before mark_saved runs, so the
  // document is not marked saved.
  std::string version = io.write(snapshot.path, snapshot.text);
  io.log("[rope_save] DONE: wrote " + bytes + " bytes, " + lines + " lines to " + snapshot.path);
  // Releases the copied text before the snapshot is handed back to the state.
  snapshot.text = {};
  state.mark_saved(file_id, snapshot);
  return version;
}

}  // namespace kestrane::rope_document
