#pragma once

// One two-way run of a project, private to sync. Its steps are defined by
// job: the listing, the comparison, the downloads, the conflicts and the
// state in sync_engine.cpp, the uploads and their batches in
// sync_uploads.cpp.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/files/project_files.hpp"
#include "services/sync/sync_collection.hpp"
#include "services/sync/sync_config.hpp"
#include "services/sync/sync_engine.hpp"
#include "services/sync/sync_local_files.hpp"
#include "services/sync/sync_locks.hpp"
#include "services/sync/sync_types.hpp"
#include "services/sync/webdav.hpp"

namespace kestrane::sync {

/// One two-way run of a project: list, compare, upload, download, save the
/// state. Uploads are sent only over the server version this side last saw
/// (under the server's lock where it locks, and with If-Match or
/// If-None-Match where it keeps entity tags), so a file another computer
/// changed meanwhile becomes a conflict instead of being overwritten.
class Run {
 public:
  Run(const std::filesystem::path& data_root, const std::string& project_dir, const SyncConfig& config,
      const RunOptions& options);

  SyncStatus run();

 private:
  std::filesystem::path journal_path() const;

  /// This device's locks, under the device id they name: made by the first
  /// run that locks, and stored before that lock names it.
  LockBook& lock_book();

  // ------------------------------------------------------------ list

  void make_collections();

  bool list();

  // ------------------------------------------------------------ compare

  void compare_and_transfer();

  bool changed_locally(const std::string& path, const LocalFile& file) const;

  /// Whether the local file's text is the one last synced, by the digest
  /// the state keeps of it (false when it keeps none).
  bool text_as_synced(const std::string& path) const;

  std::string stored_digest(const std::string& path) const;

  // ------------------------------------------------------------ upload

  /// What became of an upload. `refused`: the server refused its
  /// conditions while it still holds the copy expected (a lock's tag a
  /// proxy made it refuse, say): no conflict, the file goes another way.
  enum class Sent { stored, conflict, failed, refused };

  /// Sends the local file where the server's copy is still `expected` (has
  /// no copy, when nothing is expected); a different server copy is a
  /// conflict and nothing is sent. Under the file's own lock, or, when the
  /// server refuses that lock's token, on the version alone.
  Sent send(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
            bool make_folders);

  /// `sent`, but a refusal as a failed upload that goes at the next sync.
  Sent refused_is_failed(const std::string& path, Sent sent);

  /// The body of an upload once the server's lock is held (`token`, where
  /// the server locks). `created`: the lock's reply said nothing stood at
  /// that name, so the server's copy needs no look before the PUT.
  Sent send_locked(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                   const std::string& bytes, const std::string& remote, const std::optional<std::string>& token,
                   bool created, const std::optional<RemoteFile>* known = nullptr,
                   const std::optional<std::string>& lock_root = std::nullopt);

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
                    bool make_folders);

  /// A batch this large is first tried under one lock of the whole
  /// collection.
  static constexpr std::size_t kCollectionLockFrom = 8;
  /// A folder that held more files than this at the run's listing is not
  /// listed again for a batch.
  static constexpr std::size_t kListedFolderFiles = 256;

  /// The bytes of the local file an upload sends, its parent folders made
  /// on the server first when `make_folders`; nothing, the upload failed,
  /// when the file cannot be read.
  std::optional<std::string> read_for_upload(const std::string& path, bool make_folders);

  static std::string folder_of(const std::string& path);

  /// Sends a batch under one lock of the project's collection and everything
  /// in it: one LOCK and one UNLOCK for the batch, and the server's copies
  /// looked at under that lock in one listing of each folder the batch
  /// writes to, instead of a lock and a look for each file. False, with
  /// nothing sent, when the server gives no such lock (another client holds
  /// a lock in the collection, or the server does not lock collections).
  bool send_under_collection_lock(const std::vector<QueuedUpload>& batch, const std::vector<std::string>& remotes);

  void send_queued();

  /// Sends one upload of a batch under the lock that covers it (`token`,
  /// where the server locks; the whole collection's when `lock_root` names
  /// it); a conflict waits in `conflicts`, and an upload whose conditions
  /// the server refused in `single`, for the batch's locks to be given back.
  void send_batched(const QueuedUpload& upload, const std::string& remote, const std::optional<std::string>& token,
                    bool created, const std::optional<RemoteFile>* known, const std::optional<std::string>& lock_root,
                    std::vector<const QueuedUpload*>& single, std::vector<const QueuedUpload*>& conflicts);

  /// Ends a batch: gives its locks back, sends each upload it could not
  /// take (`single`) on its own, and keeps both copies of each conflict.
  void finish_batch(const std::vector<std::pair<std::string, std::string>>& held,
                    const std::vector<const QueuedUpload*>& single, const std::vector<const QueuedUpload*>& conflicts);

  std::optional<RemoteFile> server_copy(const std::string& remote);

  void make_parent_folders(const std::string& path);

  void upload_failed(const std::string& path, const std::string& why);

  // ------------------------------------------------------------ download

  /// Fetches the server's copy of `path` into the local file `target`,
  /// streamed to its temporary file, unless the local file changed since the
  /// scan (`expected` is its scanned version, or nothing when it did not
  /// exist). False when it was left alone. `server` (the server's copy as
  /// listed or looked at) becomes the version of the bytes fetched: another
  /// one when the reply names an entity tag other than the one seen.
  bool fetch(const std::string& path, const std::string& target, const std::optional<std::string>& expected,
             RemoteFile& server, std::string* digest = nullptr);

  void download(const std::string& path, RemoteFile file, const std::optional<std::string>& expected);

  /// Throws NoRoom when `more` bytes to come for `path` would leave less
  /// than the run keeps free on the project's disk.
  void need_room(const std::string& path, std::uint64_t more) const;

  /// A download found too little room: the run says so once and brings
  /// nothing more; what `path` last synced stays remembered.
  void out_of_room(const std::string& path, const std::exception& error);

  /// The chapter the conflict copy `copy` was kept for (`named`, as
  /// conflict_original reads its name), when the server or this side has it.
  std::optional<std::string> chapter_of_copy(const std::string& copy, const std::string& named) const;

  // ------------------------------------------------------------ conflict

  /// Both sides changed: the server's copy goes beside the local file (or,
  /// when it holds the same bytes, nowhere), is sent to the server in the
  /// same run, and the local file is sent over the server copy just saved.
  /// A local file whose text is the one last synced (only its time or
  /// status changed) takes the server's text instead, unless
  /// `may_take_theirs` is false (the download just refused to replace it).
  void resolve_conflict(const std::string& path, const LocalFile& file, bool may_take_theirs = true);

  /// Whether anything (a file, a folder, a link) is at `path` here.
  bool taken(const std::string& path) const;

  /// The digest of the local file, or nothing when it cannot be read.
  std::string version_or_none(const std::string& path) const;

  /// The server changed again while a conflict was being settled: its copy
  /// as saved is remembered as seen and the local file as unsent, so the
  /// next run sends the local text or, when the server moved on, keeps the
  /// newer server text beside it.
  void defer(const std::string& path, const std::optional<RemoteFile>& seen);

  // ------------------------------------------------------------ state

  /// Keeps what the last run remembered of a path whose transfer failed, so
  /// the next run sees the same difference and tries again.
  void keep_stored(const std::string& path);

  /// `digest`: of the text sent, brought or found the same on both sides;
  /// empty when it is not known.
  void record_local(const std::string& path, const LocalFile& file, const std::string& digest = {});

  /// Notes a transfer just made (what `next_` now holds of `path`) in the
  /// journal the next run reads when this one ends before its state.
  void note_transfer(const std::string& path);

  void changed(const std::string& path);

  void save_state();

  /// `ended`: the state the run ends with, which holds every transfer the
  /// journal notes (dropped with it); else the state it started from, over
  /// which the journal still applies.
  void write_state(const SyncState& state, bool ended);

  const std::filesystem::path& data_root_;
  const std::string& project_dir_;
  const project_files::ProjectFiles files_;
  const webdav::Connection connection_;
  const std::string collection_name_;
  Collection collection_;
  const std::time_t started_;
  const std::uint64_t max_file_bytes_;
  const std::uint64_t keep_free_bytes_;
  const std::function<std::optional<std::uint64_t>(std::string_view folder)> free_space_;
  /// A download found too little room on the disk: the others wait for the next run.
  bool out_of_room_ = false;
  const std::function<void(std::string_view)> on_lock_taken_;
  const std::function<void(std::string_view)> on_transferred_;

  std::optional<LockBook> locks_;
  SyncState stored_;
  std::map<std::string, LocalFile> local_;
  Listing remote_;
  std::set<std::string> known_folders_;
  std::map<std::string, std::size_t> folder_sizes_;  // files in each folder at the run's listing
  std::vector<QueuedUpload> queued_;
  std::size_t queued_bytes_ = 0;
  /// The server refused a PUT's tagged If list over the copy expected (a
  /// proxy in between rewrites Host): the token goes untagged.
  bool tags_refused_ = false;
  /// The server refused a PUT under the collection's lock in either form:
  /// the batches lock their files one by one.
  bool collection_lock_refused_ = false;
  SyncState next_;
  SyncStatus status_;
};

}  // namespace kestrane::sync
