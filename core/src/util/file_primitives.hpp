#pragma once

// The file primitives for the exceptions to the file-owner rule. Outside the
// owners of files the build makes the primitives unusable
// (core/tools/file_rule.hpp); a function that core/README.md lists as an
// exception, with its reason, reaches them through a FilePrimitives made in
// its own body:
//
//   const FilePrimitives files;
//   if (files.rename(staged.c_str(), target.c_str()) != 0) ...
//
// Making one anywhere else does not compile: the compiler compares the file
// and the function it is made in with the list.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/confined_open.hpp"
#include "util/whole_file.hpp"

namespace kestrane {

namespace file_rule {

/// A function of core/README.md's list of exceptions: its source below
/// core/ and its name as the compiler gives it (no class, no namespace).
struct ListedFunction {
  std::string_view file;
  std::string_view function;
};

/// The list, generated from core/README.md by the build.
inline constexpr ListedFunction kListedFunctions[] = {
#include "file_rule/listed_exceptions.inc"
    {},
};

/// Whether `function` of the source `file` (as the compiler names it) is listed.
consteval bool is_listed(std::string_view file, std::string_view function) {
  for (const ListedFunction& listed : kListedFunctions) {
    if (listed.file.empty() || listed.function != function || !file.ends_with(listed.file)) continue;
    if (file.size() == listed.file.size() || file[file.size() - listed.file.size() - 1] == '/') return true;
  }
  return false;
}

/// Never defined: a FilePrimitives made outside a listed function calls it,
/// which the compiler reports in that function.
void file_primitives_outside_a_listed_function();

}  // namespace file_rule

class FilePrimitives {
 public:
  consteval FilePrimitives(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION()) {
    if (!file_rule::is_listed(file, function)) file_rule::file_primitives_outside_a_listed_function();
  }
  FilePrimitives(const FilePrimitives&) = delete;
  FilePrimitives& operator=(const FilePrimitives&) = delete;

  // The system's, with its answers (-1 and errno on failure).
  int open(const char* path, int flags, mode_t mode = 0) const;
  int openat(int folder, const char* path, int flags, mode_t mode = 0) const;
  int unlink(const char* path) const;
  int unlinkat(int folder, const char* path, int flags) const;
  int rmdir(const char* path) const;
  int rename(const char* from, const char* to) const;
  int symlink(const char* target, const char* link) const;
  int symlinkat(const char* target, int folder, const char* link) const;
  int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) const;
  int mkstemp(char* pattern) const;
  int mkstemps(char* pattern, int suffix_length) const;

  // std::filesystem's, reporting through `error` or throwing its filesystem_error.
  std::uintmax_t remove_all(const std::filesystem::path& path) const;
  std::uintmax_t remove_all(const std::filesystem::path& path, std::error_code& error) const;
  bool copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                 std::filesystem::copy_options options, std::error_code& error) const;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) const;

  // The program's own (util/whole_file.hpp, util/confined_open.hpp).
  RegularFile open_regular_file(const std::string& path) const;
  std::optional<FileReadFailure> read_whole_file(const std::string& path, std::string& bytes,
                                                 std::uint64_t limit = kWholeFileLimit) const;
  std::optional<FileReadFailure> read_whole_descriptor(int file, std::uint64_t size, const std::string& path,
                                                       std::string& bytes, std::uint64_t limit = kWholeFileLimit) const;
  ConfinedFile open_below(std::string_view folder, std::string_view relative,
                          Confinement how = Confinement::Kernel) const;
  ConfinedFile open_exact(std::string_view path, Confinement how = Confinement::Kernel) const;
  UniqueFd open_unlinked_below(int folder, std::string_view relative, int flags,
                               Confinement how = Confinement::Kernel) const;
};

}  // namespace kestrane
