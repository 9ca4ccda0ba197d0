#pragma once

#include <optional>
#include <span>
#include <string>

namespace kestrane::update {

/// Puts `bytes` in place of the program file at `path` in one step: written
/// beside it, made executable with the old file's permissions, synced, then
/// renamed over it, so the file is either wholly old or wholly new. Nothing
/// on success; otherwise a message for the writer (the old file is kept).
/// Whether `replace_program_file` could put a file in place of `path`:
/// checked before a long download that would be wasted otherwise.
std::optional<std::string> program_file_replaceable(const std::string& path);

std::optional<std::string> replace_program_file(const std::string& path, std::span<const unsigned char> bytes);

}  // namespace kestrane::update
