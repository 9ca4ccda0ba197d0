/*
 * Collects window bids per request id under one mutex. open registers a request and returns a
 * future, and submit appends bids and fulfils the promise once the expected count is reached.
 * close ends a request whose wait ran out and takes back whatever bids had arrived by then.
 */
#include "services/opening/file_routing_state.hpp"

namespace kestrane::file_routing {

std::future<std::vector<FileOpenBid>> FileRoutingState::open(std::uint64_t id, std::size_t expected) {
  Pending pending;
  pending.bids.reserve(expected);
  pending.expected = expected;
  auto future = pending.reply.get_future();
  const std::lock_guard guard(lock_);
  pending_.insert_or_assign(id, std::move(pending));
  return future;
}

bool FileRoutingState::submit(std::uint64_t id, FileOpenBid bid) {
  std::promise<std::vector<FileOpenBid>> reply;
  std::vector<FileOpenBid> bids;
  {
    const std::lock_guard guard(lock_);
    const auto found = pending_.find(id);
    if (found == pending_.end()) return false;
    found->second.bids.push_back(std::move(bid));
    // Below the expected count the bid is only kept. The bid that reaches the count removes the
    // entry, so any later submit or close for that id finds nothing. With expected 0, the first
    // submit completes the request.
    if (found->second.bids.size() < found->second.expected) return true;
    reply = std::move(found->second.reply);
    bids = std::move(found->second.bids);
    pending_.erase(found);
  }
  // The promise is fulfilled after the lock is released, so set_value runs without holding the
  // mutex.
  reply.set_value(std::move(bids));
  return true;
}

std::optional<std::vector<FileOpenBid>> FileRoutingState::close(std::uint64_t id) {
  const std::lock_guard guard(lock_);
  const auto found = pending_.find(id);
  if (found == pending_.end()) return std::nullopt;
  std::vector<FileOpenBid> bids = std::move(found->second.bids);
  pending_.erase(found);
  return bids;
}

}  // namespace kestrane::file_routing
