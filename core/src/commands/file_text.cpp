/*
 * Reads, writes and probes text files for the command table; each path passes validate_path and
 * then goes through the project that holds it in the read scope. A read decodes the bytes and
 * records the detected encoding under the path's key in the encoding state, and a write looks that
 * key up to re-encode, so a write after a read keeps the file's encoding. A write carries the
 * version seen when reading and answers a conflict with the current version instead of
 * overwriting. Opening registers the file with the watcher for the calling window, and a save
 * announces the new version to the other windows.
 */
#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "commands/catalog/file_text.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/log/logging.hpp"
#include "services/watch/file_watcher_state.hpp"
#include "services/files/path_guard.hpp"
#include "services/files/project_files.hpp"
#include "services/encoding/text_encoding.hpp"

namespace kestrane::commands {
namespace {

constexpr std::string_view log_target = "kestrane_lib::commands::file";

}  // namespace

std::size_t count_lines(std::string_view text) {
  // Line feeds eight bytes at a time: a byte of the word XOR "\n\n..." is
  // zero exactly where a line feed stands, and the sum below sets the high
  // bit of exactly those bytes.
  std::size_t breaks = 0;
  std::size_t i = 0;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t x = word ^ 0x0A0A0A0A0A0A0A0AULL;
    // `(x & kLow7) + kLow7` sets the high bit of every byte whose low seven bits are not all zero,
    // OR-ing `x` adds bytes whose own high bit is set, OR-ing kLow7 fills the rest, so the
    // complement keeps only the high bit of zero bytes.
    breaks += static_cast<std::size_t>(__builtin_popcountll(~(((x & kLow7) + kLow7) | x | kLow7)));
  }
  // The last zero to seven bytes are counted one by one.
  breaks += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), '\n'));
  // A final line without a trailing line feed still counts: "a\nb" gives 1 + 1 = 2, "a\n" gives 1,
  // and "" gives 0.
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

TextFile read_file(const std::string& path, encoding::EncodingState& state, read_scope::ReadScope& scope) {
  validate_path(path);
  struct stat info {};
  // Other stat failures fall through; `info` stays zeroed, so the directory test is false and the
  // project read reports the error.
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) throw AppError::file_not_found(path);
  if (S_ISDIR(info.st_mode)) throw AppError::io_errno(EISDIR);
  project_files::FileRead read = project_files::project_holding(path, scope.projects()).read(path);
  encoding::Decoded decoded = encoding::decode_owned_file_bytes(std::move(read.bytes));
  const std::string key = encoding::encoding_key(path);
  if (!decoded.encoding.empty()) log::info(log_target, "Stored encoding " + decoded.encoding + " for " + key);
  state.remember(key, decoded.encoding);
  // An empty encoding name from the decoder is reported as "UTF-8".
  std::string name = decoded.encoding.empty() ? "UTF-8" : decoded.encoding;
  return {std::move(decoded.text), std::move(name), std::move(read.version)};
}

TextFile read_and_open_file(command::CallingWindow window, const std::string& path, const std::optional<bool>& open,
                            encoding::EncodingState& state, read_scope::ReadScope& scope,
                            file_watcher::FileWatcherState& watcher) {
  // Without `open` set, the read leaves the watcher untouched.
  if (!open.value_or(false)) return read_file(path, state, scope);
  validate_path(path);
  // Taken before registering, so a failed read undoes only a registration this call made; a window
  // that already had the file open keeps it.
  const bool already_open = watcher.is_open_file(path, window.label);
  try {
    watcher.register_open_file(path, window.label);
  } catch (const AppError&) {
    // Not a regular file: the read says so in its own words.
  }
  try {
    return read_file(path, state, scope);
  } catch (...) {
    if (!already_open) watcher.unregister_open_file(path, window.label);
    throw;
  }
}

WrittenFile write_file(const std::string& path, const std::string& content,
                       const std::optional<std::string>& expected_version, encoding::EncodingState& state,
                       read_scope::ReadScope& scope) {
  validate_path(path);
  log::info(log_target, "[write_file] path=" + path + ", content_bytes=" + std::to_string(content.size()) +
                            ", content_lines=" + std::to_string(count_lines(content)));
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  struct stat info {};
  // A bare file name has an empty parent and skips this check.
  if (!parent.empty() && ::stat(parent.c_str(), &info) != 0)
    throw AppError::file_not_found("Parent directory does not exist: " + parent.native());
  const std::string key = encoding::encoding_key(target);
  const std::optional<std::string> remembered = state.lookup(key);
  // A path never read has no remembered encoding, and the empty name passed below is used instead.
  if (remembered) log::info(log_target, "[write_file] Re-encoding to " + *remembered + " for " + key);
  const project_files::ProjectFiles project = project_files::project_holding(path, scope.projects());
  project_files::WriteOptions options;
  // A file deleted since it was read is written back.
  options.expected_version = expected_version;
  options.or_absent = true;
  try {
    return {project.write_text(path, content, remembered.value_or(""), options), false};
  } catch (const project_files::WriteConflict&) {
    // Answered as a conflict, below: nothing was written.
  }
  log::info(log_target, "[write_file] " + path + " changed on disk since it was read; nothing was written");
  // The conflict answer carries the version now on disk, so the caller can compare it with the one
  // it sent.
  return {project.version(path), true};
}

WrittenFile save_file(command::CallingWindow window, std::string path, std::string content,
                      std::optional<std::string> expected_version, encoding::EncodingState& state,
                      read_scope::ReadScope& scope, AppHandle& app) {
  WrittenFile written = write_file(path, content, expected_version, state, scope);
  // The other windows hear of it as of any change on disk; this one knows.
  if (!written.conflict) file_watcher::announce_write(app, window.label, path, written.version);
  return written;
}

std::string get_file_encoding(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  // Paths never read here report "UTF-8".
  return state.lookup(encoding::encoding_key(path)).value_or("UTF-8");
}

bool is_text_file(const std::string& path, read_scope::ReadScope& scope) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) throw AppError::file_not_found(path);
  if (S_ISDIR(info.st_mode)) throw AppError::io_errno(EISDIR);
  const project_files::ProjectFiles project = project_files::project_holding(path, scope.projects());
  // Only the first kTextProbeBytes bytes are read and judged.
  return encoding::reads_as_text(project.read_start(path, encoding::kTextProbeBytes));
}

void bind_file_text_commands(command::CommandTable& table) {
  table.bind(catalog::read_file, &read_and_open_file);
  table.bind(catalog::write_file, &save_file);
  table.bind(catalog::get_file_encoding, &get_file_encoding);
  table.bind(catalog::is_text_file, &is_text_file);
}

}  // namespace kestrane::commands
