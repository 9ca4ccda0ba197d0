/*
 * Handles a later launch handed to the running instance: it parses that launch's arguments, picks
 * one window, brings it forward and sends it the cli-open event with the payload.
 */
#include "launch/second_instance.hpp"

#include "launch/cli_open.hpp"
#include "lib/log/logging.hpp"
#include "lib/wire/wire_codec.hpp"
#include "services/opening/cli.hpp"

namespace kestrane {
namespace {

constexpr std::string_view kLogTarget = "kestrane::cli";
constexpr std::string_view kEvent = "cli-open";

}  // namespace

void on_second_instance(Windows& windows, Events& events, std::span<const std::string> argv, std::string_view cwd) {
  log::info(kLogTarget, "single-instance: forwarded args from second invocation",
            {log::list("argv", argv), log::display("cwd", cwd)});

  // The arguments are parsed with the later launch's working directory, not this process's.
  CliOpenPayload payload = cli_open_payload(cli::parse_cli_args(argv, cwd));

  const std::vector<std::string> labels = windows.window_labels();
  const std::optional<std::string> target = cli_open_target(labels);
  // With no window open the launch is dropped after a warning; nothing is queued for later.
  if (!target) {
    log::warn(kLogTarget, "no webview window available for cli-open event");
    return;
  }

  // A window that closed in the meantime is simply not brought forward.
  windows.present_window(*target);

  // Every window that receives the event can compare this label with its own, so only one acts.
  payload.target_label = *target;
  if (!events.emit_to(*target, kEvent, wire::to_text(payload))) {
    log::warn(kLogTarget, "failed to emit cli-open event to frontend",
              {log::display("window", *target), log::display("error", "window `" + *target + "` not found")});
  }
}

}  // namespace kestrane
