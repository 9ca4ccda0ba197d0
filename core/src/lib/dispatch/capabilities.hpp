#pragma once

// What commands may ask of the running application, without seeing the
// windowing toolkit, as small capabilities. A command declares the one it
// needs (command::capability<Events>() in the catalog) and its handler takes
// just that, so its tests fake just that. The desktop shell implements them
// all as one AppHandle. Every member may be called from any thread.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

namespace menu {
struct MenuBar;
}

/// Named events to the windows' pages.
class Events {
 public:
  virtual ~Events() = default;

  /// Sends a named event with a JSON payload (serialised text) to every window.
  virtual void emit_all(std::string_view event, std::string payload_json) = 0;

  /// Sends a named event to the window with `label`; false when there is none.
  virtual bool emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
};

/// The open windows.
class Windows {
 public:
  virtual ~Windows() = default;

  /// Labels of the open windows, sorted.
  virtual std::vector<std::string> window_labels() const = 0;

  /// Shows the window with `label`, un-minimises it and gives it the input
  /// focus; false when there is no such window.
  virtual bool present_window(std::string_view label) = 0;
};

/// Whether a window with `label` is open now.
inline bool window_is_open(const Windows& windows, std::string_view label) {
  const std::vector<std::string> open = windows.window_labels();
  return std::find(open.begin(), open.end(), label) != open.end();
}

/// The main thread, which owns windows, menus and dialogs.
class MainThread {
 public:
  virtual ~MainThread() = default;

  /// Runs `task` on the main thread.
  virtual void run_on_main(std::function<void()> task) = 0;
};

/// The native menu bar.
class MenuHost {
 public:
  virtual ~MenuHost() = default;

  /// Makes `bar` the application's menu bar in place of the one in use,
  /// building it on the main thread and waiting for that. Nothing on
  /// success, else the shell's failure text (the old menu then stays).
  virtual std::optional<std::string> install_menu(const menu::MenuBar& bar) = 0;
};

/// An image read from the system clipboard: tight RGBA rows (4 bytes a
/// pixel, no padding), or why there is none.
struct ClipboardImageRead {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
  bool found = false;
  /// The clipboard itself could not be reached (else: it holds no image).
  bool unavailable = false;
  std::string error;
};

/// The system clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  /// The clipboard's image, waiting for the toolkit; an application without
  /// a clipboard answers that it is unavailable.
  virtual ClipboardImageRead read_clipboard_image() {
    ClipboardImageRead none;
    none.unavailable = true;
    none.error = "no clipboard in this application";
    return none;
  }
};

/// Every capability at once: what the shell implements and the dispatcher
/// hands out piece by piece.
class AppHandle : public Events, public Windows, public MainThread, public MenuHost, public Clipboard {};

}  // namespace kestrane
