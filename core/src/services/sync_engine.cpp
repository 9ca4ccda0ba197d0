#include "services/sync_engine.hpp"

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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/http/http_client.hpp"
#include "lib/log/logging.hpp"
#include "services/project_files.hpp"
#include "services/sync_collection.hpp"
#include "services/sync_locks.hpp"
#include "services/webdav.hpp"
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

/// One two-way run of a project: list, compare, upload, download, save the
/// state. Uploads are sent only over the server version this side last saw
/// (under the server's lock where it locks, and with If-Match or
/// If-None-Match where it keeps entity tags), so a file another computer
/// changed meanwhile becomes a conflict instead of being overwritten.
class Run {
 public:
  Run(const fs::path& data_root, const std::string& project_dir, const SyncConfig& config, const RunOptions& options)
      : data_root_(data_root),
        project_dir_(project_dir),
        files_(project_dir),
        connection_{config.webdav_url, config.username, config.password, options.request_timeout,
                    std::make_shared<http::Session>()},
        collection_name_("kestrane/" + sync_project_name(project_dir)),
        collection_(connection_, collection_name_),
        started_(std::time(nullptr)),
        max_file_bytes_(options.max_file_bytes),
        on_lock_taken_(options.on_lock_taken) {}

  SyncStatus run() {
    make_collections();
    stored_ = load_sync_state(data_root_, project_dir_);
    next_.device_id = stored_.device_id;
    std::error_code unknown;
    if (fs::exists(journal_path(), unknown)) lock_book().release_left_over();
    local_ = scan_local_files(files_);
    if (!list()) return std::move(status_);
    compare_and_transfer();
    save_state();
    return std::move(status_);
  }

 private:
  fs::path journal_path() const { return sync_dir(data_root_, project_dir_) / "held-locks.json"; }

  /// This device's locks, under the device id they name: made by the first
  /// run that locks, and stored before that lock names it.
  LockBook& lock_book() {
    if (!locks_) {
      if (stored_.device_id.empty()) {
        stored_.device_id = random_token();
        write_state(stored_);
      }
      next_.device_id = stored_.device_id;
      locks_.emplace(connection_, journal_path(), lock_owner(stored_.device_id));
    }
    return *locks_;
  }

  // ------------------------------------------------------------ list

  void make_collections() {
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

  bool list() {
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

  // ------------------------------------------------------------ compare

  void compare_and_transfer() {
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
        download(path, remote_file, file.version);
      } else {
        record_local(path, file);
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

  bool changed_locally(const std::string& path, const LocalFile& file) const {
    if (auto it = stored_.local_versions.find(path); it != stored_.local_versions.end()) {
      return it->second != file.version;
    }
    const auto seconds = stored_.file_mod_times.find(path);
    return file.seconds > (seconds == stored_.file_mod_times.end() ? 0 : seconds->second);
  }

  // ------------------------------------------------------------ upload

  enum class Sent { stored, conflict, failed };

  /// Sends the local file where the server's copy is still `expected` (has
  /// no copy, when nothing is expected); a different server copy is a
  /// conflict and nothing is sent.
  Sent send(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
            bool make_folders) {
    std::string bytes;
    try {
      bytes = files_.read(path).bytes;
    } catch (const std::exception& error) {
      upload_failed(path, error.what());
      return Sent::failed;
    }
    if (make_folders) make_parent_folders(path);
    const std::string remote = collection_.remote_path(path);
    try {
      HeldLock lock(lock_book(), remote);
      if (lock.busy()) {
        upload_failed(path, "another computer is sending this file; it goes at the next sync");
        return Sent::failed;
      }
      if (lock.token() && on_lock_taken_) on_lock_taken_(path);
      return send_locked(path, file, expected, bytes, remote, lock.token(), false);
    } catch (const std::exception& error) {
      upload_failed(path, error.what());
      return Sent::failed;
    }
  }

  /// The body of an upload once the server's lock is held (`token`, where
  /// the server locks). `created`: the lock's reply said nothing stood at
  /// that name, so the server's copy needs no look before the PUT.
  Sent send_locked(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                   const std::string& bytes, const std::string& remote, const std::optional<std::string>& token,
                   bool created, const std::optional<RemoteFile>* known = nullptr,
                   const std::optional<std::string>& lock_root = std::nullopt) {
    std::optional<RemoteFile> now;
    webdav::PutCondition condition;
    condition.lock_token = token;
    condition.lock_root = lock_root;
    // Reads the server's copy under the lock (the first time, as a listing
    // under that lock already named it, when `known`) and names it in the
    // PUT's condition; false when it is not the one expected.
    const auto look = [&] {
      now = known != nullptr ? *std::exchange(known, nullptr) : server_copy(remote);
      // A lock on a new name makes an empty file there, or a resource with
      // no content at all: that one is this run's own.
      const bool placeholder = !expected && now && token && is_placeholder(*now);
      if (expected) {
        // A copy removed from the server is sent again as a new file.
        if (now && !same_version(now->version, expected->version)) return false;
      } else if (now && !placeholder) {
        // Another computer made the file since the listing.
        return false;
      }
      condition.if_match.reset();
      condition.if_none_match = false;
      if (now && !now->etag.empty()) {
        condition.if_match = now->etag;
      } else if (!now || placeholder) {
        condition.if_none_match = true;
      }
      return true;
    };
    // Under a lock that made the name, only the lock's own placeholder
    // stands there: the PUT goes at once, on condition that no file does. A
    // server that keeps that placeholder as a file refuses the condition,
    // and the copy is then looked at as for any other upload.
    bool looked = !(created && token && !expected);
    if (looked) {
      if (!look()) return Sent::conflict;
    } else {
      condition.if_none_match = true;
    }
    webdav::PutReply reply;
    bool reclaimed = false;
    bool settled_once = false;
    while (true) {
      reply = webdav::put(connection_, remote, bytes, condition);
      if (reply.outcome == webdav::PutReply::Outcome::stored) break;
      if (reply.outcome == webdav::PutReply::Outcome::locked) {
        // Where no lock could be taken, a stale one of this device may
        // still be in the way: given back, the PUT is tried once more.
        if (!reclaimed && lock_book().reclaim(remote, token)) {
          reclaimed = true;
          continue;
        }
        upload_failed(path, "another computer is sending this file; it goes at the next sync");
        return Sent::failed;
      }
      if (!looked) {
        looked = true;
        if (!look()) return Sent::conflict;
        continue;
      }
      // A server refuses If-Match on a tag it marks weak (a file written
      // within the last second) even when the file is the one named: once
      // the tag settles, the same condition is tried again.
      if (settled_once || !now || !now->weak) return Sent::conflict;
      settled_once = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      const std::optional<RemoteFile> settled = server_copy(remote);
      if (!settled || !same_version(settled->version, now->version)) return Sent::conflict;
    }
    // The version remembered is the one this PUT made: named by its reply,
    // or read back while the lock still holds it.
    std::optional<RemoteFile> sent;
    if (reply.etag) {
      sent = remote_file(*reply.etag, 0, bytes.size());
    } else {
      sent = server_copy(remote);
    }
    ++status_.files_uploaded;
    record_local(path, file);
    if (sent) {
      next_.remote_versions[path] = sent->version;
    } else {
      next_.remote_versions.erase(path);
    }
    return Sent::stored;
  }

  /// An upload waiting for its batch: the file's bytes as read when queued.
  struct QueuedUpload {
    std::string path;
    LocalFile file;
    std::optional<RemoteFile> expected;
    std::string bytes;
  };

  /// The most uploads, and bytes, in one batch: the locks of a batch are
  /// held until its last PUT, and each lasts a minute.
  static constexpr std::size_t kBatchFiles = 64;
  static constexpr std::size_t kBatchBytes = 4u << 20;

  /// Uploads go in batches: the locks of a batch are taken one after the
  /// other and noted in the journal together, the files sent under them, and
  /// the locks given back together. A file whose lock another client holds,
  /// or whose server copy is not the one expected, then takes the path of a
  /// single upload (waiting for the lock, keeping both copies).
  void queue_upload(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                    bool make_folders) {
    std::string bytes;
    try {
      bytes = files_.read(path).bytes;
    } catch (const std::exception& error) {
      upload_failed(path, error.what());
      return;
    }
    if (make_folders) make_parent_folders(path);
    queued_bytes_ += bytes.size();
    queued_.push_back({path, file, expected, std::move(bytes)});
    if (queued_.size() >= kBatchFiles || queued_bytes_ >= kBatchBytes) send_queued();
  }

  /// A batch this large is first tried under one lock of the whole
  /// collection.
  static constexpr std::size_t kCollectionLockFrom = 8;
  /// A folder that held more files than this at the run's listing is not
  /// listed again for a batch.
  static constexpr std::size_t kListedFolderFiles = 256;

  static std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }

  /// Sends a batch under one lock of the project's collection and everything
  /// in it: one LOCK and one UNLOCK for the batch, and the server's copies
  /// looked at under that lock in one listing of each folder the batch
  /// writes to, instead of a lock and a look for each file. False, with
  /// nothing sent, when the server gives no such lock (another client holds
  /// a lock in the collection, or the server does not lock collections).
  bool send_under_collection_lock(const std::vector<QueuedUpload>& batch, const std::vector<std::string>& remotes) {
    webdav::LockReply reply;
    try {
      reply = lock_book().take_all({collection_name_}, true).front();
    } catch (const std::exception&) {
      return false;
    }
    if (reply.outcome != webdav::LockReply::Outcome::held) return false;
    const std::vector<std::pair<std::string, std::string>> held{{collection_name_, reply.token}};
    const std::optional<std::string> token = reply.token;
    std::map<std::string, RemoteFile> copies;
    std::set<std::string> collections;
    // Folders listed under the lock; in a folder that held many files at the
    // run's listing, each file is looked at on its own instead (a listing a
    // batch would repeat the whole folder for a few of its files).
    std::set<std::string> listed;
    try {
      std::set<std::string> folders;
      for (const QueuedUpload& upload : batch) folders.insert(folder_of(upload.path));
      for (const std::string& folder : folders) {
        const auto held_there = folder_sizes_.find(folder);
        if (held_there != folder_sizes_.end() && held_there->second > kListedFolderFiles) continue;
        collection_.list_folder(folder, copies, collections);
        listed.insert(folder);
      }
    } catch (const std::exception&) {
      lock_book().give_back_all(held);
      return false;
    }
    std::vector<const QueuedUpload*> single;
    std::vector<const QueuedUpload*> conflicts;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const QueuedUpload& upload = batch[i];
      if (collections.contains(upload.path)) {
        // The server holds a folder of that name: the single upload says so.
        single.push_back(&upload);
        continue;
      }
      const auto copy = copies.find(upload.path);
      const std::optional<RemoteFile> known =
          copy == copies.end() ? std::nullopt : std::optional<RemoteFile>(copy->second);
      const bool in_listing = listed.contains(folder_of(upload.path));
      try {
        if (on_lock_taken_) on_lock_taken_(upload.path);
        if (send_locked(upload.path, upload.file, upload.expected, upload.bytes, remotes[i], token, false,
                        in_listing ? &known : nullptr, collection_name_) == Sent::conflict) {
          conflicts.push_back(&upload);
        }
      } catch (const std::exception& error) {
        upload_failed(upload.path, error.what());
      }
    }
    lock_book().give_back_all(held);
    for (const QueuedUpload* upload : single) {
      if (send(upload->path, upload->file, upload->expected, false) == Sent::conflict) {
        resolve_conflict(upload->path, upload->file);
      }
    }
    for (const QueuedUpload* upload : conflicts) resolve_conflict(upload->path, upload->file);
    return true;
  }

  void send_queued() {
    if (queued_.empty()) return;
    std::vector<QueuedUpload> batch = std::move(queued_);
    queued_.clear();
    queued_bytes_ = 0;
    std::vector<std::string> remotes;
    remotes.reserve(batch.size());
    for (const QueuedUpload& upload : batch) remotes.push_back(collection_.remote_path(upload.path));
    if (batch.size() >= kCollectionLockFrom && send_under_collection_lock(batch, remotes)) return;
    std::vector<webdav::LockReply> replies;
    try {
      replies = lock_book().take_all(remotes);
    } catch (const std::exception& error) {
      for (const QueuedUpload& upload : batch) upload_failed(upload.path, error.what());
      return;
    }
    std::vector<std::pair<std::string, std::string>> held;
    std::vector<const QueuedUpload*> single;
    std::vector<const QueuedUpload*> conflicts;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const QueuedUpload& upload = batch[i];
      const webdav::LockReply& reply = replies[i];
      if (reply.outcome == webdav::LockReply::Outcome::busy) {
        single.push_back(&upload);
        continue;
      }
      std::optional<std::string> token;
      if (reply.outcome == webdav::LockReply::Outcome::held) {
        token = reply.token;
        held.emplace_back(remotes[i], reply.token);
      }
      try {
        if (token && on_lock_taken_) on_lock_taken_(upload.path);
        if (send_locked(upload.path, upload.file, upload.expected, upload.bytes, remotes[i], token, reply.created) ==
            Sent::conflict) {
          conflicts.push_back(&upload);
        }
      } catch (const std::exception& error) {
        upload_failed(upload.path, error.what());
      }
    }
    lock_book().give_back_all(held);
    for (const QueuedUpload* upload : single) {
      if (send(upload->path, upload->file, upload->expected, false) == Sent::conflict) {
        resolve_conflict(upload->path, upload->file);
      }
    }
    for (const QueuedUpload* upload : conflicts) resolve_conflict(upload->path, upload->file);
  }

  std::optional<RemoteFile> server_copy(const std::string& remote) {
    std::optional<webdav::RemoteEntry> entry = webdav::stat(connection_, remote);
    if (!entry) return std::nullopt;
    if (entry->is_collection) throw AppError::other("the server holds a folder of that name");
    return remote_file(*entry);
  }

  void make_parent_folders(const std::string& path) {
    // Every missing ancestor, outermost first; a failure shows in the PUT.
    std::size_t start = 0;
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
      const std::string folder = path.substr(0, slash);
      start = slash + 1;
      if (known_folders_.count(folder)) continue;
      try {
        webdav::mkcol(connection_, collection_.remote_path(folder));
        known_folders_.insert(folder);
      } catch (const std::exception&) {
      }
    }
  }

  void upload_failed(const std::string& path, const std::string& why) {
    status_.errors.push_back("Upload " + path + ": " + why);
    keep_stored(path);
  }

  // ------------------------------------------------------------ download

  /// Fetches the server's copy of `path` into the local file `target`,
  /// streamed to its temporary file, unless the local file changed since the
  /// scan (`expected` is its scanned version, or nothing when it did not
  /// exist). False when it was left alone.
  bool fetch(const std::string& path, const std::string& target, const std::optional<std::string>& expected) {
    project_files::WriteOptions options;
    if (expected) {
      // The bytes the scan saw, by their digest: a save meanwhile refuses the write.
      const project_files::FileRead seen = files_.read(target);
      const auto now = local_file_at(files_.path_of(target));
      if (!now || now->version != *expected) return false;
      options.expected_version = seen.version;
    } else {
      options.expected_version = std::string(project_files::kAbsent);
      options.create_only = true;
    }
    if (const auto slash = target.rfind('/'); slash != std::string::npos) files_.make_folders(target.substr(0, slash));
    const std::string remote = collection_.remote_path(path);
    try {
      files_.write_streamed(
          target, [&](const auto& write) { webdav::get(connection_, remote, write, max_file_bytes_); }, options);
    } catch (const project_files::WriteConflict&) {
      // Saved here meanwhile, up to the moment the download would have taken its place.
      return false;
    } catch (const AppError& error) {
      // A file made here meanwhile where none was.
      if (std::string_view(error.what()).find("Already exists: ") != std::string_view::npos) return false;
      throw;
    }
    return true;
  }

  void download(const std::string& path, const RemoteFile& file, const std::optional<std::string>& expected) {
    try {
      if (!fetch(path, path, expected)) {
        // Saved here while the sync ran (up to the moment the download would
        // have taken its place): the local text stays, and the server's is
        // kept beside it as for any conflict.
        if (const auto now = local_file_at(files_.path_of(path))) {
          resolve_conflict(path, *now);
          return;
        }
        status_.errors.push_back("Download " + path + ": the local file changed during the sync; kept local");
        keep_stored(path);
        return;
      }
    } catch (const std::exception& error) {
      status_.errors.push_back("Download " + path + ": " + error.what());
      keep_stored(path);
      return;
    }
    ++status_.files_downloaded;
    changed(path);
    if (auto now = local_file_at(files_.path_of(path))) record_local(path, *now);
    next_.remote_versions[path] = file.version;
    // A copy another computer kept of a chapter changed on both sides: the
    // writer hears which text went where.
    if (auto original = conflict_original(path); original && !expected) {
      status_.conflicts.push_back(SyncConflict{*original, path, false});
    }
  }

  // ------------------------------------------------------------ conflict

  /// Both sides changed: the server's copy goes beside the local file (or,
  /// when it holds the same bytes, nowhere), is sent to the server in the
  /// same run, and the local file is sent over the server copy just saved.
  void resolve_conflict(const std::string& path, const LocalFile& file) {
    const auto dot = path.rfind('.');
    const std::string stem = path.substr(0, dot) + ".conflict-" + sync_compact_now(started_);
    std::string copy = stem + path.substr(dot);
    // A name no file has here or on the server (another computer may have
    // kept a copy of the same second).
    for (int n = 2; taken(copy) || remote_.files.count(copy); ++n) {
      copy = stem + "-" + std::to_string(n) + path.substr(dot);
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
      if (theirs && !fetch(path, copy, std::nullopt)) {
        throw AppError::other("a file appeared at " + copy + " during the sync");
      }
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
        record_local(path, file);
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

  /// Whether anything (a file, a folder, a link) is at `path` here.
  bool taken(const std::string& path) const {
    struct stat info {};
    return ::lstat(files_.path_of(path).c_str(), &info) == 0;
  }

  /// The digest of the local file, or nothing when it cannot be read.
  std::string version_or_none(const std::string& path) const {
    try {
      return files_.read(path).version;
    } catch (const std::exception&) {
      return {};
    }
  }

  /// The server changed again while a conflict was being settled: its copy
  /// as saved is remembered as seen and the local file as unsent, so the
  /// next run sends the local text or, when the server moved on, keeps the
  /// newer server text beside it.
  void defer(const std::string& path, const std::optional<RemoteFile>& seen) {
    status_.errors.push_back("Upload " + path +
                             ": changed on the server again during the sync; it goes at the next sync");
    next_.file_mod_times.erase(path);
    next_.local_versions[path] = "";
    if (seen) {
      next_.remote_versions[path] = seen->version;
    } else {
      next_.remote_versions.erase(path);
    }
  }

  // ------------------------------------------------------------ state

  /// Keeps what the last run remembered of a path whose transfer failed, so
  /// the next run sees the same difference and tries again.
  void keep_stored(const std::string& path) {
    if (auto it = stored_.file_mod_times.find(path); it != stored_.file_mod_times.end()) {
      next_.file_mod_times[path] = it->second;
    }
    if (auto it = stored_.local_versions.find(path); it != stored_.local_versions.end()) {
      next_.local_versions[path] = it->second;
    }
    if (auto it = stored_.remote_versions.find(path); it != stored_.remote_versions.end()) {
      next_.remote_versions[path] = it->second;
    }
  }

  void record_local(const std::string& path, const LocalFile& file) {
    next_.file_mod_times[path] = file.seconds;
    next_.local_versions[path] = file.version;
  }

  void changed(const std::string& path) {
    std::string full = project_dir_;
    if (full.empty() || full.back() != '/') full += '/';
    status_.changed.push_back(full + path);
  }

  void save_state() {
    const std::string finished = sync_iso_now(std::time(nullptr));
    next_.last_sync_iso = finished;
    write_state(next_);
    status_.last_sync = finished;
  }

  void write_state(const SyncState& state) {
    try {
      save_sync_state(data_root_, project_dir_, state);
    } catch (const std::exception&) {
      // The next run starts from the older memory; nothing is lost by it.
    }
  }

  const fs::path& data_root_;
  const std::string& project_dir_;
  const project_files::ProjectFiles files_;
  const webdav::Connection connection_;
  const std::string collection_name_;
  Collection collection_;
  const std::time_t started_;
  const std::uint64_t max_file_bytes_;
  const std::function<void(std::string_view)> on_lock_taken_;

  std::optional<LockBook> locks_;
  SyncState stored_;
  std::map<std::string, LocalFile> local_;
  Listing remote_;
  std::set<std::string> known_folders_;
  std::map<std::string, std::size_t> folder_sizes_;  // files in each folder at the run's listing
  std::vector<QueuedUpload> queued_;
  std::size_t queued_bytes_ = 0;
  SyncState next_;
  SyncStatus status_;
};

}  // namespace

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
    across_processes.reset(::open((folder / "run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kSyncPrivateFile));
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
