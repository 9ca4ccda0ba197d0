/*
 * Keeps reply bodies per page under one mutex: open_page names a page, hold stores a body under a
 * fresh token within the limits, claim hands it back once to that page, and end_page drops all of
 * a page's bodies. Expired entries are swept at the start of every hold and claim, and held_bytes_
 * is kept equal to the total size of the bodies held.
 */
#include "shell/held_replies.hpp"

#include <array>
#include <cerrno>
#include <stdexcept>

namespace kestrane::shell {

HeldReplies::HeldReplies(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

std::uint64_t HeldReplies::open_page() {
  const std::lock_guard guard(lock_);
  // Page numbers start at 1 and are not reused.
  const std::uint64_t page = next_page_++;
  open_pages_.insert(page);
  return page;
}

void HeldReplies::end_page(std::uint64_t page) {
  const std::lock_guard guard(lock_);
  open_pages_.erase(page);
  // The next iterator is taken before drop erases the current one.
  for (auto it = held_.begin(); it != held_.end();) {
    auto next = std::next(it);
    if (it->second.page == page) drop(it);
    it = next;
  }
}

std::optional<std::string> HeldReplies::hold(std::uint64_t page, std::string&& body) {
  const std::lock_guard guard(lock_);
  const auto now = clock_();
  drop_expired(now);
  if (!open_pages_.contains(page)) return std::nullopt;
  // held_bytes_ never exceeds max_bytes, so the subtraction cannot wrap: with 512 MiB allowed and
  // 500 MiB held, a 20 MiB body is refused. Refusal returns before the move, leaving body
  // untouched.
  if (held_.size() >= limits_.max_replies || body.size() > limits_.max_bytes - held_bytes_) return std::nullopt;
  std::string token = random_token();
  held_bytes_ += body.size();
  held_.emplace(token, Held{page, std::move(body), now});
  return token;
}

std::optional<std::string> HeldReplies::claim(std::uint64_t page, std::string_view token) {
  const std::lock_guard guard(lock_);
  drop_expired(clock_());
  const auto it = held_.find(token);
  // A body held for another page stays for that page; expired ones were swept just before, so they
  // cannot be claimed.
  if (it == held_.end() || it->second.page != page) return std::nullopt;
  std::string body = std::move(it->second.body);
  held_bytes_ -= body.size();
  held_.erase(it);
  return body;
}

std::size_t HeldReplies::held_replies() const {
  const std::lock_guard guard(lock_);
  return held_.size();
}

std::size_t HeldReplies::held_bytes() const {
  const std::lock_guard guard(lock_);
  return held_bytes_;
}

void HeldReplies::drop_expired(std::chrono::steady_clock::time_point now) {
  for (auto it = held_.begin(); it != held_.end();) {
    auto next = std::next(it);
    // An entry exactly max_age old counts as expired.
    if (now - it->second.since >= limits_.max_age) drop(it);
    it = next;
  }
}

void HeldReplies::drop(std::map<std::string, Held, std::less<>>::iterator it) {
  held_bytes_ -= it->second.body.size();
  held_.erase(it);
}

}  // namespace kestrane::shell
