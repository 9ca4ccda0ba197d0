/*
 * Reads, appends, writes and copies files, makes folders and holds folder locks, turning each
 * failure into std::system_error with the system's error number. Reads go through read_whole_file,
 * whose failure kinds read_or_throw maps to errno values. Replacing writes go through
 * atomic_write_file, while append and set_aside open their own descriptors and write through
 * write_all. FolderLock makes its folder with create_folders before opening it.
 */
#include "services/files/stored_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "services/files/atomic_write.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"
#include "util/write_all.hpp"

namespace kestrane::stored_file {
namespace {

[[noreturn]] void throw_os(int error_number) { throw std::system_error(error_number, std::generic_category()); }

// The whole regular file at `path` into `content`; the system's error, EFBIG
// past `limit` or EINVAL for what is not a regular file, thrown.
void read_or_throw(const std::filesystem::path& path, std::string& content, std::uint64_t limit = kWholeFileLimit) {
  // A system failure keeps its own number, too_large becomes EFBIG, and any other kind (not a
  // regular file) becomes EINVAL.
  if (const auto failure = read_whole_file(path.native(), content, limit)) {
    throw_os(failure->kind == FileReadFailure::Kind::system      ? failure->error_number
             : failure->kind == FileReadFailure::Kind::too_large ? EFBIG
                                                                 : EINVAL);
  }
}

void write_all(int fd, std::string_view bytes) {
  if (const int error = kestrane::write_all(fd, bytes)) throw_os(error);
}

}  // namespace

StoredText read_bytes(const std::filesystem::path& path) {
  struct stat info {};
  // A stat failure yields the default StoredText, whose state is missing.
  if (::stat(path.c_str(), &info) != 0) return {};
  StoredText out{StoredText::State::unreadable, {}, 0, {}};
  if (const auto failure = read_whole_file(path.native(), out.text)) {
    return {StoredText::State::unreadable, {}, failure->error_number, failure->text};
  }
  out.state = StoredText::State::text;
  return out;
}

StoredText read_text(const std::filesystem::path& path) {
  StoredText out = read_bytes(path);
  // Invalid UTF-8 is reported with error number 0 and an empty message, which is how it differs
  // from a system failure.
  if (out.state == StoredText::State::text && !utf8::is_valid(out.text))
    return {StoredText::State::unreadable, {}, 0, {}};
  return out;
}

void append(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  UniqueFd out(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!out) throw_os(errno);
  struct stat info {};
  if (::fstat(out.get(), &info) != 0) throw_os(errno);
  if (!S_ISREG(info.st_mode)) throw_os(EINVAL);
  write_all(out.get(), bytes);
}

void remove_if_present(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

void write(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  atomic_write_file(path, bytes, mode);
}

void copy_in(const std::filesystem::path& source, const std::filesystem::path& target, std::uint64_t limit) {
  std::string content;
  read_or_throw(source, content, limit);
  atomic_write_file(target, content, std::nullopt);
}

void create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::vector<std::filesystem::path> missing;
  // Walks up until an existing ancestor: for "a/b/c" with only "a" present, missing holds "a/b/c"
  // then "a/b", created in reverse order.
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::stat(p.c_str(), &info) == 0) {
      // A file where a folder belongs is no folder made.
      if (!S_ISDIR(info.st_mode)) throw_os(ENOTDIR);
      break;
    }
    missing.push_back(p);
    // A root's parent is itself, so the walk stops there.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is tolerated when another process made the folder in between.
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) throw_os(errno);
  }
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
  create_folders(folder);
  folder_.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) return;
  while (::flock(folder_.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Any failure other than EINTR drops the descriptor, so nothing is held.
    folder_.reset();
    return;
  }
}

std::filesystem::path set_aside(const std::filesystem::path& path, std::int64_t now_seconds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string content;
  read_or_throw(path, content);
  const std::string base = path.string() + ".bad-" + std::to_string(now_seconds);
  for (int attempt = 1;; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // O_EXCL never overwrites an earlier copy: when "x.bad-100" exists, "x.bad-100-2" is tried
    // next.
    UniqueFd out(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST) continue;
      throw_os(errno);
    }
    write_all(out.get(), content);
    // release() hands the descriptor to close so its result can be checked without UniqueFd
    // closing it again.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) throw_os(errno);
    return name;
  }
}

}  // namespace kestrane::stored_file
