#pragma once

// The commands of sessions of the local `claude` agent.

#include <optional>
#include <string>
#include <vector>

#include "commands/claude_bridge_detect_types.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/claude_bridge_types.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table_fwd.hpp"

namespace kestrane::commands {

/// Where the agent is and its version, detected once per process.
std::optional<DetectedCli> claude_cli_detect(ClaudeBridgeState& state);

/// The agent's arguments for a request (after the program path). Throws
/// AppError::other for a refused extra argument or session id.
std::vector<std::string> claude_arguments(const ClaudeSpawnRequest& req);

/// Starts the agent's session; with a `window`, as that window's, until the
/// session ends (see ClaudeBridgeState::started_from).
std::string start_claude_session(const ClaudeSpawnRequest& req, Events& events, ClaudeBridgeState& state,
                                 const std::string& window = {});
/// Starts a session as the calling window's: the window's closing ends it
/// (also when the window closed while it was being started).
std::string claude_cli_spawn(ClaudeSpawnRequest req, const command::CallingWindow& window, AppHandle& app,
                             ClaudeBridgeState& state);
void claude_cli_send(const std::string& session_id, const std::string& line, ClaudeBridgeState& state);
void claude_cli_kill(const std::string& session_id, ClaudeBridgeState& state);

void bind_claude_commands(command::CommandTable& table);

}  // namespace kestrane::commands
