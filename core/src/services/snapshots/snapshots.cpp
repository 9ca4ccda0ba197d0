#include "services/snapshots/snapshots.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <set>
#include <cerrno>
#include <system_error>
#include <utility>

#include "lib/dispatch/app_error.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/app_errors.hpp"
#include "services/files/atomic_write.hpp"
#include "services/files/project_files.hpp"
#include "services/files/stored_file.hpp"
#include "util/blake3_digest.hpp"
#include "util/file_primitives.hpp"
#include "util/file_types.hpp"
#include "util/project_own_files.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::snapshots {
namespace {

namespace fs = std::filesystem;

// How many seconds after a taken one a new snapshot looks for a free id.
constexpr int kIdAttempts = 100'000;

[[noreturn]] void throw_io(const std::error_code& error) { throw AppError::io(error); }

// The snapshot store, and the data root when it is missing, hold copies of
// manuscripts: the folders made in them are the writer's alone.
void create_store_folders(const fs::path& folder) {
  as_app_errors([&] { stored_file::create_folders(folder); });
}

void require_project(std::string_view project_dir) {
  if (project_dir.empty()) throw AppError::invalid_input("the project folder must not be empty");
}

// Makes "snap-<t>" exclusively, from `seconds` on; returns the seconds used.
std::uint64_t make_snapshot_folder(const fs::path& root, std::uint64_t seconds) {
  for (int attempt = 0; attempt < kIdAttempts; ++attempt, ++seconds) {
    const fs::path folder = root / ("snap-" + std::to_string(seconds));
    if (::mkdir(folder.c_str(), 0755) == 0) return seconds;
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
  throw AppError::other("no free snapshot id after snap-" + std::to_string(seconds));
}

// metadata.json as stored: the five fields of SnapshotMeta, without the
// listing's own "damaged" (so its array form reads as ever).
struct StoredMeta {
  std::string id;
  std::string name;
  std::uint64_t timestamp = 0;
  std::size_t file_count = 0;
  std::uint64_t total_bytes = 0;
};

constexpr auto wire_shape(wire::type<StoredMeta>) {
  return wire::record<StoredMeta>(
      "SnapshotMeta", "kestrane_lib::services::snapshots", wire::field("id", &StoredMeta::id),
      wire::field("name", &StoredMeta::name), wire::field("timestamp", &StoredMeta::timestamp),
      wire::field("file_count", &StoredMeta::file_count), wire::field("total_bytes", &StoredMeta::total_bytes));
}

// The entry of a snapshot folder whose record does not read: its id and
// time from the folder's name "snap-<seconds>"; another name is no snapshot.
std::optional<SnapshotMeta> damaged_snapshot(const std::string& folder) {
  constexpr std::string_view prefix = "snap-";
  if (!folder.starts_with(prefix) || folder.size() == prefix.size()) return std::nullopt;
  std::uint64_t seconds = 0;
  const char* digits = folder.data() + prefix.size();
  const auto [end, error] = std::from_chars(digits, folder.data() + folder.size(), seconds);
  if (end != folder.data() + folder.size() || error != std::errc()) return std::nullopt;
  SnapshotMeta meta{folder, "", seconds, 0, 0, true};
  return meta;
}

bool valid_snapshot_id(std::string_view id) {
  constexpr std::string_view prefix = "snap-";
  return id.starts_with(prefix) && std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

void report(const Progress& progress, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(done, total);
}

}  // namespace

fs::path snapshots_root(const fs::path& data_root, std::string_view project_dir) {
  return data_root / "snapshots" / to_hex(blake3_digest(project_dir));
}

void validate_snapshot_id(std::string_view id) {
  if (!valid_snapshot_id(id)) throw AppError::invalid_input("Invalid snapshot ID: " + std::string(id));
}

bool snapshot_file(const fs::path& relative) { return project_own_files::is_carried_file(relative.native()); }

namespace {

// Puts the project's file `relative` into the snapshot as the entry `name` of
// the folder open as `folder` without copying its bytes (a hard link), and
// tells its size; false when it cannot, and the file is then copied.
using LinkIntoSnapshot =
    std::function<bool(const std::string& relative, int folder, const std::string& name, std::uint64_t& size)>;

SnapshotMeta take_snapshot(const fs::path& data_root, std::string_view project_dir, const std::string& name,
                           std::int64_t now_seconds, const Progress& progress, const LinkIntoSnapshot& link) {
  if (now_seconds < 0) throw AppError::other("second time provided was later than self");
  require_project(project_dir);
  const project_files::ProjectFiles project{std::string(project_dir)};
  const fs::path root = snapshots_root(data_root, project_dir);
  create_store_folders(root);
  const std::uint64_t seconds = make_snapshot_folder(root, static_cast<std::uint64_t>(now_seconds));
  SnapshotMeta meta{"snap-" + std::to_string(seconds), name, seconds, 0, 0, std::nullopt};
  const fs::path folder = root / meta.id;
  const FilePrimitives primitives;
  // A snapshot not taken whole leaves nothing behind to be listed as damaged.
  struct Unfinished {
    const FilePrimitives& primitives;
    fs::path folder;
    bool done = false;
    ~Unfinished() {
      std::error_code ignored;
      if (!done) primitives.remove_all(folder, ignored);
    }
  } unfinished{primitives, folder};
  const fs::path files = folder / "files";
  create_store_folders(files);

  // A project that holds the data root (portable mode) must not copy its
  // own snapshots into the new one.
  struct stat store {};
  const bool have_store = ::stat((data_root / "snapshots").c_str(), &store) == 0;
  const auto found = project.files([&](std::string_view relative) {
    // Nothing below a hidden folder is taken, save the program's pictures.
    if (!project_own_files::is_carried_folder(relative)) return false;
    struct stat info {};
    return !(have_store && ::stat(project.path_of(relative).c_str(), &info) == 0 && info.st_dev == store.st_dev &&
             info.st_ino == store.st_ino);
  });
  std::vector<std::string> taken;
  for (const project_files::WalkedEntry& file : found) {
    if (snapshot_file(file.relative)) taken.push_back(file.relative);
  }
  report(progress, 0, taken.size());
  // Copied in batches of bounded size, each with one sync for all its files
  // (atomic_write_batch); the record is written after every file is in place.
  constexpr std::size_t kBatchFiles = 4096;
  constexpr std::size_t kBatchBytes = std::size_t{64} << 20;
  // One folder is held open for each folder of the batch: a batch holds at
  // most a quarter of the descriptors the process may have, so a project of
  // more folders than that is copied in several.
  rlimit descriptors{};
  const std::size_t batch_folders =
      ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
          ? std::max<std::size_t>(static_cast<std::size_t>(descriptors.rlim_cur) / 4, 16)
          : 1024;
  std::vector<std::string> contents;
  std::vector<BatchFile> batch;
  std::vector<std::pair<fs::path, UniqueFd>> folders;  // of this batch
  std::size_t held = 0;
  std::size_t linked = 0;
  const auto flush = [&] {
    atomic_write_batch(primitives, batch,
                       [&](std::size_t done) { report(progress, meta.file_count + done, taken.size()); });
    meta.file_count += batch.size();
    contents.clear();
    batch.clear();
    folders.clear();
    held = 0;
  };
  contents.reserve(kBatchFiles);
  for (const std::string& relative : taken) {
    const fs::path destination = files / relative;
    if (folders.empty() || folders.back().first != destination.parent_path()) {
      if (folders.size() == batch_folders) flush();
      create_store_folders(destination.parent_path());
      UniqueFd opened(primitives.open(destination.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!opened) throw AppError::io_errno(errno);
      folders.emplace_back(destination.parent_path(), std::move(opened));
    }
    if (std::uint64_t size = 0;
        link && link(relative, folders.back().second.get(), destination.filename().native(), size)) {
      ++linked;
      meta.total_bytes += size;
      continue;
    }
    contents.push_back(project.read(relative).bytes);
    meta.total_bytes += contents.back().size();
    held += contents.back().size();
    batch.push_back({folders.back().second.get(),
                     destination.filename().native(),
                     destination.native(),
                     contents.back(),
                     std::nullopt,
                     false,
                     {},
                     {}});
    if (batch.size() == kBatchFiles || held >= kBatchBytes) flush();
  }
  if (!batch.empty()) flush();
  if (linked > 0) {
    // The links reach the disk before the record that names them, and so
    // before anything a caller does next.
    UniqueFd kept(primitives.open(files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!kept || ::syncfs(kept.get()) != 0) throw AppError::io_errno(errno);
    meta.file_count += linked;
  }
  atomic_write_io(primitives, folder / "metadata.json", wire::write_pretty(wire::encode(meta)));
  unfinished.done = true;
  return meta;
}

}  // namespace

SnapshotMeta create_snapshot(const fs::path& data_root, std::string_view project_dir, const std::string& name,
                             std::int64_t now_seconds, const Progress& progress) {
  return take_snapshot(data_root, project_dir, name, now_seconds, progress, {});
}

std::vector<SnapshotMeta> list_snapshots(const fs::path& data_root, std::string_view project_dir) {
  const fs::path root = snapshots_root(data_root, project_dir);
  std::vector<SnapshotMeta> listed;
  std::error_code error;
  if (!fs::exists(root, error)) return listed;
  const FilePrimitives primitives;
  fs::directory_iterator entries(root, error);
  if (error) throw_io(error);
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) throw_io(error);
    // A snapshot is the folder its id names: any other entry is none, and
    // the id listed is the folder's own name, never what a record claims.
    const std::string folder = entries->path().filename().string();
    if (!valid_snapshot_id(folder)) continue;
    const fs::path metadata = entries->path() / "metadata.json";
    struct stat info {};
    if (::lstat(metadata.c_str(), &info) != 0) continue;
    // Only a regular file is read: a link to a device or a pipe is damage,
    // never something to wait on.
    std::string text;
    std::optional<SnapshotMeta> meta;
    if (!primitives.read_whole_file(metadata.string(), text) && utf8::is_valid(text)) {
      try {
        StoredMeta stored = wire::from_text<StoredMeta>(text);
        meta = SnapshotMeta{std::move(stored.id), std::move(stored.name), stored.timestamp,
                            stored.file_count,    stored.total_bytes,     std::nullopt};
      } catch (const wire::Error&) {
        meta.reset();
      }
    }
    // A record that claims another snapshot's id is not to be trusted.
    if (meta && meta->id != folder) meta.reset();
    // A damaged record hides neither the other snapshots nor its own: it is
    // listed as damaged under its folder's id, so it can be restored or
    // deleted.
    if (!meta) meta = damaged_snapshot(folder);
    if (meta) listed.push_back(std::move(*meta));
  }
  if (error) throw_io(error);
  std::stable_sort(listed.begin(), listed.end(),
                   [](const SnapshotMeta& a, const SnapshotMeta& b) { return a.timestamp > b.timestamp; });
  return listed;
}

RestoreResult restore_snapshot(const fs::path& data_root, std::string_view project_dir, std::string_view snapshot_id,
                               std::int64_t now_seconds, const Progress& progress) {
  validate_snapshot_id(snapshot_id);
  require_project(project_dir);
  const fs::path files = snapshots_root(data_root, project_dir) / snapshot_id / "files";
  std::error_code error;
  if (!fs::is_directory(files, error)) throw AppError::other("Snapshot not found: " + std::string(snapshot_id));
  // A project folder removed since is made again.
  if (!fs::exists(fs::path(project_dir), error)) {
    fs::create_directories(fs::path(project_dir), error);
    if (error) throw_io(error);
  }
  const project_files::ProjectFiles snapshot(files.string());
  const project_files::ProjectFiles project{std::string(project_dir)};

  // What would change, found before anything is written: a path that leads
  // out of the project (a folder that became a link to another place) fails
  // the restore here, with nothing written.
  struct Change {
    std::string relative;
    std::string bytes;
    std::string version;  // of the project's file when it was compared
  };
  std::vector<Change> changes;
  std::set<std::string> replaced;
  std::set<std::string> unchanged;
  const auto found = snapshot.files();
  for (const project_files::WalkedEntry& file : found) {
    std::string bytes = snapshot.read(file.relative).bytes;
    // A file that already holds the snapshot's bytes is left alone: no
    // needless write, and the watcher has nothing to report for it.
    std::string version = project.version(file.relative);
    if (version == project_files::version_of(bytes)) {
      unchanged.insert(file.relative);
      continue;
    }
    replaced.insert(file.relative);
    changes.push_back({file.relative, std::move(bytes), std::move(version)});
  }

  RestoreResult result;
  if (changes.empty()) {
    report(progress, found.size(), found.size());
    return result;
  }
  // The files as they are now go into a snapshot of their own first, so the
  // restore can itself be undone from the panel. Their bytes are not copied
  // where the snapshot store shares the project's file system: a file about
  // to be replaced is linked as it is (the restore then puts a new file in
  // its place, and the snapshot alone keeps the old one), and a file that
  // already holds this snapshot's bytes is linked from this snapshot, whose
  // files never change. Any other file is copied, as are those whose link
  // fails (another file system).
  const FilePrimitives primitives;
  const LinkIntoSnapshot link = [&](const std::string& relative, int folder, const std::string& name,
                                    std::uint64_t& size) {
    if (replaced.contains(relative)) {
      try {
        const project_files::OpenFile opened = project.open(relative, kWholeFileLimit);
        const std::string through = "/proc/self/fd/" + std::to_string(opened.file.get());
        if (primitives.linkat(AT_FDCWD, through.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
        size = opened.size;
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }
    if (!unchanged.contains(relative)) return false;
    const fs::path source = files / relative;
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (primitives.linkat(AT_FDCWD, source.c_str(), folder, name.c_str(), 0) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
  };
  result.before_restore =
      take_snapshot(data_root, project_dir, std::string(kBeforeRestoreName), now_seconds, {}, link).id;

  report(progress, 0, changes.size());
  // Written together: every file's new bytes reach the disk before any
  // takes its place, so a restore cut short by a crash leaves each file
  // whole, as it was or as the snapshot has it, without a wait for the disk
  // per file.
  try {
    // A file gone since it was compared (its folder renamed in another
    // window) stops the restore before a folder is made again for it.
    for (const Change& change : changes) {
      if (change.version != project_files::kAbsent && !project.is_file_told(change.relative))
        throw project_files::WriteConflict(project.path_of(change.relative));
    }
    std::vector<project_files::BatchWrite> batch;
    batch.reserve(changes.size());
    for (const Change& change : changes) {
      const std::size_t slash = change.relative.rfind('/');
      if (slash != std::string::npos) project.make_folders(change.relative.substr(0, slash));
      // A file saved since it was compared (by another window, or another
      // program) is never replaced unseen: the restore fails with a conflict.
      batch.push_back({change.relative, change.bytes, false, std::nullopt, change.version});
    }
    project.write_batch(batch, [&](std::size_t done) {
      // The last step is the renames: the count ends when they are done.
      if (done < changes.size()) report(progress, done, changes.size());
    });
  } catch (const std::exception&) {
    // Nothing replaced (a conflict, or a folder that could not be made): the
    // snapshot of the files it would have replaced goes, as it holds links to
    // files still in the project, which another program may yet change in
    // place.
    const bool none_replaced = std::none_of(changes.begin(), changes.end(), [&](const Change& change) {
      try {
        // Nothing there (its folder gone, or a file in the folder's place): not replaced.
        if (!project.is_file_told(change.relative)) return false;
        return project.version(change.relative) == project_files::version_of(change.bytes);
      } catch (const std::exception&) {
        return true;  // not told: the snapshot stays, and the conflict is what the writer reads
      }
    });
    if (none_replaced) {
      std::error_code ignored;
      primitives.remove_all(snapshots_root(data_root, project_dir) / *result.before_restore, ignored);
    }
    throw;
  }
  for (const Change& change : changes) result.changed.push_back(project.path_of(change.relative));
  report(progress, changes.size(), changes.size());
  return result;
}

void delete_snapshot(const fs::path& data_root, std::string_view project_dir, std::string_view snapshot_id) {
  validate_snapshot_id(snapshot_id);
  const fs::path folder = snapshots_root(data_root, project_dir) / snapshot_id;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) return;
  const FilePrimitives primitives;
  primitives.remove_all(folder, error);
  if (error) throw_io(error);
}

}  // namespace kestrane::snapshots
