#pragma once

#include <functional>
#include <string>

namespace kestrane {

/// The body of a call as the page sent it: JSON text, or raw bytes (which no
/// command of the program accepts).
struct CallBody {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string data;
};

/// The one answer to a call: `json` is compact JSON text, either the value
/// (`ok`) or the error value (a JSON string for every error of the program).
struct Reply {
  bool ok = true;
  std::string json;
};

/// Takes exactly one reply; may be called from any thread.
using ReplySink = std::function<void(Reply)>;

/// The web view that made the call.
struct Caller {
  std::string window_label;
  /// False for a web view that is not a window's own (no such view exists yet,
  /// but commands that take the calling window must refuse one).
  bool is_window_webview = true;
};

/// One call from the page, handed whole to the dispatcher.
struct CommandCall {
  std::string name;
  CallBody body;
  Caller caller;
  ReplySink reply;
};

}  // namespace kestrane
