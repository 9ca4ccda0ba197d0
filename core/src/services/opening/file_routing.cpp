#include "services/opening/file_routing.hpp"

#include <algorithm>
#include <exception>
#include <set>

#include "lib/wire/wire_codec.hpp"

namespace kestrane::file_routing {
namespace {

constexpr std::string_view kLogTarget = "kestrane::file-routing";

void warn(const log::Logger* logger, std::string_view message, std::initializer_list<log::Field> fields) {
  if (logger != nullptr) {
    logger->event(log::Level::Warn, kLogTarget, message, fields);
  } else {
    log::warn(kLogTarget, message, fields);
  }
}

// The bids of request `id` once every window has answered or the deadline has passed.
std::vector<FileOpenBid> await_bids(FileRoutingState& state, std::uint64_t id,
                                    std::future<std::vector<FileOpenBid>>& reply,
                                    std::chrono::steady_clock::time_point deadline) {
  if (reply.wait_until(deadline) == std::future_status::ready) return reply.get();
  if (auto so_far = state.close(id)) return std::move(*so_far);
  // The last bid took the request just as the wait ended; its list is on the way.
  return reply.get();
}

}  // namespace

std::optional<std::string> choose_winner(const std::vector<FileOpenBid>& bids,
                                         const std::optional<std::string>& source_label) {
  if (source_label) {
    const bool source_claims = std::ranges::any_of(
        bids, [&](const FileOpenBid& bid) { return bid.can_claim && bid.window_label == *source_label; });
    if (source_claims) return source_label;
  }
  const auto with_project =
      std::ranges::find_if(bids, [](const FileOpenBid& bid) { return bid.can_claim && bid.has_project; });
  if (with_project != bids.end()) return with_project->window_label;
  const auto claimant = std::ranges::find_if(bids, [](const FileOpenBid& bid) { return bid.can_claim; });
  if (claimant != bids.end()) return claimant->window_label;
  return std::nullopt;
}

RouteResult route_single_file_open(FileRoutingState& state, Events& events, Windows& windows,
                                   const OpenRequest& request, std::chrono::milliseconds wait,
                                   const log::Logger* logger) {
  if (request.force_new) return RouteResult{};
  const std::uint64_t id = state.take_id();
  const std::vector<std::string> labels = windows.window_labels();
  if (labels.empty()) return RouteResult{};

  auto reply = state.open(id, labels.size());
  try {
    events.emit_all("file-open-bid-request", wire::to_text(BidRequest{id, request.path}));
  } catch (const std::exception& error) {
    warn(logger, "failed to emit file-open-bid-request", {log::display("error", error.what())});
  }
  std::vector<FileOpenBid> bids = await_bids(state, id, reply, std::chrono::steady_clock::now() + wait);
  // A window that opened the file's project through a link knows the file by
  // another path than the one asked for (a launch names it by its real path):
  // it claims the file by that path. One that claims the path asked keeps it.
  std::set<std::string> respelled;
  for (FileOpenBid& bid : bids) {
    if (!bid.can_claim && request.spellings.contains(bid.window_label)) {
      bid.can_claim = true;
      bid.has_project = true;
      respelled.insert(bid.window_label);
    }
  }

  const std::optional<std::string> winner = choose_winner(bids, request.source_label);
  if (!winner) return RouteResult{};
  // False when the window closed after its bid; the delivery then reaches nobody.
  windows.present_window(*winner);
  try {
    const OpenFileDeliver delivery{respelled.contains(*winner) ? request.spellings.at(*winner) : request.path,
                                   request.line, request.col, *winner};
    if (!events.emit_to(*winner, "open-file-deliver", wire::to_text(delivery))) {
      warn(logger, "failed to emit open-file-deliver",
           {log::display("window", *winner), log::display("error", "no window has this label")});
    }
  } catch (const std::exception& error) {
    warn(logger, "failed to emit open-file-deliver",
         {log::display("window", *winner), log::display("error", error.what())});
  }
  return RouteResult{winner};
}

}  // namespace kestrane::file_routing
