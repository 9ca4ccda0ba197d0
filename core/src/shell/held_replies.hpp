#pragma once

// Large command replies on their way to the page. The engine reads a
// custom-scheme reply a few kilobytes at a time, each piece crossing between
// its processes, so a reply of megabytes is slow to arrive that way. Such a
// reply is held here instead, and the scheme answers with a token; the page
// that asked claims the body with it, and the shell hands the body over in
// one script call into that page.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "util/random_token.hpp"

namespace kestrane::shell {

/// How much HeldReplies keeps at most, and for how long.
struct HeldReplyLimits {
  std::size_t max_bytes = std::size_t{512} << 20;  // held at once, all pages together
  std::size_t max_replies = 64;
  // A page claims its reply as soon as the token arrives; one that has not
  // by then never will.
  std::chrono::steady_clock::duration max_age = std::chrono::minutes(2);
};

/// Replies held for pages, each under an unguessable token that only the page
/// it was made for can claim, once. A page is one document shown in a window:
/// it ends when the window closes or shows another document, and what was held
/// for it goes with it. Safe to use from any thread.
class HeldReplies {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  using Limits = HeldReplyLimits;

  explicit HeldReplies(Limits limits = {}, Clock clock = &std::chrono::steady_clock::now);
  HeldReplies(const HeldReplies&) = delete;
  HeldReplies& operator=(const HeldReplies&) = delete;

  /// Starts a page and names it.
  std::uint64_t open_page();
  /// Ends a page: what was held for it is dropped, and nothing more is held for it.
  void end_page(std::uint64_t page);

  /// Holds `body` for `page` and returns the token to claim it with. Takes the
  /// body only then: when the page has ended or holding it would pass the
  /// limits, returns nothing and leaves `body` as it was (the reply then goes
  /// the ordinary way).
  std::optional<std::string> hold(std::uint64_t page, std::string&& body);

  /// Takes out the body held under `token` for `page`. Nothing when there is
  /// none for that page: claimed already, dropped, or held for another page
  /// (which may still claim it).
  std::optional<std::string> claim(std::uint64_t page, std::string_view token);

  std::size_t held_replies() const;
  std::size_t held_bytes() const;

 private:
  struct Held {
    std::uint64_t page = 0;
    std::string body;
    std::chrono::steady_clock::time_point since;
  };

  void drop_expired(std::chrono::steady_clock::time_point now);
  void drop(std::map<std::string, Held, std::less<>>::iterator it);

  Limits limits_;
  Clock clock_;
  mutable std::mutex lock_;
  std::uint64_t next_page_ = 1;
  std::set<std::uint64_t> open_pages_;
  std::map<std::string, Held, std::less<>> held_;
  std::size_t held_bytes_ = 0;
};

/// A fresh token: 128 bits from the system's random source, in hex.
using kestrane::random_token;

}  // namespace kestrane::shell
