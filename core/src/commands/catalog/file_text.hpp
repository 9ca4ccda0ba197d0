/*
 * Declares four text-file commands, three of which take EncodingState under the name
 * "encoding_state". read_file records a non-UTF-8 encoding for a path, write_file encodes with
 * that record and get_file_encoding reports it. A file's legacy encoding therefore carries through
 * a write only when the file was read first. read_file also takes FileWatcherState for its `open`
 * flag, and is_text_file takes only the read scope.
 */
#pragma once

// The text-file commands: reading and writing a file in its detected encoding.
// Bound in commands/file_text.cpp.

#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "commands/file_records.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::catalog::inline file_text_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Answers a TextFile with the text, the encoding and the version; that version is what a later
// write_file compares against when given as expected_version.
KESTRANE_COMMAND(
    read_file,
    entry<fallible<commands::TextFile>>("read_file", Kind::async, calling_window(), arg<std::string>("path"),
                                        arg<std::optional<bool>>("open"),
                                        state<encoding::EncodingState>("encoding_state"),
                                        state<read_scope::ReadScope>(), state<file_watcher::FileWatcherState>())
        .doc("Read a text file and return it decoded (byte-order mark, else UTF-8, else a detected legacy encoding), "
             "with its encoding and version; a non-UTF-8 encoding is remembered for the path. With `open`, the file "
             "becomes one of the open files whose changes the watcher reports (as `register_open_file` makes it), "
             "before it is read: a change made meanwhile is reported too."));

// expected_version is optional, and leaving it out writes unconditionally. A missing file counts
// as matching, so a deleted file is written anew instead of answered as a conflict. app_handle()
// carries the `file-changed` event.
KESTRANE_COMMAND(
    write_file,
    entry<fallible<commands::WrittenFile>>("write_file", Kind::async, calling_window(), arg<std::string>("path"),
                                           arg<std::string>("content"),
                                           arg<std::optional<std::string>>("expected_version"),
                                           state<encoding::EncodingState>("encoding_state"),
                                           state<read_scope::ReadScope>(), app_handle())
        .doc("Write text to a file in the encoding remembered for the path, through a temporary file and a rename, "
             "and return the new version. With `expectedVersion`, write only while the file holds that version (or "
             "is missing): otherwise write nothing and answer a conflict with the version found. The file watcher "
             "does not report the write; the other windows get `file-changed` with the new version."));

// Takes no read scope and opens no file, since it only looks up EncodingState; this is why a path
// never read answers "UTF-8".
KESTRANE_COMMAND(
    get_file_encoding,
    entry<fallible<std::string>>("get_file_encoding", Kind::async, arg<std::string>("path"),
                                 state<encoding::EncodingState>("encoding_state"))
        .doc("The encoding detected when the file was last read with `read_file`; \"UTF-8\" for a UTF-8 file and for a "
             "file never read."));

// Example: a file whose first NUL byte lies after its first 8 KiB still counts as text, because
// only those first 8 KiB are examined.
KESTRANE_COMMAND(
    is_text_file,
    entry<fallible<bool>>("is_text_file", Kind::async, arg<std::string>("path"), state<read_scope::ReadScope>())
        .doc(
            "Whether a file reads as text, judged by its first 8 KiB: it begins with a byte-order mark or holds no NUL "
            "byte. The page asks it of a file whose name has no extension."));

KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline file_text_commands
