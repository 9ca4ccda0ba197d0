#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <optional>

#include "commands/file_records.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"
#include "services/encoding/encoding_state.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/read_scope.hpp"

namespace kestrane::commands {

/// Body of `read_file`: the file's text, decoded, with its encoding and the
/// version of its bytes; remembers a non-UTF-8 encoding for the file and
/// forgets it when the file reads as UTF-8. Read through the owner of the
/// project that holds it (one of `scope`'s, else the file's own folder):
/// regular files only, never through a link out of the project.
TextFile read_file(const std::string& path, encoding::EncodingState& state, read_scope::ReadScope& scope);

/// The `read_file` command: read_file(); with `open`, the file is first
/// registered with the watcher as an open file (register_open_file), so that
/// a change made while it is read is reported, and a file that cannot be read
/// is no open file of the calling window afterwards (unless it was one before).
TextFile read_and_open_file(command::CallingWindow window, const std::string& path, const std::optional<bool>& open,
                            encoding::EncodingState& state, read_scope::ReadScope& scope,
                            file_watcher::FileWatcherState& watcher);

/// Body of `write_file`: writes `content` in the file's remembered encoding
/// (UTF-8 without a mark when none, or when it was UTF-16) through the owner
/// of the project that holds the file, and answers the version written.
/// With `expected_version`, a file that holds another version is left alone
/// and the answer is a conflict; a file gone since is written back.
WrittenFile write_file(const std::string& path, const std::string& content,
                       const std::optional<std::string>& expected_version, encoding::EncodingState& state,
                       read_scope::ReadScope& scope);

/// The `write_file` command: write_file(), then the windows other than the
/// calling one hear of the new version as of a change on disk.
WrittenFile save_file(command::CallingWindow window, std::string path, std::string content,
                      std::optional<std::string> expected_version, encoding::EncodingState& state,
                      read_scope::ReadScope& scope, AppHandle& app);

/// Body of `get_file_encoding`: the remembered name, "UTF-8" without one.
std::string get_file_encoding(const std::string& path, encoding::EncodingState& state);

/// Body of `is_text_file`: whether the file's first bytes read as text
/// (encoding::reads_as_text). Throws FileNotFound for a missing file, Io for
/// one that cannot be read, PathNotAllowed as read_file does (links out of
/// the project included).
bool is_text_file(const std::string& path, read_scope::ReadScope& scope);

/// Lines as the write log counts them: "\n" ends one, a last line without it
/// counts, a final "\n" opens none.
std::size_t count_lines(std::string_view text);

/// Binds read_file, write_file, get_file_encoding and is_text_file.
void bind_file_text_commands(command::CommandTable& table);

}  // namespace kestrane::commands
