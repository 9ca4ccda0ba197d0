#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "commands/catalog/file_text.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/log/logging.hpp"
#include "services/atomic_write.hpp"
#include "services/path_guard.hpp"
#include "services/text_encoding.hpp"
#include "util/os_error.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace {

constexpr std::string_view log_target = "kestrane_lib::commands::file";

std::string read_all(const std::string& path) {
  std::string bytes;
  if (const auto failure = read_whole_file(path, bytes)) throw AppError::io_text(failure->text);
  return bytes;
}

}  // namespace

std::size_t count_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string read_file(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
    throw AppError::file_not_found(path);
  encoding::Decoded decoded = encoding::decode_file_bytes(read_all(path));
  const std::string key = encoding::encoding_key(path);
  if (!decoded.encoding.empty()) log::info(log_target, "Stored encoding " + decoded.encoding + " for " + key);
  state.remember(key, decoded.encoding);
  return std::move(decoded.text);
}

void write_file(const std::string& path, const std::string& content, encoding::EncodingState& state,
                file_watcher::FileWatcherState& watcher) {
  validate_path(path);
  log::info(log_target, "[write_file] path=" + path + ", content_bytes=" + std::to_string(content.size()) +
                            ", content_lines=" + std::to_string(count_lines(content)));
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path();
  struct stat info {};
  if (!parent.empty() && ::stat(parent.c_str(), &info) != 0)
    throw AppError::file_not_found("Parent directory does not exist: " + parent.native());
  const std::string key = encoding::encoding_key(target);
  const std::optional<std::string> remembered = state.lookup(key);
  if (!remembered) {
    atomic_write(target, content);
    watcher.note_written(path, content);
    return;
  }
  log::info(log_target, "[write_file] Re-encoding to " + *remembered + " for " + key);
  const std::string bytes = encoding::encode_for_write(content, *remembered);
  atomic_write(target, bytes);
  watcher.note_written(path, bytes);
}

std::string get_file_encoding(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  return state.lookup(encoding::encoding_key(path)).value_or("UTF-8");
}

bool is_text_file(const std::string& path) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
    throw AppError::file_not_found(path);
  std::string start;
  if (const auto failure = read_file_start(path, start, encoding::kTextProbeBytes)) throw AppError::io_text(failure->text);
  return encoding::reads_as_text(start);
}

void bind_file_text_commands(command::CommandTable& table) {
  table.bind(catalog::read_file, &read_file);
  table.bind(catalog::write_file, &write_file);
  table.bind(catalog::get_file_encoding, &get_file_encoding);
  table.bind(catalog::is_text_file, &is_text_file);
}

}  // namespace kestrane::commands
