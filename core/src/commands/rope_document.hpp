#pragma once

#include <cstddef>
#include <string>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/files/read_scope.hpp"
#include "services/rope/rope_document_state.hpp"

namespace kestrane::commands {

/// Body of `rope_open`: loads the file into a rope under the path as sent.
/// The path passes the file commands' guard first: the page never opens
/// ropes, so a path that reaches here from elsewhere must not reach files the
/// guard keeps every other command from. The file is read through the owner
/// of the open project that holds it (else of its own folder).
rope_document::RopeDocumentMeta rope_open(const std::string& path, rope_document::RopeDocumentState& state,
                                          read_scope::ReadScope& scope);

rope_document::ViewportContent rope_get_lines(const std::string& file_id, std::size_t start_line, std::size_t end_line,
                                              rope_document::RopeDocumentState& state);

std::size_t rope_apply_edit(const std::string& file_id, std::size_t from_char, std::size_t to_char,
                            const std::string& insert, rope_document::RopeDocumentState& state);

/// Body of `rope_save`: writes the document to its file through the owner of
/// the open project that holds it (else of its own folder), and tells the
/// other windows, as a save of the page does.
void rope_save(command::CallingWindow window, const std::string& file_id, rope_document::RopeDocumentState& state,
               read_scope::ReadScope& scope, AppHandle& app);

void rope_close(const std::string& file_id, rope_document::RopeDocumentState& state);

std::size_t rope_line_to_char(const std::string& file_id, std::size_t line, rope_document::RopeDocumentState& state);

/// Binds the six rope document commands.
void bind_rope_document_commands(command::CommandTable& table);

}  // namespace kestrane::commands
