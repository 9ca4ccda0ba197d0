/*
 * Builds the local side of a sync run: a map from each carried relative path to its whole-second
 * modification time and a version string made of nanosecond time and size. The walk comes from
 * ProjectFiles with the carried-folder filter, each entry is then filtered by name, and
 * local_file_at stats what is left.
 */
#include "services/sync_local_files.hpp"

#include <sys/stat.h>

#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "util/file_types.hpp"
#include "util/project_own_files.hpp"
#include "util/utf8.hpp"

namespace kestrane::sync {

bool is_syncable_file(std::string_view path) { return file_types::is_writer_file(path); }

// stat follows links, so the version describes the file a name reaches, and anything that is not a
// regular file yields nothing. For example, a file of 42 bytes changed 1.5 s after the epoch gives
// seconds 1 and version "1500000000:42".
std::optional<LocalFile> local_file_at(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  LocalFile file;
  file.seconds = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  const long long nanos = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
  file.version = std::to_string(nanos) + ":" + std::to_string(info.st_size);
  return file;
}

std::map<std::string, LocalFile> scan_local_files(const project_files::ProjectFiles& project) {
  std::map<std::string, LocalFile> files;
  // Hidden folders are not entered (save the program's pictures folder),
  // links to folders never, and nothing that leads out of the project is seen.
  for (const project_files::WalkedEntry& entry : project.files(project_own_files::is_carried_folder)) {
    if (!utf8::is_valid(entry.relative) || !project_own_files::is_carried_file(entry.relative)) continue;
    if (auto file = local_file_at(project.path_of(entry.relative))) files[entry.relative] = std::move(*file);
  }
  return files;
}

// A project folder that ProjectFiles refuses with an AppError scans as holding no files at all.
std::map<std::string, LocalFile> scan_local_files(const std::filesystem::path& project) {
  try {
    return scan_local_files(project_files::ProjectFiles(project.string()));
  } catch (const AppError&) {
    return {};
  }
}

}  // namespace kestrane::sync
