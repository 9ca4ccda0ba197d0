/*
 * Builds the project folder's side of a sync as a map from relative path to LocalFile, either from
 * one walk of the project or from a single stat call. A LocalFile's version joins the modification
 * time in nanoseconds with the size, and its stamp holds the status-change time, so identity()
 * changes when either of them does. Links the walk reports are looked at again through stat, which
 * follows them to what they point at.
 */
#include "services/sync/sync_local_files.hpp"

#include <sys/stat.h>

#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "util/file_types.hpp"
#include "util/project_own_files.hpp"
#include "util/utf8.hpp"

namespace kestrane::sync {

bool is_syncable_file(std::string_view path) { return file_types::is_writer_file(path); }

namespace {

// Seconds and nanoseconds folded into one count: tv_sec 2 and tv_nsec 5 give 2000000005.
long long sync_local_nanos(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

LocalFile sync_local_file(const timespec& modified, std::uint64_t size, const timespec& status_changed) {
  LocalFile file;
  // A time before the epoch is clamped to 0, since seconds is unsigned.
  file.seconds = modified.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(modified.tv_sec);
  file.version = std::to_string(sync_local_nanos(modified)) + ":" + std::to_string(size);
  file.stamp = std::to_string(sync_local_nanos(status_changed));
  return file;
}

}  // namespace

std::string identity(const LocalFile& file) { return file.version + "|" + file.stamp; }

std::optional<LocalFile> local_file_at(const std::filesystem::path& path) {
  struct stat info {};
  // A failed stat, a directory or any other non-regular file gives nothing; stat follows links, so
  // a link counts by its target.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return sync_local_file(info.st_mtim, static_cast<std::uint64_t>(info.st_size), info.st_ctim);
}

std::map<std::string, LocalFile> scan_local_files(const project_files::ProjectFiles& project) {
  std::map<std::string, LocalFile> files;
  // Hidden folders are not entered (save the program's pictures folder),
  // links to folders never, and nothing that leads out of the project is seen.
  for (const project_files::WalkedEntry& entry : project.files(project_own_files::is_carried_folder)) {
    if (!utf8::is_valid(entry.relative) || !project_own_files::is_carried_file(entry.relative)) continue;
    if (!entry.is_link) {
      // As the walk saw it: one look at each file.
      files.emplace_hint(files.end(), entry.relative,
                         sync_local_file(entry.modified, entry.size, entry.status_changed));
    } else if (auto file = local_file_at(project.path_of(entry.relative))) {
      files[entry.relative] = std::move(*file);
    }
  }
  return files;
}

std::map<std::string, LocalFile> scan_local_files(const std::filesystem::path& project) {
  try {
    return scan_local_files(project_files::ProjectFiles(project.string()));
  } catch (const AppError&) {
    return {};
  }
}

}  // namespace kestrane::sync
