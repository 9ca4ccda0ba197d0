/*
 * Defines the members of FilePrimitives, each forwarding its arguments unchanged to the system
 * call, std::filesystem function or program primitive of the same name and returning its answer.
 * System calls leave errno as they set it, and the std::filesystem forms without an error_code
 * throw as those functions do. The class adds no checks of its own. Its guard is the consteval
 * constructor in the header, so these members are reached only through an object made in a listed
 * function.
 */
#include "util/file_primitives.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace kestrane {

// mode is read only when flags create a file (O_CREAT or O_TMPFILE); otherwise the default 0
// passes through unused.
int FilePrimitives::open(const char* path, int flags, mode_t mode) const { return ::open(path, flags, mode); }

// folder is an open folder's descriptor or AT_FDCWD; a relative path resolves against it, and an
// absolute one ignores it.
int FilePrimitives::openat(int folder, const char* path, int flags, mode_t mode) const {
  return ::openat(folder, path, flags, mode);
}

int FilePrimitives::unlink(const char* path) const { return ::unlink(path); }

// flags is 0 to remove a file, or AT_REMOVEDIR to remove an empty folder, as unlinkat(2) takes
// them.
int FilePrimitives::unlinkat(int folder, const char* path, int flags) const { return ::unlinkat(folder, path, flags); }

int FilePrimitives::rmdir(const char* path) const { return ::rmdir(path); }

int FilePrimitives::rename(const char* from, const char* to) const { return ::rename(from, to); }

int FilePrimitives::symlink(const char* target, const char* link) const { return ::symlink(target, link); }

int FilePrimitives::symlinkat(const char* target, int folder, const char* link) const {
  return ::symlinkat(target, folder, link);
}

int FilePrimitives::linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) const {
  return ::linkat(from_folder, from, to_folder, to, flags);
}

// pattern must end in six X characters, which are overwritten in place with the created name; the
// returned descriptor is open for reading and writing.
int FilePrimitives::mkstemp(char* pattern) const { return ::mkstemp(pattern); }

// suffix_length counts the characters after the Xs that stay as they are, e.g. 3 for
// "noteXXXXXX.md".
int FilePrimitives::mkstemps(char* pattern, int suffix_length) const { return ::mkstemps(pattern, suffix_length); }

// Returns the number of entries removed, 0 when path did not exist; throws filesystem_error on
// failure.
std::uintmax_t FilePrimitives::remove_all(const std::filesystem::path& path) const {
  return std::filesystem::remove_all(path);
}

// On failure, sets error and returns static_cast<std::uintmax_t>(-1).
std::uintmax_t FilePrimitives::remove_all(const std::filesystem::path& path, std::error_code& error) const {
  return std::filesystem::remove_all(path, error);
}

// A false result with error clear means copy_options such as skip_existing left an existing target
// in place.
bool FilePrimitives::copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::filesystem::copy_options options, std::error_code& error) const {
  return std::filesystem::copy_file(from, to, options, error);
}

void FilePrimitives::rename(const std::filesystem::path& from, const std::filesystem::path& to) const {
  std::filesystem::rename(from, to);
}

void FilePrimitives::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                            std::error_code& error) const {
  std::filesystem::rename(from, to, error);
}

// Qualified names send the call to the free function; an unqualified one would find this member of
// the same name.
RegularFile FilePrimitives::open_regular_file(const std::string& path) const {
  return kestrane::open_regular_file(path);
}

std::optional<FileReadFailure> FilePrimitives::read_whole_file(const std::string& path, std::string& bytes,
                                                               std::uint64_t limit) const {
  return kestrane::read_whole_file(path, bytes, limit);
}

std::optional<FileReadFailure> FilePrimitives::read_whole_descriptor(int file, std::uint64_t size,
                                                                     const std::string& path, std::string& bytes,
                                                                     std::uint64_t limit) const {
  return kestrane::read_whole_descriptor(file, size, path, bytes, limit);
}

ConfinedFile FilePrimitives::open_below(std::string_view folder, std::string_view relative, Confinement how) const {
  return kestrane::open_below(folder, relative, how);
}

ConfinedFile FilePrimitives::open_exact(std::string_view path, Confinement how) const {
  return kestrane::open_exact(path, how);
}

UniqueFd FilePrimitives::open_unlinked_below(int folder, std::string_view relative, int flags, Confinement how) const {
  return kestrane::open_unlinked_below(folder, relative, flags, how);
}

}  // namespace kestrane
