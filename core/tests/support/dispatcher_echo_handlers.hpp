#pragma once

// Handlers that answer what they were given, so a reply shows how each
// argument was decoded (the dispatcher suites, support/dispatcher_fixture.hpp).
// Their argument readers and reply writers are the costly part to compile, so
// they are built once, a few command groups to a source.

#include "lib/dispatch/command_table.hpp"

namespace kestrane::test {

// Files, folders, images and the queue of files to open
// (support/dispatcher_echo_files.cpp).
void bind_file_echo_handlers(command::CommandTable& table);
// Open documents, plug-in state and writing statistics
// (support/dispatcher_echo_documents.cpp).
void bind_document_echo_handlers(command::CommandTable& table);
// Export settings, templates and the menu (support/dispatcher_echo_settings.cpp).
void bind_setting_echo_handlers(command::CommandTable& table);

inline void bind_echo_handlers(command::CommandTable& table) {
  bind_file_echo_handlers(table);
  bind_document_echo_handlers(table);
  bind_setting_echo_handlers(table);
}

}  // namespace kestrane::test
