/*
 * Declares the four commands that detect the local agent and start, feed and end its sessions.
 * Each takes the ClaudeBridgeState from the dispatcher; the spawn also takes the calling window
 * and the application handle, so that closing the window can end the session.
 */
#pragma once

// The commands of sessions of the local `claude` agent.

#include <optional>
#include <string>

#include "commands/catalog/declare.hpp"
#include "commands/claude_bridge_detect_types.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/claude_bridge_types.hpp"

namespace kestrane::catalog::inline claude_commands {
KESTRANE_COMMAND_GROUP_BEGIN;

// Declared plain rather than fallible, so detection cannot answer with an error: a failed or empty
// search answers null.
KESTRANE_COMMAND(claude_cli_detect,
                 entry<plain<std::optional<commands::DetectedCli>>>("claude_cli_detect", Kind::async,
                                                                    state<commands::ClaudeBridgeState>())
                     .doc("Where the local `claude` agent is installed and its version, or null when none is found."));

// The same dispatcher-supplied parameters as the AI stream start: calling window, application
// handle and bridge state, after the request.
KESTRANE_COMMAND(claude_cli_spawn,
                 entry<fallible<std::string>>("claude_cli_spawn", Kind::async, arg<commands::ClaudeSpawnRequest>("req"),
                                              calling_window(), app_handle(), state<commands::ClaudeBridgeState>())
                     .doc("Start a session of the local `claude` agent. Returns the session id; its output arrives as "
                          "`claude-stream://{sessionId}` events. Closing the calling window ends the session."));

// One line per call; the session is chosen by the id that claude_cli_spawn returned.
KESTRANE_COMMAND(claude_cli_send, entry<fallible<void>>("claude_cli_send", Kind::async, arg<std::string>("session_id"),
                                                        arg<std::string>("line"), state<commands::ClaudeBridgeState>())
                                      .doc("Send one input line to an agent session."));

// Fallible, so an error can be answered, for example for a session id the state does not hold.
KESTRANE_COMMAND(claude_cli_kill, entry<fallible<void>>("claude_cli_kill", Kind::async, arg<std::string>("session_id"),
                                                        state<commands::ClaudeBridgeState>())
                                      .doc("End an agent session."));

// Closes the group; its four commands are visited in line order.
KESTRANE_COMMAND_GROUP_END;

}  // namespace kestrane::catalog::inline claude_commands
