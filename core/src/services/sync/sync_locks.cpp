/*
 * Keeps the journal of server locks a run holds, so that a lock left by a run that ended can be
 * given back later. LockBook loads the journal file when built, writes it again after each change
 * through save(), and takes or releases locks over the WebDAV connection. An entry with an empty
 * token marks a lock that was asked for but not yet granted. HeldLock takes one file's lock when
 * built, reclaiming a lock left by this owner once and then waiting in fixed steps, and gives the
 * lock back when destroyed.
 */
#include "services/sync/sync_locks.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include "lib/log/logging.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/files/stored_file.hpp"
#include "services/sync/sync_config.hpp"

namespace kestrane::sync {

std::string lock_owner(std::string_view device_id) { return "Kestrane sync, device " + std::string(device_id); }

LockBook::LockBook(const webdav::Connection& connection, std::filesystem::path journal, std::string owner)
    : connection_(connection), journal_(std::move(journal)), owner_(std::move(owner)) {
  const stored_file::StoredText stored = stored_file::read_text(journal_);
  if (stored.state != stored_file::StoredText::State::text) return;
  try {
    // A journal that does not decode is ignored, so the book starts with no noted locks.
    held_ = wire::from_text<HeldLocks>(stored.text);
  } catch (const std::exception&) {
  }
}

void LockBook::release_left_over() {
  if (held_.tokens.empty()) return;
  for (const auto& [remote, token] : held_.tokens) {
    // An empty token is a lock asked for but never granted, so there is nothing to unlock; the
    // clear below still drops its entry.
    if (token.empty()) continue;
    log::info(kSyncLogTarget, "Giving back a lock an earlier sync left on " + remote);
    webdav::unlock(connection_, remote, token);
  }
  held_.tokens.clear();
  save();
}

webdav::LockReply LockBook::take(const std::string& remote) {
  // Noted before it is asked for: a run ended between the server's grant
  // and this note would leave a lock nobody knows of.
  const bool noted = held_.tokens.try_emplace(remote, "").second;
  if (noted) save();
  webdav::LockReply reply = webdav::lock(connection_, remote, owner_);
  if (reply.outcome == webdav::LockReply::Outcome::held) {
    held_.tokens[remote] = reply.token;
    save();
  } else if (noted) {
    held_.tokens.erase(remote);
    save();
  }
  return reply;
}

std::vector<webdav::LockReply> LockBook::take_all(const std::vector<std::string>& remotes, bool whole_collection) {
  std::vector<bool> noted;
  noted.reserve(remotes.size());
  for (const std::string& remote : remotes) noted.push_back(held_.tokens.try_emplace(remote, "").second);
  save();
  std::vector<webdav::LockReply> replies;
  replies.reserve(remotes.size());
  // If a request throws, the locks this call was already granted are returned and its placeholders
  // removed before the error goes on.
  try {
    for (const std::string& remote : remotes) {
      replies.push_back(webdav::lock(connection_, remote, owner_, whole_collection));
    }
  } catch (...) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
      if (replies[i].outcome == webdav::LockReply::Outcome::held)
        webdav::unlock(connection_, remotes[i], replies[i].token);
    }
    for (std::size_t i = 0; i < remotes.size(); ++i) {
      if (noted[i]) held_.tokens.erase(remotes[i]);
    }
    save();
    throw;
  }
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    if (replies[i].outcome == webdav::LockReply::Outcome::held) {
      held_.tokens[remotes[i]] = replies[i].token;
    } else if (noted[i]) {
      held_.tokens.erase(remotes[i]);
    }
  }
  save();
  return replies;
}

// The journal is written once at the end, and not at all for an empty list.
void LockBook::give_back_all(const std::vector<std::pair<std::string, std::string>>& locks) {
  if (locks.empty()) return;
  for (const auto& [remote, token] : locks) {
    webdav::unlock(connection_, remote, token);
    held_.tokens.erase(remote);
  }
  save();
}

void LockBook::give_back(const std::string& remote, const std::string& token) {
  webdav::unlock(connection_, remote, token);
  held_.tokens.erase(remote);
  save();
}

// Unlocks the journal's token for the path and every lock discovery reports under this owner,
// skipping the token still held; true when the server accepted at least one unlock.
bool LockBook::reclaim(const std::string& remote, const std::optional<std::string>& holding) {
  std::vector<std::string> tokens;
  if (auto noted = held_.tokens.find(remote);
      noted != held_.tokens.end() && !noted->second.empty() && noted->second != holding) {
    tokens.push_back(noted->second);
    held_.tokens.erase(noted);
    save();
  }
  try {
    for (const webdav::ActiveLock& lock : webdav::locks_on(connection_, remote)) {
      if (lock.owner == owner_ && !lock.token.empty() && lock.token != holding) tokens.push_back(lock.token);
    }
  } catch (const std::exception&) {
    // No lock discovery: the noted token is all there is.
  }
  bool released = false;
  for (const std::string& token : tokens) {
    if (webdav::unlock(connection_, remote, token)) {
      log::info(kSyncLogTarget, "Gave back a lock an earlier sync left on " + remote);
      released = true;
    }
  }
  return released;
}

// A failed write is only logged, so the journal never stops a run.
void LockBook::save() {
  try {
    stored_file::write(journal_, wire::write_pretty(wire::encode(held_)), kSyncPrivateFile);
  } catch (const std::exception& error) {
    // The server's lock discovery, or the lock's minute, covers it.
    log::warn(kSyncLogTarget, "Failed to note the sync's locks: " + std::string(error.what()));
  }
}

// A busy reply first tries reclaim once; when that freed something, the lock is asked for again
// without spending a wait step. After that, each busy reply costs one step, and once the budget is
// spent busy_ is set. An outcome other than held or busy leaves neither a token nor busy.
HeldLock::HeldLock(LockBook& book, std::string remote) : book_(book), remote_(std::move(remote)) {
  bool reclaimed = false;
  while (true) {
    webdav::LockReply reply = book_.take(remote_);
    if (reply.outcome != webdav::LockReply::Outcome::busy) {
      if (reply.outcome == webdav::LockReply::Outcome::held) token_ = std::move(reply.token);
      return;
    }
    if (!reclaimed) {
      reclaimed = true;
      if (book_.reclaim(remote_, std::nullopt)) continue;
    }
    if (!book_.wait_for_lock()) {
      busy_ = true;
      return;
    }
  }
}

bool LockBook::wait_for_lock() {
  // waited_ accumulates over every HeldLock using this book, and a step that would go past
  // kWaitBudget is refused before any sleep.
  if (waited_ + kWaitStep > kWaitBudget) return false;
  waited_ += kWaitStep;
  std::this_thread::sleep_for(kWaitStep);
  return true;
}

HeldLock::~HeldLock() {
  // Only a granted lock is given back.
  if (token_) book_.give_back(remote_, *token_);
}

}  // namespace kestrane::sync
