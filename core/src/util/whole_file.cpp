#include "util/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "util/file_kind.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace kestrane {
namespace {

FileReadFailure system_failure(int error_number) {
  return {FileReadFailure::Kind::system, error_number, os_error_text(error_number)};
}

FileReadFailure not_regular(const std::string& path, mode_t mode) {
  return {FileReadFailure::Kind::not_regular, 0, not_regular_text(path, mode)};
}

// Makes `bytes` `length` long, its first `kept` bytes kept, and has `write`
// put the rest in place: write(buffer, length) returns how many bytes of the
// buffer hold the text, which `bytes` keeps. Where the library can, the room
// is never filled before `write` has it (a chapter of megabytes would pay
// for zeros read over at once).
template <typename Write>
void overwrite_from(std::string& bytes, std::size_t kept, std::size_t length, Write&& write) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  bytes.resize(kept);
  bytes.resize_and_overwrite(length, std::forward<Write>(write));
#else
  (void)kept;
  bytes.resize(length);
  bytes.resize(write(bytes.data(), length));
#endif
}

}  // namespace

std::string not_regular_text(const std::string& path, mode_t mode) {
  std::string_view kind = "special file";
  if (S_ISFIFO(mode)) kind = "named pipe";
  if (S_ISCHR(mode)) kind = "character device";
  if (S_ISBLK(mode)) kind = "block device";
  if (S_ISSOCK(mode)) kind = "socket";
  return "Not a regular file (" + std::string(kind) + "): " + utf8::lossy(path);
}

FileReadFailure too_large_failure(const std::string& path, std::uint64_t limit) {
  constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
  const std::string bound =
      limit % mebibyte == 0 && limit > 0 ? std::to_string(limit / mebibyte) + " MiB" : std::to_string(limit) + " bytes";
  return {FileReadFailure::Kind::too_large, 0, "File too large (over " + bound + "): " + utf8::lossy(path)};
}

RegularFile open_regular_file(const std::string& path) {
  // Not blocking: a named pipe without a writer would hold the open for ever.
  // No controlling terminal taken from a terminal device either.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) {
    // A socket, or a device without a driver, cannot be opened at all: say
    // what it is rather than the system's bare "no such device".
    const int error_number = errno;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
      return {{}, 0, not_regular(path, info.st_mode)};
    return {{}, 0, system_failure(error_number)};
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return {{}, 0, system_failure(errno)};
  // A folder fails as reading one does, as callers have always reported it.
  if (S_ISDIR(info.st_mode)) return {{}, 0, system_failure(EISDIR)};
  if (!S_ISREG(info.st_mode)) return {{}, 0, not_regular(path, info.st_mode)};
  // O_NONBLOCK stays: it changes nothing for a regular file's reads (open(2)),
  // and clearing it would cost two more calls for every file a search reads.
  return {std::move(file), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)), std::nullopt};
}

std::optional<FileReadFailure> read_whole_file(const std::string& path, std::string& bytes, std::uint64_t limit) {
  RegularFile opened = open_regular_file(path);
  if (opened.failure) {
    bytes.clear();
    return opened.failure;
  }
  return read_whole_descriptor(opened.file.get(), opened.size, path, bytes, limit);
}

std::optional<FileReadFailure> read_whole_descriptor(int file, std::uint64_t size, const std::string& path,
                                                     std::string& bytes, std::uint64_t limit) {
  if (size > limit) {
    bytes.clear();
    return too_large_failure(path, limit);
  }

  // One byte more than the size, to see the end in the same read; a file that
  // grew meanwhile is read on, up to one byte past the limit. The buffer is
  // read into where it stands, never filled first (a buffer kept from file to
  // file keeps its room).
  const std::size_t most = limit >= SIZE_MAX - 1 ? SIZE_MAX : static_cast<std::size_t>(limit) + 1;
  std::size_t room = static_cast<std::size_t>(size) + 1;
  std::size_t filled = 0;
  bool ended = false;
  int error_number = 0;
  const auto read_on = [&](char* buffer, std::size_t length) {
    while (filled < length) {
      const ssize_t got = ::read(file, buffer + filled, length - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_number = got < 0 ? errno : 0;
        ended = true;
        break;
      }
      filled += static_cast<std::size_t>(got);
      // The size the file had, read in a short read: its end, without one more
      // call to hear it (a file that grows meanwhile is read as it was).
      if (filled == size && filled < length) {
        ended = true;
        break;
      }
    }
    return filled;
  };
  for (;;) {
    overwrite_from(bytes, filled, room, read_on);
    if (error_number != 0) {
      bytes.clear();
      return system_failure(error_number);
    }
    if (ended) return std::nullopt;
    if (filled >= most) {
      bytes.clear();
      return too_large_failure(path, limit);
    }
    room = std::min(most, std::max<std::size_t>(room * 2, 64 * 1024));
  }
}

std::optional<FileReadFailure> read_file_start(const std::string& path, std::string& bytes, std::size_t count) {
  bytes.clear();
  RegularFile opened = open_regular_file(path);
  if (opened.failure) return opened.failure;
  return read_descriptor_start(opened.file.get(), bytes, count);
}

std::optional<FileReadFailure> read_descriptor_start(int file, std::string& bytes, std::size_t count) {
  bytes.resize(count);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::read(file, bytes.data() + filled, count - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error_number = errno;
      bytes.clear();
      return system_failure(error_number);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return std::nullopt;
}

}  // namespace kestrane
