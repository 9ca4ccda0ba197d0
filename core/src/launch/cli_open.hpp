#pragma once

// What the command line names, in the form the page receives it: paths as
// text, whatever bytes the file system holds.

#include <optional>
#include <span>
#include <string>

#include "launch/pending_open_types.hpp"
#include "services/opening/cli.hpp"

namespace kestrane {

/// The file target with its path as text (ill-formed UTF-8 becomes U+FFFD);
/// line and column unchanged.
PendingFile pending_file(const cli::CliFileTarget& target);

/// The payload of `cli-open` for a later launch, every field but the target
/// window filled in.
CliOpenPayload cli_open_payload(const cli::CliArgs& args);

/// The window meant to act on a later launch: "main" when it is open, else
/// the label that sorts first byte by byte; nothing when no window is open.
std::optional<std::string> cli_open_target(std::span<const std::string> labels);

}  // namespace kestrane
