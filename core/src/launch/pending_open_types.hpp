/*
 * Declares the records that carry command-line opens to the page, with their wire shapes under
 * module "kestrane_lib": a file target with an optional line and column, and the cli-open payload
 * bundling files, folders, a new-window flag and the label of the one window meant to act.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane {

/// A file named on the command line, with the go-to target written after it.
struct PendingFile {
  std::string path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> col;
};

constexpr auto wire_shape(wire::type<PendingFile>) {
  return wire::record<PendingFile>("PendingFile", "kestrane_lib", wire::field("path", &PendingFile::path),
                                   wire::field("line", &PendingFile::line), wire::field("col", &PendingFile::col));
}

struct CliOpenPayload {
  std::vector<PendingFile> files;
  std::vector<std::string> folders;
  bool force_new_window = false;
  // Left empty by cli_open_payload; on_second_instance sets it to the chosen window's label just
  // before emitting.
  std::string target_label;
};

// No rename_all is applied here, so the keys stay as written (force_new_window, target_label), and
// the doc strings travel with the record's shape.
constexpr auto wire_shape(wire::type<CliOpenPayload>) {
  return wire::record<CliOpenPayload>(
             "CliOpenPayload", "kestrane_lib", wire::field("files", &CliOpenPayload::files),
             wire::field("folders", &CliOpenPayload::folders),
             wire::field("force_new_window", &CliOpenPayload::force_new_window),
             wire::field("target_label", &CliOpenPayload::target_label)
                 .doc("Label of the single window meant to handle this event. Where an event\n"
                      "sent to one window reaches every webview, the frontend filters on this\n"
                      "label so that exactly one window coordinates the open."))
      .doc(
          "Payload of the `cli-open` event, sent when a running instance receives a\n"
          "second invocation. The frontend routes folders to new windows and files to\n"
          "the focused single-file window or a new window.");
}

}  // namespace kestrane
