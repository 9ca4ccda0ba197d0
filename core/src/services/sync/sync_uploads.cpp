// A sync run's uploads: each sent under the server's lock and only over the
// server copy the run expects, in batches whose locks are taken and noted
// together, or under one lock of the whole collection.

#include "services/sync/sync_run.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "lib/dispatch/app_error.hpp"

namespace kestrane::sync {

Run::Sent Run::send(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                    bool make_folders) {
  const std::optional<std::string> bytes = read_for_upload(path, make_folders);
  if (!bytes) return Sent::failed;
  const std::string remote = collection_.remote_path(path);
  try {
    {
      HeldLock lock(lock_book(), remote);
      if (lock.busy()) {
        upload_failed(path, "another computer is sending this file; it goes at the next sync");
        return Sent::failed;
      }
      if (lock.token() && on_lock_taken_) on_lock_taken_(path);
      const Sent sent = send_locked(path, file, expected, *bytes, remote, lock.token(), false);
      if (sent != Sent::refused || !lock.token()) return refused_is_failed(path, sent);
    }
    // The server refused the lock's own token over the copy expected: with
    // the lock given back, the version named alone keeps the PUT from
    // replacing another computer's text.
    return refused_is_failed(path, send_locked(path, file, expected, *bytes, remote, std::nullopt, false));
  } catch (const std::exception& error) {
    upload_failed(path, error.what());
    return Sent::failed;
  }
}

Run::Sent Run::refused_is_failed(const std::string& path, Sent sent) {
  if (sent != Sent::refused) return sent;
  upload_failed(path, "the server refused the upload's conditions; it goes at the next sync");
  return Sent::failed;
}

Run::Sent Run::send_locked(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                           const std::string& bytes, const std::string& remote, const std::optional<std::string>& token,
                           bool created, const std::optional<RemoteFile>* known,
                           const std::optional<std::string>& lock_root) {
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
  bool untagged = false;
  if (condition.lock_root && tags_refused_) {
    // The server refused this run's tag before: the token alone names the lock.
    condition.lock_root.reset();
    untagged = true;
  }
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
    // Refused on its conditions: a server copy other than the one expected
    // is a conflict; the one expected means the server refused the
    // condition itself.
    if (!look()) return Sent::conflict;
    if (!looked) {
      looked = true;
      continue;
    }
    if (now && now->weak && !settled_once) {
      // A server refuses If-Match on a tag it marks weak (a file written
      // within the last second) even when the file is the one named: once
      // the tag settles, the same condition is tried again.
      settled_once = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      if (!look()) return Sent::conflict;
      continue;
    }
    if (condition.lock_root && !untagged) {
      // A proxy that rewrites the Host header makes a server refuse the
      // lock's tag, which names the collection at the address this side
      // knows: the token alone is tried, for this file and the rest of the run.
      condition.lock_root.reset();
      untagged = true;
      tags_refused_ = true;
      continue;
    }
    return Sent::refused;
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
  record_local(path, file, project_files::version_of(bytes));
  if (sent) {
    next_.remote_versions[path] = sent->version;
  } else {
    next_.remote_versions.erase(path);
  }
  note_transfer(path);
  return Sent::stored;
}

void Run::queue_upload(const std::string& path, const LocalFile& file, const std::optional<RemoteFile>& expected,
                       bool make_folders) {
  std::optional<std::string> bytes = read_for_upload(path, make_folders);
  if (!bytes) return;
  queued_bytes_ += bytes->size();
  queued_.push_back({path, file, expected, std::move(*bytes)});
  if (queued_.size() >= kBatchFiles || queued_bytes_ >= kBatchBytes) send_queued();
}

std::optional<std::string> Run::read_for_upload(const std::string& path, bool make_folders) {
  std::optional<std::string> bytes;
  try {
    bytes = files_.read(path).bytes;
  } catch (const std::exception& error) {
    upload_failed(path, error.what());
    return std::nullopt;
  }
  if (make_folders) make_parent_folders(path);
  return bytes;
}

std::string Run::folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool Run::send_under_collection_lock(const std::vector<QueuedUpload>& batch, const std::vector<std::string>& remotes) {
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
    send_batched(upload, remotes[i], token, false, in_listing ? &known : nullptr, collection_name_, single, conflicts);
  }
  finish_batch(held, single, conflicts);
  return true;
}

void Run::send_queued() {
  if (queued_.empty()) return;
  std::vector<QueuedUpload> batch = std::move(queued_);
  queued_.clear();
  queued_bytes_ = 0;
  std::vector<std::string> remotes;
  remotes.reserve(batch.size());
  for (const QueuedUpload& upload : batch) remotes.push_back(collection_.remote_path(upload.path));
  if (batch.size() >= kCollectionLockFrom && !collection_lock_refused_ && send_under_collection_lock(batch, remotes)) {
    return;
  }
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
    send_batched(upload, remotes[i], token, reply.created, nullptr, std::nullopt, single, conflicts);
  }
  finish_batch(held, single, conflicts);
}

void Run::send_batched(const QueuedUpload& upload, const std::string& remote, const std::optional<std::string>& token,
                       bool created, const std::optional<RemoteFile>* known,
                       const std::optional<std::string>& lock_root, std::vector<const QueuedUpload*>& single,
                       std::vector<const QueuedUpload*>& conflicts) {
  try {
    if (token && on_lock_taken_) on_lock_taken_(upload.path);
    const Sent sent =
        send_locked(upload.path, upload.file, upload.expected, upload.bytes, remote, token, created, known, lock_root);
    if (sent == Sent::conflict) conflicts.push_back(&upload);
    if (sent == Sent::refused) {
      // Its own lock, once the batch's are given back, or its version alone.
      single.push_back(&upload);
      if (lock_root) collection_lock_refused_ = true;
    }
  } catch (const std::exception& error) {
    upload_failed(upload.path, error.what());
  }
}

void Run::finish_batch(const std::vector<std::pair<std::string, std::string>>& held,
                       const std::vector<const QueuedUpload*>& single,
                       const std::vector<const QueuedUpload*>& conflicts) {
  lock_book().give_back_all(held);
  for (const QueuedUpload* upload : single) {
    if (send(upload->path, upload->file, upload->expected, false) == Sent::conflict) {
      resolve_conflict(upload->path, upload->file);
    }
  }
  for (const QueuedUpload* upload : conflicts) resolve_conflict(upload->path, upload->file);
}

std::optional<RemoteFile> Run::server_copy(const std::string& remote) {
  std::optional<webdav::RemoteEntry> entry = webdav::stat(connection_, remote);
  if (!entry) return std::nullopt;
  if (entry->is_collection) throw AppError::other("the server holds a folder of that name");
  return remote_file(*entry);
}

void Run::make_parent_folders(const std::string& path) {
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

void Run::upload_failed(const std::string& path, const std::string& why) {
  status_.errors.push_back("Upload " + path + ": " + why);
  keep_stored(path);
}

}  // namespace kestrane::sync
