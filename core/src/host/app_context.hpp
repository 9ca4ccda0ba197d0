#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::shell {

/// A window the application creates at start-up.
struct WindowSettings {
  std::string label;
  std::string url;  // a page of the bundle, relative to the application origin
  std::string title;
  int width = 800;
  int height = 600;
  /// Where the window's top-left corner goes; the window manager decides when absent.
  std::optional<std::pair<int, int>> position;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
};

/// One answer of the application's own scheme.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers a request of the application scheme; `uri_path` is the path part
/// of the address as requested, still escaped.
using PageSource = std::function<PageResponse(std::string_view uri_path)>;

/// Where the updater looks for new releases and the key they must be signed
/// with.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  /// Base64 of a minisign public-key file.
  std::string public_key;
  /// Extra certificate authorities for the endpoints (test builds only); empty: the system's.
  std::string ca_file;
};

/// Everything the shell builds the application from, fixed before the event
/// loop starts.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  /// Scope patterns of the asset protocol ("$HOME/.kestrane/plugins/**").
  std::vector<std::string> asset_scope;
  /// The capability check of the shell's own commands: may the window with
  /// this label call this "plugin:<group>|<command>"?
  std::function<bool(std::string_view command, std::string_view label)> command_allowed;
  PageSource pages;
  /// The window icon as PNG images, one for each size; empty for none.
  std::vector<std::vector<unsigned char>> window_icons;
  UpdaterConfig updater;
};

/// The compiled-in context of this program.
AppContext generated_context();

}  // namespace kestrane::shell
