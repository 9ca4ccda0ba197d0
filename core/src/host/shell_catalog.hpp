#pragma once

// The catalog of the shell's own commands ("plugin:<group>|<command>"):
// windows, events, dialogs, the opener, the process and the updater. Each
// entry names the record the page sends as the call's body and the type of
// the answer. The shell answers exactly these names (a test holds its table
// to this list), and the exporter puts them in the command schema, from which
// scripts/gen-bindings writes the page's `shell` bindings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/framework_args.hpp"
#include "lib/wire/type_info.hpp"
#include "lib/wire/wire.hpp"

namespace kestrane::framework {

/// The size of a window's page in device pixels.
struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

constexpr auto wire_shape(wire::type<WindowSize>) {
  return wire::record<WindowSize>("WindowSize", kModule, wire::field("width", &WindowSize::width),
                                  wire::field("height", &WindowSize::height));
}

/// A window's page: it carries the label of its window.
struct WebviewEntry {
  std::string label;
  std::string window_label;
};

constexpr auto wire_shape(wire::type<WebviewEntry>) {
  return wire::record<WebviewEntry>("WebviewEntry", kModule, wire::field("label", &WebviewEntry::label),
                                    wire::field("window_label", &WebviewEntry::window_label))
      .rename_all(wire::RenameAll::camel_case);
}

/// How long an update check may take, in milliseconds (positive, at most ten
/// minutes; 30 seconds when absent).
struct UpdateCheck {
  std::optional<double> timeout;
};

constexpr auto wire_shape(wire::type<UpdateCheck>) {
  return wire::record<UpdateCheck>("UpdateCheck", kModule, wire::field("timeout", &UpdateCheck::timeout));
}

/// The release a check found, by the id the check gave it.
struct UpdateInstall {
  std::uint64_t rid = 0;
};

constexpr auto wire_shape(wire::type<UpdateInstall>) {
  return wire::record<UpdateInstall>("UpdateInstall", kModule, wire::field("rid", &UpdateInstall::rid));
}

/// A newer release found by a check.
struct FoundRelease {
  std::uint64_t rid = 0;
  std::string version;
  std::string current_version;
  /// The release notes.
  std::string body;
  /// When it was published.
  std::string date;
};

constexpr auto wire_shape(wire::type<FoundRelease>) {
  using F = FoundRelease;
  return wire::record<F>("FoundRelease", kModule, wire::field("rid", &F::rid), wire::field("version", &F::version),
                         wire::field("current_version", &F::current_version), wire::field("body", &F::body),
                         wire::field("date", &F::date))
      .rename_all(wire::RenameAll::camel_case);
}

/// One command of the shell.
struct ShellCommand {
  std::string_view name;
  /// The record the call's body holds, one key per field; null for none.
  wire::TypeRef arguments = nullptr;
  /// The answer's type; null when it answers null.
  wire::TypeRef result = nullptr;
  std::string_view doc{};
};

template <class T>
inline constexpr wire::TypeRef type_ref = &wire::type_info_of<T>;

inline constexpr std::array kShellCommands = {
    ShellCommand{"plugin:app|name", nullptr, type_ref<std::string>, "The program's name."},
    ShellCommand{"plugin:app|version", nullptr, type_ref<std::string>, "The program's version."},
    ShellCommand{"plugin:app|identifier", nullptr, type_ref<std::string>, "The program's identifier."},
    ShellCommand{"plugin:app|register_listener", nullptr, nullptr, "Accepted and ignored."},
    ShellCommand{"plugin:app|remove_listener", nullptr, nullptr, "Accepted and ignored."},

    ShellCommand{"plugin:event|listen", type_ref<EventListener>, nullptr,
                 "The page listens to `event`; for the close request the shell then leaves closing the window to the "
                 "page."},
    ShellCommand{"plugin:event|unlisten", type_ref<EventListener>, nullptr,
                 "The page stops listening to `event`; the shell closes the window itself again on a close request."},
    ShellCommand{"plugin:event|emit", type_ref<Emit>, nullptr, "Sends `event` with `payload` to every window."},
    ShellCommand{"plugin:event|emit_to", type_ref<EmitTo>, nullptr,
                 "Sends `event` with `payload` to the window labelled `target`."},

    ShellCommand{"plugin:window|get_all_windows", nullptr, type_ref<std::vector<std::string>>,
                 "The labels of every window."},
    ShellCommand{"plugin:window|set_title", type_ref<SetTitle>, nullptr,
                 "Sets the title of the window `label`, else of the caller's."},
    ShellCommand{"plugin:window|title", type_ref<WindowTarget>, type_ref<std::string>, "The window's title."},
    ShellCommand{"plugin:window|show", type_ref<WindowTarget>, nullptr, "Shows the window."},
    ShellCommand{"plugin:window|set_focus", type_ref<WindowTarget>, nullptr, "Brings the window forward."},
    ShellCommand{"plugin:window|close", type_ref<WindowTarget>, nullptr,
                 "Asks the window to close, as its close button does."},
    ShellCommand{"plugin:window|destroy", type_ref<WindowTarget>, nullptr,
                 "Closes the window without asking, once the answer is sent."},
    ShellCommand{"plugin:window|close_declined", nullptr, nullptr,
                 "The caller's page kept its window after a close request (the writer cancelled, or a save failed): "
                 "a restart waiting for every window to close is called off."},
    ShellCommand{"plugin:window|session_end_ready", nullptr, nullptr,
                 "The caller's page has written the recovery copies of its unsaved text after \"session-ending\": "
                 "the program, told to end, need not wait for it any longer."},
    ShellCommand{"plugin:window|start_dragging", type_ref<WindowTarget>, nullptr,
                 "Moves the window with the pointer while its first button is held."},
    ShellCommand{"plugin:window|is_visible", type_ref<WindowTarget>, type_ref<bool>, "Whether the window is shown."},
    ShellCommand{"plugin:window|is_focused", type_ref<WindowTarget>, type_ref<bool>,
                 "Whether the window is the active one."},
    ShellCommand{"plugin:window|is_maximized", type_ref<WindowTarget>, type_ref<bool>,
                 "Whether the window is maximised."},
    ShellCommand{"plugin:window|scale_factor", type_ref<WindowTarget>, type_ref<std::int32_t>,
                 "Device pixels per page pixel of the window."},
    ShellCommand{"plugin:window|inner_size", type_ref<WindowTarget>, type_ref<WindowSize>,
                 "The size of the window's page in device pixels."},

    ShellCommand{"plugin:webview|get_all_webviews", nullptr, type_ref<std::vector<WebviewEntry>>,
                 "The page of every window."},
    ShellCommand{"plugin:webview|create_webview_window", type_ref<CreateWebviewWindow>, nullptr,
                 "Opens a new window showing the page."},

    ShellCommand{"plugin:shell|open", type_ref<ShellOpen>, nullptr,
                 "Opens a web address with the system's handler for it."},

    ShellCommand{"plugin:dialog|message", type_ref<MessageDialog>, type_ref<std::optional<bool>>,
                 "A native message box. One that asks (a cancel label or buttons) answers whether the first button "
                 "was chosen; one that tells answers null."},
    ShellCommand{"plugin:dialog|open", type_ref<FileDialog>, type_ref<wire::Json>,
                 "A native open chooser: the chosen path, a list of paths with `multiple`, or null when cancelled."},
    ShellCommand{"plugin:dialog|save", type_ref<FileDialog>, type_ref<std::optional<std::string>>,
                 "A native save chooser: the chosen path, or null when cancelled."},

    ShellCommand{"plugin:process|exit", type_ref<ProcessExit>, nullptr,
                 "Ends the program with `code` (0 when absent)."},
    ShellCommand{"plugin:process|restart", nullptr, nullptr,
                 "Closes every window as Quit does, each page asking about its unsaved text, and starts the program "
                 "afresh once the last one has gone; fails when the program file cannot be started."},

    ShellCommand{"plugin:updater|check", type_ref<UpdateCheck>, type_ref<std::optional<FoundRelease>>,
                 "Asks the release server for a newer release: it, or null when this is the newest."},
    ShellCommand{"plugin:updater|download_and_install", type_ref<UpdateInstall>, nullptr,
                 "Downloads, proves and installs the release a check found, reporting each step to the caller as "
                 "\"updater://download-progress\" events."},
};

}  // namespace kestrane::framework
