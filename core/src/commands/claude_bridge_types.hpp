/*
 * Describes a request to start a local agent session, along with its wire record and per-field
 * docs. claude_arguments turns it into the agent's arguments after the program path.
 * start_claude_session and claude_cli_spawn take it to start the session, optionally tied to a
 * window.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

struct ClaudeSpawnRequest {
  // Unset means the path comes from detection, which ClaudeBridgeState caches while that program
  // still exists.
  std::optional<std::string> cli_path;
  std::optional<std::string> cwd;
  std::optional<std::string> system_prompt;
  std::vector<std::string> add_dirs;
  std::optional<std::string> permission_mode;
  std::optional<std::string> model;
  // The id the session is known by in ClaudeBridgeState's owners map and in agent::Sessions.
  // claude_arguments throws AppError::other for one it refuses.
  std::string session_uuid;
  // This is the only field the wire record marks with_default, so a request may omit it and get
  // false.
  bool resume = false;
  // claude_arguments throws AppError::other when any entry here is refused.
  std::vector<std::string> extra_args;
};

constexpr auto wire_shape(wire::type<ClaudeSpawnRequest>) {
  return wire::record<ClaudeSpawnRequest>(
      "ClaudeSpawnRequest", "kestrane_lib::commands::claude_bridge",
      wire::field("cli_path", &ClaudeSpawnRequest::cli_path).doc("Override the auto-detected CLI path."),
      wire::field("cwd", &ClaudeSpawnRequest::cwd).doc("Working directory for the spawned process. Default: inherit."),
      wire::field("system_prompt", &ClaudeSpawnRequest::system_prompt),
      wire::field("add_dirs", &ClaudeSpawnRequest::add_dirs)
          .doc("Extra `--add-dir` values (plugin usually includes the project root)."),
      wire::field("permission_mode", &ClaudeSpawnRequest::permission_mode)
          .doc("One of \"acceptEdits\", \"auto\", \"bypassPermissions\", \"default\", \"dontAsk\",\n"
               "\"plan\"; passed through as-is."),
      wire::field("model", &ClaudeSpawnRequest::model),
      wire::field("session_uuid", &ClaudeSpawnRequest::session_uuid)
          .doc("Plugin-owned UUID; must be a valid UUID string on the CLI side."),
      wire::field("resume", &ClaudeSpawnRequest::resume)
          .with_default()
          .doc("Resume an existing CLI conversation instead of creating a new one. The\n"
               "CLI rejects `--session-id` values it has already seen (the process exits\n"
               "at once and the next send fails with an unrecognised-session error), so\n"
               "re-spawning a session that already produced output must pass `--resume`."),
      wire::field("extra_args", &ClaudeSpawnRequest::extra_args)
          .doc("Extra CLI args (escape hatch). Validated against a blocklist of flags we\n"
               "manage ourselves."));
}

}  // namespace kestrane::commands
