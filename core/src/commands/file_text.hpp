#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <optional>

#include "commands/file_types.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/encoding_state.hpp"

namespace kestrane::commands {

/// Body of `read_file`: the file's text, decoded, with its encoding and the
/// version of its bytes; remembers a non-UTF-8 encoding for the file and
/// forgets it when the file reads as UTF-8.
TextFile read_file(const std::string& path, encoding::EncodingState& state);

/// Body of `write_file`: writes `content` in the file's remembered encoding
/// (UTF-8 without a mark when none, or when it was UTF-16), atomically, and
/// answers the version written. With `expected_version`, a file that holds
/// another version is left alone and the answer is a conflict.
WrittenFile write_file(const std::string& path, const std::string& content,
                       const std::optional<std::string>& expected_version, encoding::EncodingState& state);

/// Body of `get_file_encoding`: the remembered name, "UTF-8" without one.
std::string get_file_encoding(const std::string& path, encoding::EncodingState& state);

/// Body of `is_text_file`: whether the file's first bytes read as text
/// (encoding::reads_as_text). Throws FileNotFound for a missing file, Io for
/// one that cannot be read, PathNotAllowed as read_file does.
bool is_text_file(const std::string& path);

/// Lines as the write log counts them: "\n" ends one, a last line without it
/// counts, a final "\n" opens none.
std::size_t count_lines(std::string_view text);

/// Binds read_file, write_file, get_file_encoding and is_text_file.
void bind_file_text_commands(command::CommandTable& table);

}  // namespace kestrane::commands
