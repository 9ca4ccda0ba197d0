/*
 * Small POSIX helpers for files under the data root: reading a whole file as checked UTF-8 text,
 * creating a chain of folders with a given mode, and copying a file aside under a fresh name.
 * read_all and write_all loop until the whole file is read or written, and retry when a call is
 * interrupted (EINTR). Failures are thrown as std::system_error with the errno, except in
 * read_text, which reports them through the state it returns.
 */
#include "services/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace kestrane::stored_file {
namespace {

// The generic category lets callers compare the error with std::errc values.
[[noreturn]] void throw_os(int error_number) { throw std::system_error(error_number, std::generic_category()); }

// Appends to `out` until end of file; on false, errno still holds the read's error and `out` keeps
// what came before it.
bool read_all(int fd, std::string& out) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw_os(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

// A path stat cannot see is missing; a failed open or read is unreadable with its errno; text that
// is not UTF-8 is unreadable with error number 0 and no text.
StoredText read_text(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  StoredText out{StoredText::State::unreadable, {}, 0};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd || !read_all(fd.get(), out.text)) return {StoredText::State::unreadable, {}, errno};
  if (!utf8::is_valid(out.text)) return {StoredText::State::unreadable, {}, 0};
  out.state = StoredText::State::text;
  return out;
}

// Walks up to the nearest existing ancestor, then creates the missing folders from the top down:
// for a/b/c with only a present, it makes a/b, then a/b/c. EEXIST is accepted, for a folder
// created in the meantime.
void create_folders(const std::filesystem::path& folder, mode_t mode) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::stat(p.c_str(), &info) == 0) break;
    missing.push_back(p);
    // A root is its own parent; this stops the walk there.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) throw_os(errno);
  }
}

// Returns an empty path when there is nothing regular to copy. The content is read whole first.
// Then O_EXCL picks the first free name: with now 500, "x.bad-500", then "x.bad-500-2", and so on.
std::filesystem::path set_aside(const std::filesystem::path& path, std::int64_t now_seconds) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string content;
  {
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in || !read_all(in.get(), content)) throw_os(errno);
  }
  const std::string base = path.string() + ".bad-" + std::to_string(now_seconds);
  for (int attempt = 1;; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    UniqueFd out(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST) continue;
      throw_os(errno);
    }
    write_all(out.get(), content);
    // The copy is flushed to disk, and its close is checked, before its name is returned.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) throw_os(errno);
    return name;
  }
}

}  // namespace kestrane::stored_file
