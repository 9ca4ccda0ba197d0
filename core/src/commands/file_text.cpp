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
#include "services/project_files.hpp"
#include "services/path_guard.hpp"
#include "services/text_encoding.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace kestrane::commands {
namespace {

constexpr std::string_view log_target = "kestrane_lib::commands::file";

std::string read_all(const std::string& path) {
  std::string bytes;
  if (const auto failure = read_whole_file(path, bytes)) throw AppError::io_text(failure->text);
  return bytes;
}

// The file holds another version than the save started from.
struct Conflict {
  std::string on_disk;
};

// The version at `path` now; none when nothing is there.
std::optional<std::string> version_on_disk(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  return project_files::version_of(read_all(path));
}

// Replaces the file at `path` with `bytes` through the atomic write, only
// while it holds `expected` (or is missing) when a version is named. The
// write is recorded as the program's own before it lands, so the watcher,
// which may look as soon as it has, never reports it.
WrittenFile write_versioned(const std::string& path, std::string_view bytes,
                            const std::optional<std::string>& expected) {
  const std::filesystem::path target(path);
  const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
  const std::string name = target.filename().native();
  if (name.empty() || name == "." || name == "..") throw AppError::other(write_failure_text(path, EISDIR, false));
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw AppError::other(write_failure_text(path, errno, false));
  const std::string version = project_files::version_of(bytes);
  bool recorded = false;
  AtomicWriteOptions how;
  how.before = [&] {
    if (expected) {
      const std::optional<std::string> found = version_on_disk(path);
      if (found && *found != *expected) throw Conflict{*found};
    }
    project_files::own_writes().record(path, version);
    recorded = true;
  };
  try {
    atomic_write_in(folder.get(), name, path, bytes, how);
  } catch (const Conflict& conflict) {
    log::info(log_target, "[write_file] " + path + " changed on disk since it was read; nothing was written");
    return {conflict.on_disk, true};
  } catch (...) {
    if (recorded) project_files::own_writes().forget(path);
    throw;
  }
  return {version, false};
}

}  // namespace

std::size_t count_lines(std::string_view text) {
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

TextFile read_file(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) throw AppError::file_not_found(path);
  std::string bytes = read_all(path);
  std::string version = project_files::version_of(bytes);
  encoding::Decoded decoded = encoding::decode_owned_file_bytes(std::move(bytes));
  const std::string key = encoding::encoding_key(path);
  if (!decoded.encoding.empty()) log::info(log_target, "Stored encoding " + decoded.encoding + " for " + key);
  state.remember(key, decoded.encoding);
  std::string name = decoded.encoding.empty() ? "UTF-8" : decoded.encoding;
  return {std::move(decoded.text), std::move(name), std::move(version)};
}

WrittenFile write_file(const std::string& path, const std::string& content,
                       const std::optional<std::string>& expected_version, encoding::EncodingState& state) {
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
  std::string encoded;
  if (remembered) {
    log::info(log_target, "[write_file] Re-encoding to " + *remembered + " for " + key);
    encoded = encoding::encode_for_write(content, *remembered);
  }
  return write_versioned(path, remembered ? encoded : content, expected_version);
}

std::string get_file_encoding(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  return state.lookup(encoding::encoding_key(path)).value_or("UTF-8");
}

bool is_text_file(const std::string& path) {
  validate_path(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) throw AppError::file_not_found(path);
  std::string start;
  if (const auto failure = read_file_start(path, start, encoding::kTextProbeBytes))
    throw AppError::io_text(failure->text);
  return encoding::reads_as_text(start);
}

void bind_file_text_commands(command::CommandTable& table) {
  table.bind(catalog::read_file, &read_file);
  table.bind(catalog::write_file, &write_file);
  table.bind(catalog::get_file_encoding, &get_file_encoding);
  table.bind(catalog::is_text_file, &is_text_file);
}

}  // namespace kestrane::commands
