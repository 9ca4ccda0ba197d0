#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "services/opening/file_routing_types.hpp"

namespace kestrane::file_routing {

/// The windows' bids for files being opened from outside: one pending request
/// per id, until every window it asked has answered or its wait is over.
/// Constructed with no pending request; ids start at 1.
class FileRoutingState {
 public:
  FileRoutingState() = default;
  FileRoutingState(const FileRoutingState&) = delete;
  FileRoutingState& operator=(const FileRoutingState&) = delete;

  /// The next request id; concurrent callers never share one.
  std::uint64_t take_id() { return next_id_.fetch_add(1); }

  /// Opens request `id`, expecting `expected` bids, in place of any request of
  /// that id. The future gets the bids once that many have arrived.
  std::future<std::vector<FileOpenBid>> open(std::uint64_t id, std::size_t expected);

  /// Adds a bid to request `id`, handing the bids over when it completes the
  /// request. False, and nothing kept, when no request of that id is pending.
  bool submit(std::uint64_t id, FileOpenBid bid);

  /// Ends request `id` whose wait is over: its bids so far, or none when it
  /// was completed (or never opened) meanwhile.
  std::optional<std::vector<FileOpenBid>> close(std::uint64_t id);

 private:
  struct Pending {
    std::promise<std::vector<FileOpenBid>> reply;
    std::vector<FileOpenBid> bids;
    std::size_t expected = 0;
  };

  std::atomic<std::uint64_t> next_id_{1};
  std::mutex lock_;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace kestrane::file_routing
