#include "services/sync/sync_engine.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/http/http_client.hpp"
#include "lib/log/logging.hpp"
#include "services/files/project_files.hpp"
#include "services/sync/sync_collection.hpp"
#include "services/sync/sync_locks.hpp"
#include "services/sync/sync_run.hpp"
#include "services/sync/webdav.hpp"
#include "util/file_primitives.hpp"
#include "util/os_error.hpp"
#include "util/blake3_digest.hpp"
#include "util/random_token.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace kestrane::sync {
namespace {

namespace fs = std::filesystem;

/// One lock per project key: runs of a project wait for each other.
std::shared_ptr<std::mutex> sync_run_lock(const std::string& key) {
  static std::mutex guard;
  static auto* const locks =
      new std::map<std::string, std::shared_ptr<std::mutex>>();  // never destroyed: workers may outlive main
  std::lock_guard hold(guard);
  auto& lock = (*locks)[key];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

std::string sync_project_name(std::string project_dir) {
  while (project_dir.size() > 1 && project_dir.back() == '/') project_dir.pop_back();
  std::string name = fs::path(project_dir).filename().string();
  if (name.empty() || name == "/" || !utf8::is_valid(name)) return "project";
  return name;
}

std::string sync_iso_now(std::time_t now) {
  if (now < 0) now = 0;
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string sync_compact_now(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

/// A digest as the state keeps it: its first 128 bits, enough to tell a
/// text from the one synced, in half the room.
std::string kept_digest(const std::string& digest) { return digest.substr(0, 32); }

/// The longest name of a file the system takes, in bytes.
constexpr std::size_t kSyncNameMax = 255;

/// The name of a copy kept beside `path`: "{stem}{mark}.{ext}", its stem cut
/// short (at a character's start) where the name would pass the system's
/// 255 bytes.
std::string sync_copy_name(const std::string& path, const std::string& mark) {
  constexpr std::size_t kNameMax = kSyncNameMax;
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = path.substr(0, dot);
  const std::string tail = mark + path.substr(dot);
  if (dot - name_start + tail.size() > kNameMax) {
    std::size_t cut = name_start + (kNameMax - tail.size());
    while (cut > name_start && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + tail;
}

/// The chapter a conflict copy was kept for: "notes/ch1.md" for
/// "notes/ch1.conflict-20261213T224748-2.md"; nothing for any other name.
std::optional<std::string> conflict_original(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const auto mark = path.rfind(".conflict-");
  if (mark == std::string_view::npos || mark <= name_start) return std::nullopt;
  std::string_view rest = path.substr(mark + 10);
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (rest.size() < 16 || !digits(rest.substr(0, 8)) || rest[8] != 'T' || !digits(rest.substr(9, 6))) {
    return std::nullopt;
  }
  rest.remove_prefix(15);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos || dot + 1 == rest.size()) return std::nullopt;
  if (dot > 0 && (rest[0] != '-' || !digits(rest.substr(1, dot - 1)))) return std::nullopt;
  return std::string(path.substr(0, mark)) + std::string(rest.substr(dot));
}

/// A download that would leave the project's disk with less free space
/// than the run keeps.
class NoRoom : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// How many bytes of a download come between two looks at the free space.
constexpr std::uint64_t kRoomCheckEvery = 1u << 20;

}  // namespace

Run::Run(const fs::path& data_root, const std::string& project_dir, const SyncConfig& config, const RunOptions& options)
    : data_root_(data_root),
      project_dir_(project_dir),
      files_(project_dir),
      connection_{config.webdav_url, config.username, config.password, options.request_timeout,
                  std::make_shared<http::Session>()},
      collection_name_("kestrane/" + sync_project_name(project_dir)),
      collection_(connection_, collection_name_),
      started_(std::time(nullptr)),
      max_file_bytes_(options.max_file_bytes),
      keep_free_bytes_(options.keep_free_bytes),
      free_space_(options.free_space ? options.free_space
                                     : [this](std::string_view folder) { return files_.free_space(folder); }),
      on_lock_taken_(options.on_lock_taken),
      on_transferred_(options.on_transferred) {}

SyncStatus Run::run() {
  make_collections();
  stored_ = load_sync_state(data_root_, project_dir_);
  apply_sync_progress(data_root_, project_dir_, stored_);
  const std::string remote =
      webdav::without_credentials(webdav::join_remote_url(connection_.base_url, collection_name_));
  if (!stored_.remote.empty() && stored_.remote != remote) {
    // What the state remembers of the server is another server's (the
    // address was changed): none of its versions says anything of this one's
    // files, so a file on both sides is settled by its contents, never taken
    // for one this side left unchanged and the server changed.
    stored_.remote_versions.clear();
  }
  stored_.remote = remote;
  next_.remote = remote;
  next_.device_id = stored_.device_id;
  std::error_code unknown;
  if (fs::exists(journal_path(), unknown)) lock_book().release_left_over();
  try {
    local_ = scan_local_files(files_);
  } catch (const std::exception& error) {
    // A folder the walk could not open: its files would pass for deleted here.
    status_.errors.push_back("Failed to list the project's files: " + std::string(error.what()));
    return std::move(status_);
  }
  if (!list()) return std::move(status_);
  compare_and_transfer();
  save_state();
  return std::move(status_);
}

fs::path Run::journal_path() const { return sync_dir(data_root_, project_dir_) / "held-locks.json"; }

LockBook& Run::lock_book() {
  if (!locks_) {
    if (stored_.device_id.empty()) {
      stored_.device_id = random_token();
      // The transfers made before this first lock stay noted in the journal.
      write_state(stored_, false);
    }
    next_.device_id = stored_.device_id;
    locks_.emplace(connection_, journal_path(), lock_owner(stored_.device_id));
  }
  return *locks_;
}

void Run::make_collections() {
  try {
    webdav::mkcol(connection_, "kestrane");
  } catch (const std::exception& error) {
    log::warn(kSyncLogTarget, "Failed to create kestrane collection: " + std::string(error.what()));
  }
  try {
    webdav::mkcol(connection_, collection_name_);
  } catch (const std::exception& error) {
    log::warn(kSyncLogTarget, "Failed to create project collection: " + std::string(error.what()));
  }
}

bool Run::list() {
  try {
    remote_ = collection_.list_all();
  } catch (const std::exception& error) {
    status_.errors.push_back("Failed to list remote: " + std::string(error.what()));
    return false;
  }
  known_folders_ = remote_.folders;
  for (const auto& [path, file] : remote_.files) ++folder_sizes_[folder_of(path)];
  return true;
}

void Run::compare_and_transfer() {
  for (const auto& [path, file] : local_) {
    const auto remote_it = remote_.files.find(path);
    if (remote_it == remote_.files.end()) {
      queue_upload(path, file, std::nullopt, true);
      continue;
    }
    const RemoteFile& remote_file = remote_it->second;
    const auto stored_remote = stored_.remote_versions.find(path);
    if (stored_remote == stored_.remote_versions.end() && is_placeholder(remote_file)) {
      // A lock's empty file, not another computer's text: sent over.
      queue_upload(path, file, remote_file, false);
      continue;
    }
    if (stored_remote == stored_.remote_versions.end()) {
      // No memory of the server's copy (a first run, or a file made on both
      // sides): equal times prove nothing within a second, so the contents
      // decide.
      resolve_conflict(path, file);
      continue;
    }
    const bool local_changed = changed_locally(path, file);
    const bool remote_changed = !same_version(stored_remote->second, remote_file.version);
    if (local_changed && remote_changed) {
      resolve_conflict(path, file);
    } else if (local_changed) {
      queue_upload(path, file, remote_file, false);
    } else if (remote_changed) {
      download(path, remote_file, identity(file));
    } else {
      record_local(path, file, stored_digest(path));
      next_.remote_versions[path] = remote_file.version;
    }
  }
  send_queued();
  for (const auto& [path, file] : remote_.files) {
    if (local_.count(path)) continue;
    const auto stored_remote = stored_.remote_versions.find(path);
    // A lock's empty file is no chapter: it is neither fetched nor remembered.
    if (stored_remote == stored_.remote_versions.end() && is_placeholder(file)) continue;
    if (stored_remote != stored_.remote_versions.end() && same_version(stored_remote->second, file.version)) {
      // Synced before and deleted or renamed here since; the server's copy
      // is as it was then, so it stays where it is and away from here.
      next_.remote_versions[path] = stored_remote->second;
      continue;
    }
    download(path, file, std::nullopt);
  }
}

bool Run::changed_locally(const std::string& path, const LocalFile& file) const {
  if (auto it = stored_.local_versions.find(path); it != stored_.local_versions.end()) {
    if (it->second != file.version) return true;
    // The same time and size, but its status changed since (a rewrite that
    // put the time back, a link made to it, its mode): its text tells.
    const auto stamp = stored_.local_stamps.find(path);
    if (stamp == stored_.local_stamps.end() || stamp->second == file.stamp) return false;
    // With no digest of the text synced, the version decides, as it did
    // before stamps were kept (a backup's link to every file is no change).
    if (stored_digest(path).empty()) return false;
    return !text_as_synced(path);
  }
  const auto seconds = stored_.file_mod_times.find(path);
  return file.seconds > (seconds == stored_.file_mod_times.end() ? 0 : seconds->second);
}

bool Run::text_as_synced(const std::string& path) const {
  const std::string digest = stored_digest(path);
  return !digest.empty() && kept_digest(version_or_none(path)) == digest;
}

std::string Run::stored_digest(const std::string& path) const {
  const auto it = stored_.local_digests.find(path);
  return it == stored_.local_digests.end() ? std::string() : it->second;
}

bool Run::fetch(const std::string& path, const std::string& target, const std::optional<std::string>& expected,
                RemoteFile& server, std::string* digest) {
  project_files::WriteOptions options;
  if (expected) {
    // The bytes the scan saw, by their digest: a save meanwhile refuses the write.
    const project_files::FileRead seen = files_.read(target);
    const auto now = local_file_at(files_.path_of(target));
    if (!now) return false;
    if (identity(*now) != *expected) {
      // Only its status changed since the scan (a link made to it: a backup,
      // the snapshot a restore takes first) and it still holds the text last
      // synced: nothing of the writer's is replaced, so the download goes on.
      const std::string synced = stored_digest(target);
      const bool status_only = now->version == expected->substr(0, expected->find('|'));
      if (!status_only || synced.empty() || kept_digest(seen.version) != synced) return false;
    }
    options.expected_version = seen.version;
  } else {
    options.expected_version = std::string(project_files::kAbsent);
    options.create_only = true;
  }
  if (const auto slash = target.rfind('/'); slash != std::string::npos) files_.make_folders(target.substr(0, slash));
  const std::string remote = collection_.remote_path(path);
  // The size the server announced must fit before anything comes, and what
  // comes must go on fitting (the file may have grown since the listing).
  const std::uint64_t announced = server.length.value_or(0);
  need_room(target, announced);
  std::uint64_t received = 0;
  std::uint64_t looked_at = 0;
  std::optional<std::string> tag;
  Blake3Hasher hasher;
  try {
    files_.write_streamed(
        target,
        [&](const auto& write) {
          tag = webdav::get(
              connection_, remote,
              [&](std::string_view piece) {
                const std::uint64_t kept = received;
                received += piece.size();
                if (received - looked_at >= kRoomCheckEvery || (kept <= announced && received > announced)) {
                  looked_at = received;
                  need_room(target, std::max(announced, received) - kept);
                }
                hasher.update(piece);
                write(piece);
              },
              max_file_bytes_);
        },
        options);
  } catch (const project_files::WriteConflict&) {
    // Saved here meanwhile, up to the moment the download would have taken its place.
    return false;
  } catch (const AppError& error) {
    // A file made here meanwhile where none was.
    if (std::string_view(error.what()).find("Already exists: ") != std::string_view::npos) return false;
    throw;
  }
  // Another computer's upload between the look and the download: the bytes
  // here are that one's, and so is the version remembered for them.
  if (tag && !server.etag.empty()) {
    const RemoteFile fetched = remote_file(*tag, 0, std::nullopt);
    if (fetched.etag != server.etag) server = fetched;
  }
  if (digest != nullptr) *digest = to_hex(hasher.digest());
  return true;
}

void Run::need_room(const std::string& path, std::uint64_t more) const {
  // Measured where the file goes: a folder of the project may be another
  // file system mounted there.
  const auto slash = path.rfind('/');
  const std::optional<std::uint64_t> free =
      free_space_(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
  if (!free || (*free >= keep_free_bytes_ && *free - keep_free_bytes_ >= more)) return;
  throw NoRoom("Sync stopped: too little free disk space to download " + path + ". Free some space and sync again.");
}

void Run::out_of_room(const std::string& path, const std::exception& error) {
  if (!out_of_room_) status_.errors.emplace_back(error.what());
  out_of_room_ = true;
  keep_stored(path);
}

void Run::download(const std::string& path, RemoteFile file, const std::optional<std::string>& expected) {
  if (out_of_room_) {
    keep_stored(path);
    return;
  }
  std::string digest;
  try {
    if (!fetch(path, path, expected, file, &digest)) {
      // Saved here while the sync ran (up to the moment the download would
      // have taken its place): the local text stays, and the server's is
      // kept beside it as for any conflict.
      if (files_.is_file(path)) {
        if (const auto now = local_file_at(files_.path_of(path))) {
          resolve_conflict(path, *now, false);
          return;
        }
      } else if (taken(path)) {
        // Something that is no file of the project holds the name (a link
        // out of it, a pipe, a folder): neither the server's text nor a copy
        // of it goes there, run after run.
        status_.errors.push_back("Download " + path +
                                 ": something other than a file of the project is at that name here; left as it is");
        keep_stored(path);
        return;
      }
      status_.errors.push_back("Download " + path + ": the local file changed during the sync; kept local");
      keep_stored(path);
      return;
    }
  } catch (const NoRoom& error) {
    out_of_room(path, error);
    return;
  } catch (const std::exception& error) {
    status_.errors.push_back("Download " + path + ": " + error.what());
    keep_stored(path);
    return;
  }
  ++status_.files_downloaded;
  changed(path);
  if (auto now = local_file_at(files_.path_of(path))) record_local(path, *now, digest);
  next_.remote_versions[path] = file.version;
  note_transfer(path);
  // A copy another computer kept of a chapter changed on both sides: the
  // writer hears which text went where.
  if (auto original = conflict_original(path); original && !expected) {
    if (auto chapter = chapter_of_copy(path, *original)) {
      status_.conflicts.push_back(SyncConflict{*chapter, path, false});
    }
  }
}

std::optional<std::string> Run::chapter_of_copy(const std::string& copy, const std::string& named) const {
  if (remote_.files.count(named) || local_.count(named)) return named;
  // A copy whose name was cut to fit (it is as long as a name can be, but
  // for a character that did not fit whole) names the head of its
  // chapter's: the one file of that folder and extension whose name starts so.
  const auto slash = copy.rfind('/');
  if (copy.size() - (slash == std::string::npos ? 0 : slash + 1) + 3 < kSyncNameMax) return std::nullopt;
  const auto dot = named.rfind('.');
  const std::string head = named.substr(0, dot);
  const std::string extension = named.substr(dot);
  std::optional<std::string> found;
  for (const auto& [path, file] : remote_.files) {
    if (path.size() <= named.size() || !path.starts_with(head) || !path.ends_with(extension)) continue;
    if (path.find('/', head.size()) != std::string::npos || conflict_original(path)) continue;
    if (found) return std::nullopt;
    found = path;
  }
  return found;
}

void Run::resolve_conflict(const std::string& path, const LocalFile& file, bool may_take_theirs) {
  if (out_of_room_) {
    // The server's copy would be brought beside it: both wait for the next run.
    keep_stored(path);
    return;
  }
  const std::string stamp = ".conflict-" + sync_compact_now(started_);
  std::string copy = sync_copy_name(path, stamp);
  // A name no file has here or on the server (another computer may have
  // kept a copy of the same second).
  for (int n = 2; taken(copy) || remote_.files.count(copy); ++n) {
    copy = sync_copy_name(path, stamp + "-" + std::to_string(n));
  }
  const std::string remote = collection_.remote_path(path);
  std::optional<RemoteFile> theirs;
  try {
    theirs = server_copy(remote);
    if (theirs && is_placeholder(*theirs) && !stored_.remote_versions.count(path)) {
      // A lock's empty file holds nothing of another computer's: no copy.
      if (send(path, file, theirs, true) == Sent::conflict) defer(path, theirs);
      return;
    }
    if (theirs && may_take_theirs && stored_.remote_versions.count(path) && text_as_synced(path)) {
      // Only the file's time or status changed here, not its text: the
      // server's revision takes its place (unless it is saved meanwhile).
      download(path, *theirs, identity(file));
      return;
    }
    if (theirs && !fetch(path, copy, std::nullopt, *theirs)) {
      throw AppError::other("a file appeared at " + copy + " during the sync");
    }
  } catch (const NoRoom& error) {
    out_of_room(path, error);
    return;
  } catch (const std::exception& error) {
    status_.errors.push_back("Download " + path + ": " + error.what());
    keep_stored(path);
    return;
  }
  if (!theirs) {
    // Gone from the server since the listing: sent again as a new file.
    if (send(path, file, std::nullopt, true) == Sent::conflict) defer(path, std::nullopt);
    return;
  }
  const std::string saved = version_or_none(copy);
  const bool same = !saved.empty() && saved == version_or_none(path);
  if (same || saved == project_files::version_of("")) {
    // Nothing of the server's copy would be lost without a copy of it.
    try {
      files_.remove(copy);
    } catch (const std::exception&) {
      // A copy that cannot be removed stays beside the chapter, as harmless as any other.
    }
    if (same) {
      record_local(path, file, saved);
      next_.remote_versions[path] = theirs->version;
      return;
    }
  } else {
    log::info(kSyncLogTarget, "Conflict for " + path + ": both local and remote modified. Keeping local.");
    changed(copy);
    status_.conflicts.push_back(SyncConflict{path, copy, true});
    if (auto copied = local_file_at(files_.path_of(copy))) send(copy, *copied, std::nullopt, false);
  }
  if (send(path, file, theirs, false) == Sent::conflict) defer(path, theirs);
}

bool Run::taken(const std::string& path) const {
  struct stat info {};
  return ::lstat(files_.path_of(path).c_str(), &info) == 0;
}

std::string Run::version_or_none(const std::string& path) const {
  try {
    return files_.read(path).version;
  } catch (const std::exception&) {
    return {};
  }
}

void Run::defer(const std::string& path, const std::optional<RemoteFile>& seen) {
  status_.errors.push_back("Upload " + path +
                           ": changed on the server again during the sync; it goes at the next sync");
  next_.file_mod_times.erase(path);
  next_.local_versions[path] = "";
  next_.local_stamps.erase(path);
  next_.local_digests.erase(path);
  if (seen) {
    next_.remote_versions[path] = seen->version;
  } else {
    next_.remote_versions.erase(path);
  }
}

void Run::keep_stored(const std::string& path) {
  if (auto it = stored_.file_mod_times.find(path); it != stored_.file_mod_times.end()) {
    next_.file_mod_times[path] = it->second;
  }
  if (auto it = stored_.local_versions.find(path); it != stored_.local_versions.end()) {
    next_.local_versions[path] = it->second;
  }
  if (auto it = stored_.local_stamps.find(path); it != stored_.local_stamps.end()) {
    next_.local_stamps[path] = it->second;
  }
  if (auto it = stored_.local_digests.find(path); it != stored_.local_digests.end()) {
    next_.local_digests[path] = it->second;
  }
  if (auto it = stored_.remote_versions.find(path); it != stored_.remote_versions.end()) {
    next_.remote_versions[path] = it->second;
  }
}

void Run::record_local(const std::string& path, const LocalFile& file, const std::string& digest) {
  next_.file_mod_times[path] = file.seconds;
  next_.local_versions[path] = file.version;
  next_.local_stamps[path] = file.stamp;
  if (digest.empty()) {
    next_.local_digests.erase(path);
  } else {
    next_.local_digests[path] = kept_digest(digest);
  }
}

void Run::note_transfer(const std::string& path) {
  SyncProgress note;
  note.after = stored_.last_sync_iso;
  note.path = path;
  if (auto it = next_.file_mod_times.find(path); it != next_.file_mod_times.end()) note.seconds = it->second;
  if (auto it = next_.local_versions.find(path); it != next_.local_versions.end()) note.local = it->second;
  if (auto it = next_.local_stamps.find(path); it != next_.local_stamps.end()) note.stamp = it->second;
  if (auto it = next_.remote_versions.find(path); it != next_.remote_versions.end()) note.remote = it->second;
  if (auto it = next_.local_digests.find(path); it != next_.local_digests.end()) note.digest = it->second;
  try {
    note_sync_progress(data_root_, project_dir_, note);
  } catch (const std::exception&) {
    // The state written at the run's end says it all the same.
  }
  if (on_transferred_) on_transferred_(path);
}

void Run::changed(const std::string& path) {
  std::string full = project_dir_;
  if (full.empty() || full.back() != '/') full += '/';
  status_.changed.push_back(full + path);
}

void Run::save_state() {
  const std::string finished = sync_iso_now(std::time(nullptr));
  next_.last_sync_iso = finished;
  write_state(next_, true);
  status_.last_sync = finished;
}

void Run::write_state(const SyncState& state, bool ended) {
  try {
    if (ended) {
      save_sync_state(data_root_, project_dir_, state);
    } else {
      save_sync_state_keeping_journal(data_root_, project_dir_, state);
    }
  } catch (const std::exception&) {
    // The next run starts from the older memory; nothing is lost by it.
  }
}

SyncStatus sync_now(const fs::path& data_root, const std::string& project_dir, const RunOptions& options) {
  const SyncConfig config = load_sync_config(data_root, project_dir);
  if (!config.enabled) {
    SyncStatus status;
    status.errors.emplace_back("Sync is not enabled");
    return status;
  }
  const std::string key = sync_dir(data_root, project_dir).filename().string();
  const std::shared_ptr<std::mutex> lock = sync_run_lock(key);
  std::lock_guard one_at_a_time(*lock);
  // Another program on this computer waits as well: a lock this device holds
  // on the server is then never a live run's.
  UniqueFd across_processes;
  try {
    const fs::path folder = make_sync_dir(data_root, project_dir);
    const FilePrimitives files;
    // The folder's own file, never one a link leads to (nor made there), and
    // no pipe or device in its place.
    const fs::path path = folder / "run.lock";
    across_processes.reset(
        files.open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kSyncPrivateFile));
    struct stat info {};
    if (!across_processes) {
      log::warn(kSyncLogTarget, "Failed to take the sync's run lock: " + path.string() + ": " + os_error_text(errno));
    } else if (::fstat(across_processes.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      log::warn(kSyncLogTarget, "Failed to take the sync's run lock: " + path.string() + " is not a regular file");
      across_processes.reset();
    }
    if (across_processes) {
      while (::flock(across_processes.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  } catch (const std::exception& error) {
    log::warn(kSyncLogTarget, "Failed to take the sync's run lock: " + std::string(error.what()));
  }
  return Run(data_root, project_dir, config, options).run();
}

}  // namespace kestrane::sync
