/*
 * Binds six rope document commands, each a thin wrapper over the rope state. The wrappers turn the
 * plain numbers of the call into the state's typed Lines and Chars units and pass the file id on.
 * Opening and saving go through the open projects of the read scope. A save then announces the
 * write to the other windows, with the version the save returned.
 */
#include "commands/rope_document.hpp"

#include "commands/catalog/rope_document.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "services/rope/rope_loader.hpp"
#include "services/rope/rope_save.hpp"

namespace kestrane::commands {

using rope_document::RopeDocumentState;

rope_document::RopeDocumentMeta rope_open(const std::string& path, RopeDocumentState& state,
                                          read_scope::ReadScope& scope) {
  validate_path(path);
  return state.open(path, rope_document::load_rope_file(project_files::project_holding(path, scope.projects()), path));
}

rope_document::ViewportContent rope_get_lines(const std::string& file_id, std::size_t start_line, std::size_t end_line,
                                              RopeDocumentState& state) {
  // Both bounds are wrapped as Lines, so they cannot be passed where the state expects character
  // offsets; what a range covers is up to the state.
  return state.get_lines(file_id, rope_document::Lines(start_line), rope_document::Lines(end_line));
}

std::size_t rope_apply_edit(const std::string& file_id, std::size_t from_char, std::size_t to_char,
                            const std::string& insert, RopeDocumentState& state) {
  // Unwraps the Chars the state returns into a plain number for the wire.
  return state.apply_edit(file_id, rope_document::Chars(from_char), rope_document::Chars(to_char), insert).value;
}

void rope_save(command::CallingWindow window, const std::string& file_id, RopeDocumentState& state,
               read_scope::ReadScope& scope, AppHandle& app) {
  // The announcement comes after the save, so the other windows only hear of it once the save has
  // returned a version.
  const std::string version =
      rope_document::save_document(state, file_id, rope_document::default_save_io(scope.projects()));
  // The other windows hear of it as of any change on disk; this one knows.
  file_watcher::announce_write(app, window.label, file_id, version);
}

void rope_close(const std::string& file_id, RopeDocumentState& state) { state.close(file_id); }

std::size_t rope_line_to_char(const std::string& file_id, std::size_t line, RopeDocumentState& state) {
  return state.line_to_char(file_id, rope_document::Lines(line)).value;
}

// Each catalog entry is bound to the function of the same name in this file.
void bind_rope_document_commands(command::CommandTable& table) {
  table.bind(catalog::rope_open, &rope_open);
  table.bind(catalog::rope_get_lines, &rope_get_lines);
  table.bind(catalog::rope_apply_edit, &rope_apply_edit);
  table.bind(catalog::rope_save, &rope_save);
  table.bind(catalog::rope_close, &rope_close);
  table.bind(catalog::rope_line_to_char, &rope_line_to_char);
}

}  // namespace kestrane::commands
