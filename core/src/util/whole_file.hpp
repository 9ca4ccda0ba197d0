#pragma once

// Reading a file the program keeps or shows (manuscripts, boards, draft notes,
// settings, recent projects, project configuration) whole. Only regular files
// are read: a name that leads to a device, a named pipe or a socket, through
// any number of links, is refused before a byte is read, and opening never
// waits for a pipe's writer. A read is bounded, so a file that keeps growing
// cannot grow the program with it.

#include <cstdint>
#include <optional>
#include <string>

#include "util/unique_fd.hpp"
#include "util/file_primitive_mark.hpp"

namespace kestrane {

/// The most a whole-file read takes: far beyond any manuscript or stored
/// file, well below what would exhaust the program's memory.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{512} << 20;

/// Why a file was not opened or read.
struct FileReadFailure {
  enum class Kind {
    system,       // the operating system refused: `error_number` says why
    not_regular,  // a device, named pipe or socket
    too_large,    // more than the read's limit
  };
  Kind kind = Kind::system;
  int error_number = 0;  // errno for `system` (EISDIR for a folder); 0 otherwise
  /// What the writer reads: the system's error text ("No such file or
  /// directory (os error 2)"), or a sentence naming the file for the others.
  std::string text;
};

/// The failure of a read of `path` that would take more than `limit` bytes,
/// for readers that take a file in pieces.
FileReadFailure too_large_failure(const std::string& path, std::uint64_t limit);

/// A regular file opened for reading (blocking reads), with its size when opened.
struct RegularFile {
  UniqueFd file;
  std::uint64_t size = 0;
  std::optional<FileReadFailure> failure;  // set when `file` is not open
};

/// Opens `path` for reading, following links, when it leads to a regular
/// file. The open itself never blocks; a folder fails as the system reports
/// reading one (EISDIR).
KESTRANE_FILE_PRIMITIVE RegularFile open_regular_file(const std::string& path);

/// Reads the whole regular file at `path` into `bytes` (replaced, its
/// capacity reused), taking at most `limit` bytes: a file larger than that,
/// or one that grows past it while being read, fails as too large. Returns
/// the failure, or nothing when `bytes` holds the file.
KESTRANE_FILE_PRIMITIVE std::optional<FileReadFailure> read_whole_file(const std::string& path, std::string& bytes,
                                                                       std::uint64_t limit = kWholeFileLimit);

/// The same read from `file`, already open on a regular file of `size`
/// bytes; `path` names it in the failure's text.
KESTRANE_FILE_PRIMITIVE std::optional<FileReadFailure> read_whole_descriptor(int file, std::uint64_t size,
                                                                             const std::string& path,
                                                                             std::string& bytes,
                                                                             std::uint64_t limit = kWholeFileLimit);

/// Reads at most the first `count` bytes of the regular file at `path` into
/// `bytes` (replaced): fewer when the file is shorter. Returns the failure, or
/// nothing when `bytes` holds the file's start.
KESTRANE_FILE_PRIMITIVE std::optional<FileReadFailure> read_file_start(const std::string& path, std::string& bytes,
                                                                       std::size_t count);

/// The same read from `file`, already open on a regular file.
KESTRANE_FILE_PRIMITIVE std::optional<FileReadFailure> read_descriptor_start(int file, std::string& bytes,
                                                                             std::size_t count);

}  // namespace kestrane
