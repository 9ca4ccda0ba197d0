#include "services/rope_save.hpp"

#include <algorithm>

#include "lib/log/logging.hpp"
#include "services/atomic_write.hpp"
#include "services/project_files.hpp"

namespace kestrane::rope_document {

std::size_t count_lf_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

SaveIo default_save_io() {
  return {
      [](std::string_view message) { log::info(log_target, message); },
      [](const std::string& path, std::string_view text) {
        // The program's own write, known before it lands, is no outside change to the watcher.
        auto& own = project_files::own_writes();
        own.record(path, project_files::version_of(text));
        try {
          atomic_write_io(path, text);
        } catch (...) {
          own.forget(path);
          throw;
        }
      },
  };
}

void save_document(RopeDocumentState& state, const std::string& file_id, const SaveIo& io) {
  RopeDocumentState::SaveSnapshot snapshot = state.snapshot_for_save(file_id);
  const std::string bytes = std::to_string(snapshot.text.size());
  const std::string lines = std::to_string(snapshot.lines.value);
  io.log("[rope_save] file=" + snapshot.path + ", rope_lines=" + lines + ", text_bytes=" + bytes +
         ", text_lines=" + std::to_string(count_lf_lines(snapshot.text)));
  io.write(snapshot.path, snapshot.text);
  io.log("[rope_save] DONE: wrote " + bytes + " bytes, " + lines + " lines to " + snapshot.path);
  snapshot.text = {};
  state.mark_saved(file_id, snapshot);
}

}  // namespace kestrane::rope_document
