#include <cstdlib>
#include <string>

#include "config/app_config.hpp"
#include "config/shell_command_acl.hpp"
#include "config/window_icon.hpp"
#include "lib/assets/embedded_assets.hpp"
#include "host/app_context.hpp"

namespace kestrane::shell {
namespace {

WindowSettings window_settings(const config::WindowConfig& window) {
  WindowSettings settings;
  settings.label = window.label;
  settings.url = window.url;
  settings.title = window.title;
  settings.width = static_cast<int>(window.width);
  settings.height = static_cast<int>(window.height);
  settings.center = window.center;
  settings.resizable = window.resizable;
  settings.maximizable = window.maximizable;
  settings.minimizable = window.minimizable;
  settings.closable = window.closable;
  settings.fullscreen = window.fullscreen;
  settings.maximized = window.maximized;
  settings.visible = window.visible;
  settings.focus = window.focus;
  settings.decorations = window.decorations;
  settings.zoom_hotkeys = window.zoom_hotkeys_enabled;
  // The inspector is a build option of its own (KESTRANE_INSPECTOR), never
  // implied by the build type.
#ifdef KESTRANE_INSPECTOR
  settings.devtools = window.devtools.value_or(true);
#else
  settings.devtools = window.devtools.value_or(false);
#endif
  return settings;
}

UpdaterConfig updater_config() {
  UpdaterConfig updater;
  for (const auto endpoint : config::kUpdaterEndpoints) updater.endpoints.emplace_back(endpoint);
  updater.public_key = config::kUpdaterPublicKey;
#ifdef KESTRANE_NO_UPDATE_CHECK
  // A build without the update check knows no release server at all.
  updater.endpoints.clear();
  return updater;
#endif
#ifdef KESTRANE_TEST_BUILD
  // Tests point the updater at a server of their own on this machine, with a
  // throwaway key and certificate, and otherwise never reach the release
  // host; release builds cannot be redirected.
  updater.endpoints.clear();
  if (const char* endpoint = std::getenv("KESTRANE_TEST_UPDATER_ENDPOINT"); endpoint && *endpoint) {
    updater.endpoints = {endpoint};
  }
  if (const char* key = std::getenv("KESTRANE_TEST_UPDATER_PUBKEY"); key && *key) updater.public_key = key;
  if (const char* ca = std::getenv("KESTRANE_TEST_UPDATER_CA_FILE"); ca && *ca) updater.ca_file = ca;
#endif
  return updater;
}

}  // namespace

AppContext generated_context() {
  AppContext context;
  context.product_name = config::kProductName;
  context.version = config::kVersion;
  context.identifier = config::kIdentifier;
  if (config::kMainWindow.create) context.windows.push_back(window_settings(config::kMainWindow));
  for (const auto pattern : config::kAssetProtocolScope) context.asset_scope.emplace_back(pattern);
  context.command_allowed = config::shell_command_allowed;
  context.pages = [](std::string_view uri_path) {
    assets::ServedAsset served = assets::serve_app_asset(uri_path);
    return PageResponse{served.status, std::move(served.content_type), std::move(served.headers),
                        std::move(served.body)};
  };
  for (const config::WindowIconImage& icon : config::window_icons()) {
    context.window_icons.emplace_back(icon.png.begin(), icon.png.end());
  }
  context.updater = updater_config();
  return context;
}

}  // namespace kestrane::shell
