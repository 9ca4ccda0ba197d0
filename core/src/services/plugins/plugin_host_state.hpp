#pragma once

// The plug-in host's memory: the loaded plug-ins, each one a QuickJS runtime
// of its own with the plug-in's script evaluated in it, the commands they
// registered, and the snapshot of the editor's document they may read.
//
// A plug-in script sees only the global object `kestrane` (read the document,
// the selection and the word count, register commands, and for a plug-in with
// the "write" permission propose replacements) and the engine's built-in
// objects: no modules, files, network, timers or processes. Every evaluation
// runs under limits (memory and stack per runtime, a time limit enforced by
// the engine's interrupt handler), so a script that loops, recurses or
// allocates without end is stopped with an error while the other plug-ins go
// on. What a plug-in hands back (its commands, its replacements) is copied
// out within the same memory bound: one string listed many times costs the
// runtime little but each copy in full. Each sandbox has a lock of its own:
// one plug-in's long command never waits for another's.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/plugin.hpp"

namespace kestrane::plugin_host {

/// The bounds of every plug-in runtime.
struct SandboxLimits {
  std::size_t memory_bytes = std::size_t{64} << 20;
  std::size_t stack_bytes = std::size_t{256} << 10;
  std::chrono::milliseconds load_time{3000};
  std::chrono::milliseconds command_time{3000};
};

/// What a plug-in reads of the editor: the text, the selection and the word
/// count, in the units the page uses.
struct DocumentState {
  std::string content;
  std::uint64_t selection_from = 0;
  std::uint64_t selection_to = 0;
  std::uint64_t word_count = 0;
};

/// One replacement a plug-in proposed: offsets as it gave them, not checked.
struct Replacement {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string text;
};

/// A failure of the sandbox; what() is the whole message the page reads.
class SandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Memory use of one loaded plug-in's runtime (for measurements).
struct RuntimeMemory {
  std::int64_t malloc_bytes = 0;
  std::int64_t object_count = 0;
};

class PluginSandbox;

class PluginHostState {
 public:
  PluginHostState();
  explicit PluginHostState(SandboxLimits limits);
  ~PluginHostState();
  PluginHostState(const PluginHostState&) = delete;
  PluginHostState& operator=(const PluginHostState&) = delete;

  /// Evaluates `script` in a new runtime for the plug-in of `manifest` and, on
  /// success, stores it under the manifest's id in place of any plug-in loaded
  /// under that id, its commands replacing that plug-in's. On failure nothing
  /// changes. Throws SandboxError ("Plugin eval error: …" and the like).
  void create_sandbox(models::PluginManifest manifest, const std::string& script);

  /// Drops the plug-in loaded under `id` and its commands; none is no error.
  void remove_sandbox(const std::string& id);

  /// The manifest ids of the loaded plug-ins.
  std::vector<std::string> loaded_ids() const;

  /// Every registered command: plug-ins in the order they were last loaded,
  /// each one's commands in registration order.
  std::vector<models::RegisteredCommandInfo> commands() const;

  /// The document of `window` that its next commands run against (the last
  /// one set by any window is also what a plug-in sees while it loads).
  void set_document_state(DocumentState state, const std::string& window = {});

  /// Runs the command `command_id` of the loaded plug-in `plugin_id` against
  /// `window`'s document state (empty when it set none), never another
  /// window's, and returns the replacements it proposed.
  /// Throws SandboxError ("Invalid command ID: …", "Plugin not found: …",
  /// "Command execution error: …", …).
  std::vector<Replacement> invoke(const std::string& plugin_id, const std::string& command_id,
                                  const std::string& window = {});

  /// The memory use of a loaded plug-in's runtime; zeros when none is loaded.
  RuntimeMemory memory(const std::string& id) const;

  const SandboxLimits& limits() const { return limits_; }

 private:
  SandboxLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<PluginSandbox>> sandboxes_;
  std::vector<models::RegisteredCommandInfo> commands_;
  DocumentState document_;
  /// By window label; a window's goes when the map holds more than kWindows.
  std::map<std::string, DocumentState> documents_;
  std::deque<std::string> windows_;  // the windows that set one, oldest first
  static constexpr std::size_t kWindows = 32;
};

/// Whether `command_id` may name a plug-in command: Unicode letters and
/// digits, "-" and "_" only (the empty text passes).
bool is_valid_command_id(std::string_view command_id);

}  // namespace kestrane::plugin_host
