// Routing a file opened from outside among the windows: scripted windows
// answer the bid request the moment it is sent, in script order.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/log/logging.hpp"
#include "services/opening/file_routing.hpp"
#include "support/dispatch_harness.hpp"

namespace kestrane::file_routing {
namespace {

using namespace std::chrono_literals;

// One recorded emit. The target is a window label for emit_to, or "*" for the emit_all broadcast.
struct Sent {
  std::string target;  // "*" for every window
  std::string event;
  std::string payload;
};

// Windows that bid as scripted when asked, and record what reaches them.
class ScriptedWindows : public Events, public Windows {
 public:
  // The state is held by reference and must outlive this object. Every scripted bid is submitted,
  // in script order, for each bid request this object receives.
  ScriptedWindows(FileRoutingState& state, std::vector<std::string> labels, std::vector<FileOpenBid> script)
      : state_(state), labels_(std::move(labels)), script_(std::move(script)) {}

  // A joinable std::thread destroyed without a join calls std::terminate. Joining here also keeps
  // the bidder from outliving state_ and script_.
  ~ScriptedWindows() override {
    if (bidder_.joinable()) bidder_.join();
  }

  // Stands for the bid request broadcast. It reads bid_id from the payload and submits the whole
  // script under that id, either before returning or from bidder_. When fail_bid_request is set it
  // throws before recording anything, which models a failed emit.
  void emit_all(std::string_view event, std::string payload_json) override {
    if (fail_bid_request) throw std::runtime_error("the bridge is gone");
    sent.push_back({"*", std::string(event), payload_json});
    // at() throws when the key is absent, so a broadcast without a bid id fails the test.
    const auto id = nlohmann::json::parse(payload_json).at("bid_id").get<std::uint64_t>();
    // The lambda captures id by value and this by pointer. Each scripted bid, even a repeated
    // label, is a separate submission to the shared state.
    auto answer = [this, id] {
      for (const FileOpenBid& bid : script_) state_.submit(id, bid);
    };
    // From a thread of their own, the bids arrive while the router waits, as the windows' do.
    if (bid_from_thread) {
      bidder_ = std::thread(answer);
    } else {
      // Answering inline means the bids arrive before emit_all returns. The router must therefore
      // already have its request open when it emits, or these bids would be dropped and the wait
      // would run to the deadline.
      answer();
    }
  }

  // A closed window refuses the delivery with false and nothing is recorded; any other window's
  // event is recorded under its label.
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    if (closed.contains(std::string(label))) return false;
    sent.push_back({std::string(label), std::string(event), std::move(payload_json)});
    return true;
  }

  std::vector<std::string> window_labels() const override { return labels_; }

  // Fails the same way for closed windows. Successful raises are recorded in order, so a test can
  // check that exactly one window came forward.
  bool present_window(std::string_view label) override {
    if (closed.contains(std::string(label))) return false;
    presented.emplace_back(label);
    return true;
  }

  std::vector<Sent> sent;
  std::vector<std::string> presented;
  std::set<std::string> closed;  // windows that close after bidding
  // Makes emit_all throw before recording or bidding.
  bool fail_bid_request = false;
  // Chooses between inline bids and bids from bidder_.
  bool bid_from_thread = false;

 private:
  FileRoutingState& state_;
  std::vector<std::string> labels_;
  std::vector<FileOpenBid> script_;
  // Set only when bid_from_thread is on; joined in the destructor.
  std::thread bidder_;
};

// The line and column are left empty and force_new is false. The field order matches the
// positioned request built in the payload test.
OpenRequest asking(std::optional<std::string> source, std::string path = "/p/a.md") {
  return OpenRequest{std::move(source), std::move(path), std::nullopt, std::nullopt, false};
}

// Arguments in the order of FileOpenBid: label, whether the window can claim the file, and whether
// it has a project.
FileOpenBid bid(std::string label, bool can_claim, bool has_project) {
  return {std::move(label), can_claim, has_project};
}

// The cases fix the choice. An asking window that bids and claims wins, even over a claimant with
// a project. Otherwise a claimant with a project wins. Otherwise the first claimant in bid order
// wins, so "c" beats "b" because it bid first. An asking label that never bid is ignored. Two bids
// from one window still complete a request expecting two bids, and with no claimant there is no
// winner.
TEST(FileRouting, WinnerFollowsTheRulesAndIsRaisedAndServedAlone) {
  const struct {
    const char* name;
    std::vector<std::string> windows;
    std::optional<std::string> source;
    std::vector<FileOpenBid> bids;
    std::optional<std::string> winner;
  } cases[] = {
      {"only the asking window, and it claims", {"main"}, "main", {bid("main", true, false)}, "main"},
      {"the asking window claims without a project",
       {"a", "b"},
       "a",
       {bid("b", true, true), bid("a", true, false)},
       "a"},
      {"the asking window cannot claim; a later claimant has the project",
       {"a", "b", "c"},
       "a",
       {bid("a", false, true), bid("b", true, false), bid("c", true, true)},
       "c"},
      {"two claimants without projects, neither asking",
       {"a", "b", "c"},
       "a",
       {bid("a", false, false), bid("c", true, false), bid("b", true, false)},
       "c"},
      {"no asking window", {"a", "b"}, std::nullopt, {bid("a", true, false), bid("b", true, true)}, "b"},
      {"an asking window that did not bid", {"a", "b"}, "x", {bid("a", true, false), bid("b", true, false)}, "a"},
      {"the same window twice completes a request for two",
       {"a", "b"},
       std::nullopt,
       {bid("a", true, false), bid("a", true, false)},
       "a"},
      {"nobody claims", {"a", "b"}, "a", {bid("a", false, true), bid("b", false, true)}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case runs twice, so the decision must not depend on whether bids arrive before or
    // during the wait.
    for (const bool from_thread : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_thread ? ", bids from a thread" : ""));
      FileRoutingState state;
      ScriptedWindows windows(state, c.windows, c.bids);
      windows.bid_from_thread = from_thread;
      // A wait that would stall the test: every window answered, so none happens.
      const auto started = std::chrono::steady_clock::now();
      const RouteResult result = route_single_file_open(state, windows, windows, asking(c.source), 60s);
      EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

      EXPECT_EQ(result.winner_label, c.winner);
      ASSERT_GE(windows.sent.size(), 1u);
      EXPECT_EQ(windows.sent[0].event, "file-open-bid-request");
      // The winner is raised exactly once and gets exactly one delivery after the bid request.
      // With no winner, nothing follows the request.
      if (c.winner) {
        EXPECT_EQ(windows.presented, std::vector<std::string>{*c.winner});
        ASSERT_EQ(windows.sent.size(), 2u);
        EXPECT_EQ(windows.sent[1].target, *c.winner);
        EXPECT_EQ(windows.sent[1].event, "open-file-deliver");
      } else {
        EXPECT_TRUE(windows.presented.empty());
        EXPECT_EQ(windows.sent.size(), 1u);
      }
    }
  }
}

// spellings maps a window label to the path under which that window's project holds the file. A
// window that cannot claim but holds the file this way wins and gets its own spelling. A window
// that claims gets the path asked, even when it also has a spelling. In the earlier test, project
// holders without spellings that could not claim gave no winner.
TEST(FileRouting, AWindowWhoseProjectHoldsTheFileThroughALinkClaimsItAndIsGivenItByItsPath) {
  const struct {
    const char* name;
    std::optional<std::string> source;
    std::vector<FileOpenBid> bids;
    std::string winner;
    std::string delivered;
  } cases[] = {
      {"only the window of the link holds it",
       std::nullopt,
       {bid("a", false, false), bid("b", false, true)},
       "b",
       "/shelf/a.md"},
      {"the asking window claims it by the path asked",
       "a",
       {bid("a", true, false), bid("b", false, true)},
       "a",
       "/p/a.md"},
      {"the window of the link claims it by the path asked too",
       std::nullopt,
       {bid("a", false, true), bid("b", true, true)},
       "b",
       "/p/a.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileRoutingState state;
    ScriptedWindows windows(state, {"a", "b"}, c.bids);
    OpenRequest request = asking(c.source);
    request.spellings = {{"b", "/shelf/a.md"}};
    const RouteResult result = route_single_file_open(state, windows, windows, request, 60s);
    EXPECT_EQ(result.winner_label, c.winner);
    ASSERT_EQ(windows.sent.size(), 2u);
    EXPECT_EQ(windows.sent[1].target, c.winner);
    // The delivered path is read from the JSON payload, not from the raw text.
    EXPECT_EQ(nlohmann::json::parse(windows.sent[1].payload).at("path"), c.delivered);
  }
}

// Both payloads are compared as exact text, so key order, null for a missing line or column, and
// escaped quotes are all fixed. Bid ids start at 1 in a fresh state and rise with each routed
// request.
TEST(FileRouting, PayloadsKeepEveryKeyAndNullForMissingPositions) {
  FileRoutingState state;
  ScriptedWindows windows(state, {"main"}, {bid("main", true, true)});
  // Called without a deadline, so the default wait applies; the one window answers at once, so it
  // is never reached.
  route_single_file_open(state, windows, windows, asking("main", "/p/\"quoted\".md"));
  OpenRequest positioned{"main", "/p/b.md", 12u, 3u, false};
  route_single_file_open(state, windows, windows, positioned);

  ASSERT_EQ(windows.sent.size(), 4u);
  EXPECT_EQ(windows.sent[0].payload, R"({"bid_id":1,"path":"/p/\"quoted\".md"})");
  EXPECT_EQ(windows.sent[1].payload, R"({"path":"/p/\"quoted\".md","line":null,"col":null,"target_label":"main"})");
  EXPECT_EQ(windows.sent[2].payload, R"({"bid_id":2,"path":"/p/b.md"})");
  EXPECT_EQ(windows.sent[3].payload, R"({"path":"/p/b.md","line":12,"col":3,"target_label":"main"})");
}

TEST(FileRouting, ForceNewAndNoWindowAnswerAtOnceWithoutAsking) {
  FileRoutingState state;
  // No labels and no script, so there is no window to ask.
  ScriptedWindows none(state, {}, {});
  OpenRequest forced = asking("main");
  forced.force_new = true;
  // force_new gives no winner at once, emitting nothing.
  EXPECT_EQ(route_single_file_open(state, none, none, forced).winner_label, std::nullopt);
  EXPECT_EQ(route_single_file_open(state, none, none, asking("main")).winner_label, std::nullopt);
  EXPECT_TRUE(none.sent.empty());

  // Forcing a new window took no id; finding no window took one.
  EXPECT_EQ(state.take_id(), 2u);
}

// Window "c" never bids, so the router waits until kBidWait and then decides from the two bids it
// has, where "b" is the only claimant. The request had id 1, the first in a fresh state, and it is
// closed once the router returns, so a bid for it is refused just like one for an id never issued.
TEST(FileRouting, SilentWindowDelaysTheDecisionToTheDeadlineAndLateBidsAreDropped) {
  FileRoutingState state;
  ScriptedWindows windows(state, {"a", "b", "c"}, {bid("a", false, false), bid("b", true, false)});
  EXPECT_EQ(route_single_file_open(state, windows, windows, asking("a"), kBidWait).winner_label, "b");

  EXPECT_FALSE(state.submit(1, bid("c", true, true))) << "late: the request is over";
  EXPECT_FALSE(state.submit(42, bid("c", true, true))) << "never issued";
}

TEST(FileRouting, FailedEmitsAreLoggedAndNeverAnErrorOfTheRouter) {
  std::vector<std::string> lines;
  // The logger writes each line into lines, so the test can read back the warnings the router
  // wrote.
  const log::Logger logger(log::Filter::default_filter(), false,
                           [&](std::string_view line) { lines.emplace_back(line); });

  FileRoutingState state;
  ScriptedWindows broken(state, {"a"}, {bid("a", true, true)});
  broken.fail_bid_request = true;
  // The bid request throws, so no bid ever arrives. The 1 ms deadline keeps the wait short, and
  // the router returns no winner instead of passing the exception on.
  EXPECT_EQ(route_single_file_open(state, broken, broken, asking("a"), 1ms, &logger).winner_label, std::nullopt);

  // The winner closes between its bid and the delivery: it still wins, so no second window opens.
  ScriptedWindows closing(state, {"a"}, {bid("a", true, true)});
  // "a" bids and then counts as closed, so both its delivery and its raise fail. The shared state
  // continues issuing ids from the previous request.
  closing.closed.insert("a");
  EXPECT_EQ(route_single_file_open(state, closing, closing, asking("a"), 60s, &logger).winner_label, "a");
  EXPECT_TRUE(closing.presented.empty());

  // Exactly one warning per failed emit. The refused raise of the closed window adds no line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("WARN kestrane::file-routing: failed to emit file-open-bid-request error=the bridge is gone"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("WARN kestrane::file-routing: failed to emit open-file-deliver window=a error="),
            std::string::npos)
      << lines[1];
}

// The command takes the window label from the caller, not from the windowLabel field of the
// payload, and its reply is null whether or not the id is known.
TEST(FileRouting, BidCountsForTheCallingWindowWhateverLabelItNames) {
  test::DispatchHarness harness;
  bind_program_commands(*harness.table);
  // The command submits into this same registered state, so the reply future below sees its bid.
  auto& state = *harness.states.find<FileRoutingState>();
  const std::uint64_t id = state.take_id();
  // Opened for one bid, so the single submission below completes it and makes the future ready.
  auto reply = state.open(id, 1);

  test::ReplyRecorder recorder;
  harness.call("submit_file_open_bid",
               R"({"bidId":)" + std::to_string(id) + R"(,"windowLabel":"other","canClaim":true,"hasProject":false})",
               recorder, Caller{"kestrane-1", true});
  // Replies arrive asynchronously; wait_for(1) waits for the first one.
  ASSERT_TRUE(recorder.wait_for(1));
  EXPECT_EQ(recorder.replies()[0].json, "null");
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  const auto bids = reply.get();
  ASSERT_EQ(bids.size(), 1u);
  EXPECT_EQ(bids[0].window_label, "kestrane-1");

  harness.call("submit_file_open_bid", R"({"bidId":999,"windowLabel":"x","canClaim":true,"hasProject":true})",
               recorder);
  ASSERT_TRUE(recorder.wait_for(2));
  EXPECT_EQ(recorder.replies()[1].json, "null") << "an unknown id is dropped without a word";
}

}  // namespace
}  // namespace kestrane::file_routing
