#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

/// What commands may ask of the running application without seeing the
/// windowing toolkit. The desktop shell implements it; tests use a recorder.
/// Every member may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  /// Sends a named event with a JSON payload (serialised text) to every window.
  virtual void emit_all(std::string_view event, std::string payload_json) = 0;

  /// Sends a named event to the window with `label`; false when there is none.
  virtual bool emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;

  /// Labels of the open windows, sorted.
  virtual std::vector<std::string> window_labels() const = 0;

  /// Runs `task` on the main thread, which owns windows, menus and dialogs.
  virtual void run_on_main(std::function<void()> task) = 0;
};

}  // namespace kestrane
