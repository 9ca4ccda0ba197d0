#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/rope/rope_document_state.hpp"

namespace kestrane::rope_document {

inline constexpr std::string_view log_target = "kestrane_lib::services::rope_document";

/// Where a save reports and writes; tests replace either.
struct SaveIo {
  /// Receives each INFO line's message.
  std::function<void(std::string_view message)> log;
  /// Replaces the file at `path` with `text`, throwing AppError on failure;
  /// returns the version written.
  std::function<std::string(const std::string& path, std::string_view text)> write;
};

/// Logs to the process log and writes through the owner of the files of the
/// project among `projects` that holds the path (else of the file's own
/// folder): the atomic write, recorded as the program's own write so that the
/// file watcher does not report it; a link inside the project is written
/// through, one that leads out refused with nothing written. Failures read
/// "IO error: {}", a full disk the owner's sentence.
SaveIo default_save_io(std::vector<std::string> projects = {});

/// Writes the document open under `file_id` back to its path: copies the text
/// under the document's lock, writes it with no lock held, then marks the
/// document clean unless it was edited, closed or reopened meanwhile. The
/// text goes out as it is held: a byte-order mark read in is written back, and
/// no remembered encoding applies. Returns the version written.
std::string save_document(RopeDocumentState& state, const std::string& file_id, const SaveIo& io = default_save_io());

/// Lines as the save log counts them: split at LF, a final LF opens none, an
/// empty text has none.
std::size_t count_lf_lines(std::string_view text);

}  // namespace kestrane::rope_document
