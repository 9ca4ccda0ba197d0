#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

namespace menu {
struct MenuBar;
}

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

  /// Shows the window with `label`, un-minimises it and gives it the input
  /// focus; false when there is no such window.
  virtual bool present_window(std::string_view label) = 0;

  /// Runs `task` on the main thread, which owns windows, menus and dialogs.
  virtual void run_on_main(std::function<void()> task) = 0;

  /// Makes `bar` the application's menu bar in place of the one in use,
  /// building it on the main thread and waiting for that. Nothing on
  /// success, else the shell's failure text (the old menu then stays).
  virtual std::optional<std::string> install_menu(const menu::MenuBar& bar) {
    (void)bar;
    return std::string("the menu bar cannot be installed: the application is not running");
  }
};

}  // namespace kestrane
