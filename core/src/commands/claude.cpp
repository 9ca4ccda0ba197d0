#include "commands/claude.hpp"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "commands/catalog/claude.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "lib/wire/wire_codec.hpp"

namespace kestrane::commands {
namespace {

// Options this bridge sets itself; an extra argument may not repeat them.
constexpr const char* kManagedOptions[] = {"--input-format", "--output-format", "--include-partial-messages",
                                           "--session-id",   "--print",         "-p",
                                           "--resume",       "--continue"};

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<DetectedCli> claude_cli_detect(ClaudeBridgeState& state) {
  return state.detected([]() -> std::optional<DetectedCli> {
    auto found = agent::detect();
    if (!found) return std::nullopt;
    return DetectedCli{found->path, found->version};
  });
}

std::vector<std::string> claude_arguments(const ClaudeSpawnRequest& req) {
  for (const std::string& extra : req.extra_args) {
    for (const char* managed : kManagedOptions) {
      if (extra == managed) throw AppError::other(std::string("extra_args may not include ") + managed);
    }
  }
  const std::string& id = req.session_uuid;
  if (id.size() < 8 || id.size() > 64) throw AppError::other("session_uuid length out of range: " + id);
  if (!std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      })) {
    throw AppError::other("session_uuid must be alphanumeric with dashes/underscores: " + id);
  }
  // The id may come from a saved conversation among the project's files; one
  // that starts with a dash would reach the agent as an option of its own
  // ("--resume", whose value is optional, leaves such a word an option).
  if (id.front() == '-') throw AppError::other("session_uuid must not start with a dash: " + id);
  std::vector<std::string> args = {
      "-p",       "--input-format", "stream-json", "--output-format", "stream-json", "--include-partial-messages",
      "--verbose"};
  args.insert(args.end(), {req.resume ? "--resume" : "--session-id", id});
  if (present(req.system_prompt)) args.insert(args.end(), {"--append-system-prompt", *req.system_prompt});
  if (present(req.permission_mode)) args.insert(args.end(), {"--permission-mode", *req.permission_mode});
  if (present(req.model)) args.insert(args.end(), {"--model", *req.model});
  for (const std::string& dir : req.add_dirs) {
    if (!dir.empty()) args.insert(args.end(), {"--add-dir", dir});
  }
  args.insert(args.end(), req.extra_args.begin(), req.extra_args.end());
  return args;
}

std::string start_claude_session(const ClaudeSpawnRequest& req, Events& events, ClaudeBridgeState& state,
                                 const std::string& window) {
  std::string program;
  const bool detected = !present(req.cli_path);
  if (!detected) {
    program = *req.cli_path;
  } else {
    const auto found = claude_cli_detect(state);
    if (!found) throw AppError::other("claude CLI not found on PATH");
    program = found->path;
  }
  const std::vector<std::string> args = claude_arguments(req);
  const std::string& id = req.session_uuid;
  const std::string name = "claude-stream://" + id;
  // Its window is noted before it starts, so that an end it comes to at once finds it.
  const std::uint64_t start = window.empty() ? 0 : state.started_from(id, window);
  try {
    state.sessions().start(id, program, args, req.cwd.value_or(""),
                           [&events, &state, name, id, start](const agent::AgentStreamEvent& event) {
                             events.emit_all(name, wire::to_text(event));
                             if (start != 0 && std::holds_alternative<agent::stream_event::Exit>(event))
                               state.ended(id, start);
                           });
  } catch (const std::runtime_error& error) {
    if (start != 0) state.ended(id, start);
    // The agent found before may have moved or gone: look again next time.
    if (detected) state.forget();
    throw AppError::other(error.what());
  }
  return id;
}

std::string claude_cli_spawn(ClaudeSpawnRequest req, const command::CallingWindow& window, AppHandle& app,
                             ClaudeBridgeState& state) {
  std::string id = start_claude_session(req, app, state, window.label);
  // A window that closed while the session was being started did not see it.
  if (!window_is_open(app, window.label)) state.kill(id);
  return id;
}

void claude_cli_send(const std::string& session_id, const std::string& line, ClaudeBridgeState& state) {
  try {
    state.sessions().send(session_id, line);
  } catch (const std::runtime_error& error) {
    throw AppError::other(error.what());
  }
}

void claude_cli_kill(const std::string& session_id, ClaudeBridgeState& state) { state.kill(session_id); }

void bind_claude_commands(command::CommandTable& table) {
  table.bind(catalog::claude_cli_detect, &claude_cli_detect);
  table.bind(catalog::claude_cli_spawn, &claude_cli_spawn);
  table.bind(catalog::claude_cli_send, &claude_cli_send);
  table.bind(catalog::claude_cli_kill, &claude_cli_kill);
}

}  // namespace kestrane::commands
