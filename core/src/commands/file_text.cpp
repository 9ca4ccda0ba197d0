#include "commands/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "commands/catalog.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/log/logging.hpp"
#include "services/text_encoding.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kestrane::commands {
namespace {

constexpr std::string_view log_target = "kestrane_lib::commands::file";

// TODO(integration): the shared path guard replaces this copy.
void validate_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw AppError::path_not_allowed(path);
  const std::filesystem::path parsed(path);
  for (const auto& component : parsed)
    if (component == "..") throw AppError::path_not_allowed("Path traversal not allowed: " + path);
  if (path.empty() || path.front() != '/') return;
  for (const auto& component : parsed.relative_path()) {
    if (component.empty() || component == ".") continue;
    for (const char* refused : {"etc", "System", "usr", "bin", "sbin"})
      if (component == refused) throw AppError::path_not_allowed(path);
    return;
  }
}

// TODO(integration): the shared util/atomic_write replaces this copy.
// Serialised per target so two saves never share the temporary file; the
// data reaches the disk before the rename, and the target keeps its mode.
std::mutex& write_lock_for(const std::filesystem::path& target) {
  static std::mutex map_lock;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks;
  const std::lock_guard guard(map_lock);
  auto& lock = locks[target.native()];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

void atomic_write(const std::filesystem::path& target, std::string_view bytes) {
  const std::lock_guard serialised(write_lock_for(target));
  const std::string temp = target.native() + ".kestrane-tmp";
  const auto write_failed = [&](int error) { return AppError::other("write " + temp + ": " + os_error_text(error)); };
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) throw write_failed(errno);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) throw write_failed(errno);
  }
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw write_failed(errno);
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) throw write_failed(errno);
  if (::close(fd.release()) != 0) throw write_failed(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    throw AppError::other("rename " + temp + " -> " + target.native() + ": " + os_error_text(errno));
}

std::string read_all(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw AppError::io_errno(errno);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw AppError::io_errno(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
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

void write_file(const std::string& path, const std::string& content, encoding::EncodingState& state) {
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
  if (!remembered) return atomic_write(target, content);
  log::info(log_target, "[write_file] Re-encoding to " + *remembered + " for " + key);
  atomic_write(target, encoding::encode_for_write(content, *remembered));
}

std::string get_file_encoding(const std::string& path, encoding::EncodingState& state) {
  validate_path(path);
  return state.lookup(encoding::encoding_key(path)).value_or("UTF-8");
}

void bind_file_text_commands(command::CommandTable& table) {
  table.bind(catalog::read_file, &read_file);
  table.bind(catalog::write_file, &write_file);
  table.bind(catalog::get_file_encoding, &get_file_encoding);
}

}  // namespace kestrane::commands
