#pragma once

// This device's write locks on the server. Each lock names this computer as
// its owner and is noted in sync/<key>/held-locks.json, the journal, until it
// is given back, so a run that ended while holding one (killed, or cut off)
// leaves nothing in the way: the next run gives such a lock back, by the
// noted token or by the server's lock discovery. A lock another computer
// holds is waited for a little, a few seconds for a whole run however many
// files meet one: what is still locked then goes at the next sync.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/wire/wire.hpp"
#include "services/sync/sync_types.hpp"
#include "services/sync/webdav.hpp"

namespace kestrane::sync {

/// The owner a device's server locks name: "Kestrane sync, device {id}".
std::string lock_owner(std::string_view device_id);

/// The locks this device holds on the server, noted on disk from just before
/// each is asked for until it is given back: server path to lock token (empty
/// while the server's answer is awaited).
struct HeldLocks {
  std::map<std::string, std::string> tokens;
};

constexpr auto wire_shape(wire::type<HeldLocks>) {
  return wire::record<HeldLocks>("HeldLocks", types_module, wire::field("tokens", &HeldLocks::tokens));
}

/// This device's locks on the server of one project: takes them under its
/// owner name, notes each one in the journal before anything is sent under
/// it, and gives back what an earlier run of this device left held. Runs of
/// a project never overlap on one device, so a lock of this device that the
/// run does not hold is a stale one.
class LockBook {
 public:
  /// Reads the journal; one that is missing or unusable notes nothing.
  LockBook(const webdav::Connection& connection, std::filesystem::path journal, std::string owner);

  /// Gives back every lock an earlier run noted and did not give back. A
  /// lock that run asked for without hearing the answer cannot be given back
  /// (its token is unknown): it runs out on the server within its minute.
  void release_left_over();

  webdav::LockReply take(const std::string& remote);

  /// Locks each of `remotes`, noting them all once before the first is asked
  /// for and the tokens once after the last answer: one reply for each, in
  /// order. A transport failure gives back what was taken and throws.
  std::vector<webdav::LockReply> take_all(const std::vector<std::string>& remotes, bool whole_collection = false);

  /// Gives back each lock (server path, token), noting it once at the end.
  void give_back_all(const std::vector<std::pair<std::string, std::string>>& locks);

  /// Waits a moment before a lock another client holds is asked for again,
  /// while the run's time for such waits lasts: false, without waiting, once
  /// it is spent.
  bool wait_for_lock();

  /// What one run may spend waiting for locks other clients hold, whatever
  /// the number of files, and the step it waits in.
  static constexpr std::chrono::milliseconds kWaitBudget{3000};
  static constexpr std::chrono::milliseconds kWaitStep{250};

  void give_back(const std::string& remote, const std::string& token);

  /// Whether the lock that keeps `remote` from this run is this device's own
  /// stale one (noted here, or named as this device's in the server's lock
  /// discovery), now given back. `holding` is the run's own lock there.
  bool reclaim(const std::string& remote, const std::optional<std::string>& holding);

 private:
  void save();

  const webdav::Connection& connection_;
  const std::filesystem::path journal_;
  const std::string owner_;
  HeldLocks held_;
  std::chrono::milliseconds waited_{0};
};

/// A write lock on one server file for as long as it lives, where the server
/// locks. A stale lock of this device is given back first; another
/// client's lock is waited for while the run's time for waits lasts.
class HeldLock {
 public:
  HeldLock(LockBook& book, std::string remote);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  /// Another client kept the lock for as long as it was waited for.
  bool busy() const { return busy_; }
  /// The lock's token; nothing where the server does not lock.
  const std::optional<std::string>& token() const { return token_; }

 private:
  LockBook& book_;
  std::string remote_;
  std::optional<std::string> token_;
  bool busy_ = false;
};

}  // namespace kestrane::sync
