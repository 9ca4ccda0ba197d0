// Large replies held for the page that asked, until it claims them.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "shell/held_replies.hpp"

namespace {

using kestrane::shell::HeldReplies;
using namespace std::chrono_literals;

// The test sets the time itself by moving `now`. The clock it hands out captures `this`, so a
// FakeClock must outlive every HeldReplies built with its clock.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  HeldReplies::Clock clock() {
    return [this] { return now; };
  }
};

TEST(HeldReplies, OnlyThePageThatAskedClaimsItsReplyAndOnlyOnce) {
  HeldReplies held;
  const auto page = held.open_page();
  const auto other = held.open_page();
  std::string body = "\"ten megabytes\"";
  const auto token = held.hold(page, std::move(body));
  ASSERT_TRUE(token.has_value());
  // The 15 bytes count the body's two quote characters as well as its text.
  EXPECT_EQ(held.held_bytes(), 15u);

  EXPECT_EQ(held.claim(other, *token), std::nullopt);  // another window's page
  // A token that differs in one digit claims nothing.
  std::string wrong = *token;
  // Swapping the first character between '0' and '1' makes `wrong` differ from the token in
  // exactly one place, whatever that first character was.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  EXPECT_EQ(held.claim(page, wrong), std::nullopt);
  EXPECT_EQ(held.claim(page, *token), "\"ten megabytes\"");
  EXPECT_EQ(held.claim(page, *token), std::nullopt);
  EXPECT_EQ(held.held_replies(), 0u);
  EXPECT_EQ(held.held_bytes(), 0u);
}

TEST(HeldReplies, TokensAreLongRandomAndNeverRepeat) {
  HeldReplies held;
  const auto page = held.open_page();
  std::set<std::string> tokens;
  for (int i = 0; i < 50; ++i) {
    const auto token = held.hold(page, std::string("x"));
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(*token);
  }
  // Fifty distinct entries show that no token came back twice.
  EXPECT_EQ(tokens.size(), 50u);
}

TEST(HeldReplies, AnEndedPageLosesWhatWasHeldAndGetsNoMore) {
  HeldReplies held;
  const auto closing = held.open_page();
  const auto staying = held.open_page();
  const auto lost = held.hold(closing, std::string(1000, 'a'));
  const auto kept = held.hold(staying, std::string(10, 'b'));
  held.end_page(closing);  // its window closed, or it was replaced by another document
  // Only the 10 bytes of the page still open remain; the 1000 held for the ended page are gone.
  EXPECT_EQ(held.held_bytes(), 10u);
  EXPECT_EQ(held.claim(closing, *lost), std::nullopt);

  std::string late = "a reply finished after its window closed";
  EXPECT_EQ(held.hold(closing, std::move(late)), std::nullopt);
  EXPECT_EQ(late, "a reply finished after its window closed");  // left for the ordinary way
  EXPECT_EQ(held.claim(staying, *kept), std::string(10, 'b'));

  const auto renewed = held.open_page();
  EXPECT_NE(renewed, closing);
  EXPECT_NE(renewed, staying);
}

TEST(HeldReplies, HoldsNoMoreThanItsLimitsAndDropsWhatIsNeverClaimed) {
  FakeClock time;
  HeldReplies held({.max_bytes = 100, .max_replies = 3, .max_age = 10s}, time.clock());
  const auto page = held.open_page();

  std::string too_large(101, 'x');
  EXPECT_EQ(held.hold(page, std::move(too_large)), std::nullopt);
  // A refused hold leaves the moved-in string untouched, so the caller still has the whole reply.
  EXPECT_EQ(too_large.size(), 101u);
  const auto first = held.hold(page, std::string(60, 'a'));
  ASSERT_TRUE(first.has_value());
  // 60 + 41 = 101 bytes would pass max_bytes of 100, so this reply is refused.
  EXPECT_EQ(held.hold(page, std::string(41, 'b')), std::nullopt);  // 101 bytes together
  // 60 + 40 = 100 bytes is exactly the limit, which is still allowed.
  ASSERT_TRUE(held.hold(page, std::string(40, 'c')).has_value());
  // An empty reply adds no bytes but still takes one of the three places.
  ASSERT_TRUE(held.hold(page, std::string(0, 'd')).has_value());
  EXPECT_EQ(held.hold(page, std::string()), std::nullopt);  // a fourth reply
  EXPECT_EQ(held.held_bytes(), 100u);

  time.now += 5s;
  const auto younger = held.hold(page, std::string());
  // At 5 s nothing is past max_age of 10 s, so no place is freed and the limit still holds.
  EXPECT_EQ(younger, std::nullopt);  // still full
  EXPECT_EQ(held.claim(page, *first), std::string(60, 'a'));
  // Claiming `first` freed 60 bytes and one place: 40 + 0 + 10 = 50 bytes in three replies.
  const auto later = held.hold(page, std::string(10, 'e'));
  ASSERT_TRUE(later.has_value());

  time.now += 6s;  // the first three are 11 s old, the last 6 s
  // The two replies past max_age still count here; the claim below drops them as well, leaving
  // nothing held.
  EXPECT_EQ(held.held_replies(), 3u);
  EXPECT_EQ(held.claim(page, *later), std::string(10, 'e'));
  EXPECT_EQ(held.held_replies(), 0u);
  EXPECT_EQ(held.held_bytes(), 0u);
}

}  // namespace
