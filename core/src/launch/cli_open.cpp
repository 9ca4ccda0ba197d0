/*
 * Turns parsed command-line targets into the text forms the page receives, and picks the one
 * window that should act on a later launch.
 */
#include "launch/cli_open.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace kestrane {

PendingFile pending_file(const cli::CliFileTarget& target) {
  return PendingFile{utf8::lossy(target.path), target.line, target.col};
}

CliOpenPayload cli_open_payload(const cli::CliArgs& args) {
  CliOpenPayload payload;
  for (const auto& file : args.files) payload.files.push_back(pending_file(file));
  for (const auto& folder : args.folders) payload.folders.push_back(utf8::lossy(folder));
  payload.force_new_window = args.new_window;
  return payload;
}

std::optional<std::string> cli_open_target(std::span<const std::string> labels) {
  // "main" wins outright; otherwise the smallest label byte by byte, so {"w2","w10"} gives "w10"
  // because '1' sorts before '2'.
  if (std::find(labels.begin(), labels.end(), "main") != labels.end()) return "main";
  // std::string compares its characters as unsigned bytes.
  const auto first = std::min_element(labels.begin(), labels.end());
  // An empty list leaves min_element at end, so no open window means no target.
  if (first == labels.end()) return std::nullopt;
  return *first;
}

}  // namespace kestrane
