#pragma once

// The local `claude` agent: finding its executable, and running sessions of
// it as child processes that read and write lines of streaming JSON. Every
// session runs in a process group of its own, so that ending it ends the
// tools it started too.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/dispatch/background_threads.hpp"
#include "lib/wire/wire.hpp"

namespace kestrane::agent {

/// The agent executable found, with what it printed for "--version".
struct Found {
  std::string path;
  std::optional<std::string> version;
};

/// Where the agent may be installed, in the order they are tried: each
/// absolute folder of `path_variable` (relative ones are skipped: they would
/// run whatever the working folder holds), then the usual places under
/// `home`, then the system-wide ones.
std::vector<std::string> candidate_paths(const std::optional<std::string>& path_variable,
                                         const std::optional<std::string>& home);

/// The first candidate that is an executable regular file (links followed).
std::optional<std::string> first_executable(const std::vector<std::string>& candidates);

/// What `program --version` prints on standard output, trimmed; nothing when
/// it fails, prints nothing or has not ended within `limit` (it is then
/// killed with its whole process group).
std::optional<std::string> probe_version(const std::string& program, std::chrono::milliseconds limit);

inline constexpr std::chrono::seconds kVersionProbeLimit{10};

/// The search over this process's PATH and HOME, with the version probe.
std::optional<Found> detect();

namespace stream_event {
struct StdoutLine {
  std::string data;
};
struct StderrLine {
  std::string data;
};
struct Exit {
  std::optional<std::int32_t> code;  // null when a signal ended the process
};
struct Error {
  std::string message;
};

constexpr auto wire_shape(wire::type<StdoutLine>) {
  return wire::record<StdoutLine>("StdoutLine", "", wire::field("data", &StdoutLine::data));
}
constexpr auto wire_shape(wire::type<StderrLine>) {
  return wire::record<StderrLine>("StderrLine", "", wire::field("data", &StderrLine::data));
}
constexpr auto wire_shape(wire::type<Exit>) { return wire::record<Exit>("Exit", "", wire::field("code", &Exit::code)); }
constexpr auto wire_shape(wire::type<Error>) {
  return wire::record<Error>("Error", "", wire::field("message", &Error::message));
}
}  // namespace stream_event

/// The payload of every `claude-stream://{id}` event.
struct AgentStreamEvent
    : std::variant<stream_event::StdoutLine, stream_event::StderrLine, stream_event::Exit, stream_event::Error> {
  using variant::variant;
};

constexpr auto wire_shape(wire::type<AgentStreamEvent>) {
  return wire::tagged_enumeration<AgentStreamEvent>(
             "ClaudeStreamEvent", "kestrane_lib::commands::claude_bridge", "kind",
             wire::alternative<stream_event::StdoutLine>(), wire::alternative<stream_event::StderrLine>(),
             wire::alternative<stream_event::Exit>(), wire::alternative<stream_event::Error>())
      .rename_all(wire::RenameAll::kebab_case);
}

/// A line longer than this is cut there; the rest of it up to its end is
/// dropped, so that an agent that floods one endless line cannot fill memory.
inline constexpr std::size_t kMaxLine = 1 << 20;

using Emit = std::function<void(const AgentStreamEvent&)>;

class Session;

/// The running sessions, by id. Safe from any thread; no lock is held while
/// writing to a session, so a session that stops reading blocks only its own
/// writers, never a kill or another session.
class Sessions {
 public:
  /// Each session's threads are counted among `threads`, whose shut down
  /// ends the session's process group.
  explicit Sessions(BackgroundThreads& threads = background_threads());
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;
  ~Sessions();

  /// Starts `program` with `arguments` in `cwd` (the program's own when
  /// empty) and registers it under `id`, replacing and ending a session
  /// already there. Its lines and its end reach `emit`. Throws
  /// std::runtime_error with "Failed to spawn claude CLI: {}".
  void start(const std::string& id, const std::string& program, const std::vector<std::string>& arguments,
             const std::string& cwd, Emit emit);

  /// Writes `line` and a line feed when it has none. Throws
  /// std::runtime_error: "Unknown claude session: {}", "write to claude
  /// stdin failed: {}", "write newline failed: {}".
  void send(const std::string& id, const std::string& line);

  /// Ends the session's whole process group; an unknown id changes nothing.
  void kill(const std::string& id);

  bool running(const std::string& id) const;

 private:
  struct Table;
  BackgroundThreads& threads_;
  // Shared with each session's threads, which may outlive this object.
  std::shared_ptr<Table> table_;
};

}  // namespace kestrane::agent
