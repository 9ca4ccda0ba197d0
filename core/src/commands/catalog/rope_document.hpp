/*
 * Declares the commands over large files held as rope documents in the shared
 * rope_document::RopeDocumentState. rope_open takes a path, together with read_scope::ReadScope,
 * and returns metadata. The later calls name the document by `file_id`: they read line ranges,
 * apply edits at character offsets, map a line to its starting offset, save and close. rope_save
 * is the only one declared Kind::async; the rest are Kind::sync.
 */
#pragma once

// The commands of large files opened as rope documents. Bound in
// commands/rope_document.cpp.

#include <cstddef>
#include <string>

#include "commands/catalog/declare.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "services/files/read_scope.hpp"
#include "services/rope/rope_document_state.hpp"
#include "services/rope/rope_document_types.hpp"

namespace kestrane::catalog::inline rope_document_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

KESTRANE_COMMAND(rope_open,
                 entry<fallible<rope_document::RopeDocumentMeta>>("rope_open", Kind::sync, arg<std::string>("path"),
                                                                  state<rope_document::RopeDocumentState>(),
                                                                  state<read_scope::ReadScope>())
                     .doc("Open a large file as a rope document. Returns its metadata."));

// Lines are 0-based. A request reaching past the end comes back shorter, and the ViewportContent
// reports the range actually returned, which the caller should use instead of its own request.
KESTRANE_COMMAND(
    rope_get_lines,
    entry<fallible<rope_document::ViewportContent>>("rope_get_lines", Kind::sync, arg<std::string>("file_id"),
                                                    arg<std::size_t>("start_line"), arg<std::size_t>("end_line"),
                                                    state<rope_document::RopeDocumentState>())
        .doc("The text of a range of lines (0-based) and the range actually returned, clamped to the document."));

// Offsets count characters, not bytes, so the caller must measure text with multibyte characters
// in characters. With `fromChar` equal to `toChar` nothing is removed and `insert` is only added.
KESTRANE_COMMAND(
    rope_apply_edit,
    entry<fallible<std::size_t>>("rope_apply_edit", Kind::sync, arg<std::string>("file_id"),
                                 arg<std::size_t>("from_char"), arg<std::size_t>("to_char"), arg<std::string>("insert"),
                                 state<rope_document::RopeDocumentState>())
        .doc(
            "Replace the characters from `fromChar` to `toChar` (character offsets into the whole document, not bytes) "
            "with `insert`; an empty `insert` deletes. Returns the document's line count after the edit."));

// The only async rope command. It also takes the calling window and the app handle, as the other
// commands here that tell other windows of a write with `file-changed` do.
KESTRANE_COMMAND(rope_save,
                 entry<fallible<void>>("rope_save", Kind::async, calling_window(), arg<std::string>("file_id"),
                                       state<rope_document::RopeDocumentState>(), state<read_scope::ReadScope>(),
                                       app_handle())
                     .doc("Save the rope document to its file atomically. The file watcher does not report the write; "
                          "the other windows get `file-changed` with the new version."));

KESTRANE_COMMAND(rope_close, entry<fallible<void>>("rope_close", Kind::sync, arg<std::string>("file_id"),
                                                   state<rope_document::RopeDocumentState>())
                                 .doc("Close a rope document and release its memory."));

// Pairs with rope_apply_edit, whose offsets are characters: a line number from the view becomes
// such an offset here.
KESTRANE_COMMAND(rope_line_to_char,
                 entry<fallible<std::size_t>>("rope_line_to_char", Kind::sync, arg<std::string>("file_id"),
                                              arg<std::size_t>("line"), state<rope_document::RopeDocumentState>())
                     .doc("The character offset at which a line (0-based) starts."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline rope_document_commands
