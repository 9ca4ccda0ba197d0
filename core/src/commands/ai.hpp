#pragma once

// The AI commands: requests streamed to the page, and the project's saved
// conversations, prompt files and memory.

#include <filesystem>
#include <string>

#include "commands/ai_bridge_state.hpp"
#include "commands/ai_bridge_types.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_declaration.hpp"
#include "lib/dispatch/command_table.hpp"
#include "models/ai_settings.hpp"

namespace kestrane::commands {

/// Checks the request, registers it as the calling window's and starts its
/// stream on a thread of its own; returns the stream id. The window's closing
/// cancels it (also when the window closed while it was being started).
/// Throws AppError (InvalidInput).
std::string ai_fetch_stream_start(AiFetchRequest req, const command::CallingWindow& window, AppHandle& app,
                                  AiBridgeState& state);
/// The same over the events capability alone (what tests fake), the stream's
/// thread counted among `threads`, whose shut down cancels the stream,
/// registered as the window `window`'s (none when empty).
std::string start_ai_stream(AiFetchRequest req, Events& events, AiBridgeState& state,
                            BackgroundThreads& threads = background_threads(), std::string window = {});

/// Stops a running stream; an unknown id changes nothing.
void ai_fetch_stream_cancel(const std::string& stream_id, AiBridgeState& state);

/// The AI panels' settings stored under `data_root` (the defaults when none are).
models::AiSettings load_ai_settings(const std::filesystem::path& data_root);
/// Replaces them, leaving every other setting as it is.
void store_ai_settings(const std::filesystem::path& data_root, models::AiSettings settings);

void bind_ai_commands(command::CommandTable& table);

}  // namespace kestrane::commands
