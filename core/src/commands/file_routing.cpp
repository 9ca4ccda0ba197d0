#include "commands/file_routing.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "commands/catalog/file_routing.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/opening/file_routing.hpp"
#include "services/watch/file_watcher_state.hpp"

namespace kestrane::commands {
namespace {

/// How long the router waits for the windows' bids. Test builds may lengthen
/// it through the environment (milliseconds), so that a test of which window
/// wins holds on a machine too busy for every page to answer in time.
std::chrono::milliseconds bid_wait() {
#ifdef KESTRANE_TEST_BUILD
  if (const char* text = std::getenv("KESTRANE_TEST_BID_WAIT_MS"); text != nullptr) {
    const std::string_view digits(text);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc{} && end == digits.data() + digits.size() && value > 0 && value <= 60'000) {
      return std::chrono::milliseconds(value);
    }
  }
#endif
  return file_routing::kBidWait;
}

}  // namespace

file_routing::RouteResult route_single_file_open_cmd(std::optional<std::string> source_label, std::string path,
                                                     std::optional<std::uint32_t> line,
                                                     std::optional<std::uint32_t> col, bool force_new,
                                                     file_routing::FileRoutingState& state, Events& events,
                                                     Windows& windows) {
  auto spellings = file_watcher::spellings_by_window(path);
  return file_routing::route_single_file_open(
      state, events, windows,
      file_routing::OpenRequest{std::move(source_label), std::move(path), line, col, force_new, std::move(spellings)},
      bid_wait());
}

void submit_file_open_bid(command::CallingWindow window, std::uint64_t bid_id, std::string /*window_label*/,
                          bool can_claim, bool has_project, file_routing::FileRoutingState& state) {
  // A bid for a request that is over, or was never made, is dropped without a word.
  state.submit(bid_id, file_routing::FileOpenBid{std::move(window.label), can_claim, has_project});
}

void bind_file_routing_commands(command::CommandTable& table) {
  table.bind(catalog::route_single_file_open_cmd, &route_single_file_open_cmd);
  table.bind(catalog::submit_file_open_bid, &submit_file_open_bid);
}

}  // namespace kestrane::commands
