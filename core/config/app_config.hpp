#pragma once

// The application configuration compiled into the program: identity, the main
// window, the page's security policy and asset scope, and the updater. None of
// it is read from a file, and only the asset scope may grow at run time (the
// shell keeps that copy).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/version.hpp"

namespace kestrane::config {

inline constexpr std::string_view kProductName = "Kestrane";
inline constexpr std::string_view kVersion = KESTRANE_VERSION;
/// Reverse-domain identifier; the single-instance bus name derives from it.
inline constexpr std::string_view kIdentifier = "com.kestrane.desktop";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

/// What the page learns about the package; `version` is also the running
/// version the updater compares against.
struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view short_name;
};

inline constexpr PackageInfo kPackageInfo{
    kProductName,
    {KESTRANE_VERSION_MAJOR, KESTRANE_VERSION_MINOR, KESTRANE_VERSION_PATCH},
    "The Kestrane developers",
    "A desktop writing application for authors of fiction.",
    "kestrane",
};

/// The window created at start-up. Unset optionals leave the choice to the
/// window system; the macOS-only title-bar settings are kept for the windows
/// the page creates later, which ask for the same.
struct WindowConfig {
  std::string_view label{};
  bool create = true;
  std::string_view url{};
  std::string_view title{};
  double width = 0;
  double height = 0;
  std::optional<double> x{};
  std::optional<double> y{};
  bool center = false;
  std::optional<double> min_width{};
  std::optional<double> min_height{};
  std::optional<double> max_width{};
  std::optional<double> max_height{};
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  /// Files dropped from the desktop reach the page with their paths.
  bool drag_drop_enabled = true;
  /// Not incognito: local storage (theme, locale, layout) survives restarts.
  bool incognito = false;
  /// The page implements zoom itself.
  bool zoom_hotkeys_enabled = false;
  /// Unset: on in debug builds, off in release builds.
  std::optional<bool> devtools{};
  bool title_bar_overlay = true;
  bool hidden_title = true;
  bool javascript_disabled = false;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = kProductName,
    .width = 1200,
    .height = 800,
};

/// The page comes from the Vite dev server in development builds.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420";

/// The http forms of the asset and IPC origins, for web views that cannot
/// register custom schemes; the custom-scheme forms are "asset:" and "ipc:".
inline constexpr std::string_view kAssetHttpOrigin = "http://asset.localhost";
inline constexpr std::string_view kIpcHttpOrigin = "http://ipc.localhost";

/// The release host: its web host, its API host and the two hosts that
/// deliver release files. The update check may talk to these only.
inline constexpr std::array<std::string_view, 4> kReleaseHostOrigins{
    "https://github.com",
    "https://api.github.com",
    "https://objects.githubusercontent.com",
    "https://release-assets.githubusercontent.com",
};

/// Always names the newest release's update manifest.
inline constexpr std::array<std::string_view, 1> kUpdaterEndpoints{
    "https://github.com/kestrane/kestrane/releases/latest/download/latest.json",
};

/// Base64 of a minisign public key file (comment line with the key id, then
/// the key line). Only the public half lives here; releases are signed with
/// its secret partner outside the repository.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjdBNEQ4MDVDOTlGMjJBNgpSV1NtSXAvSkJkaWt0NUkrcW82dEhPWWdLem5j"
    "MVIvVUdhRVI1VmdHMXVTT2dsTWR0M2lmdkEyWgo=";

/// Files outside the bundle that the page may load over the asset protocol:
/// "$HOME" is the home folder and "**" any depth of names below. Portable
/// mode adds the plug-in folder of its data root at start-up.
inline constexpr std::array<std::string_view, 1> kAssetProtocolScope{"$HOME/.kestrane/plugins/**"};

/// One directive of the page's content-security policy.
struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;
};

namespace csp_sources {
inline constexpr std::array<std::string_view, 1> kDefault{"'self'"};
inline constexpr std::array<std::string_view, 5> kImg{"'self'", "asset:", kAssetHttpOrigin, "https:", "data:"};
inline constexpr std::array<std::string_view, 1> kMedia{"'self'"};
inline constexpr std::array<std::string_view, 2> kStyle{"'self'", "'unsafe-inline'"};
// Scripts come from the bundle alone: a plug-in's code runs in its sandbox in
// the back end or inside a sandboxed frame, never in the page's own origin.
inline constexpr std::array<std::string_view, 1> kScript{"'self'"};
inline constexpr std::array<std::string_view, 2> kFont{"'self'", "data:"};
inline constexpr std::array<std::string_view, 6> kConnect{"ipc:",
                                                          kIpcHttpOrigin,
                                                          kReleaseHostOrigins[0],
                                                          kReleaseHostOrigins[1],
                                                          kReleaseHostOrigins[2],
                                                          kReleaseHostOrigins[3]};
inline constexpr std::array<std::string_view, 4> kFrame{"'self'", "asset:", kAssetHttpOrigin, "blob:"};
}  // namespace csp_sources

/// Written in this order; the script digests of the bundle and of the served
/// page are appended to the sources of "script-src".
inline constexpr std::array<CspDirective, 8> kContentSecurityPolicy{{
    {"default-src", csp_sources::kDefault},
    {"img-src", csp_sources::kImg},
    {"media-src", csp_sources::kMedia},
    {"style-src", csp_sources::kStyle},
    {"script-src", csp_sources::kScript},
    {"font-src", csp_sources::kFont},
    {"connect-src", csp_sources::kConnect},
    {"frame-src", csp_sources::kFrame},
}};

inline constexpr std::string_view kScriptSrcDirective = "script-src";

}  // namespace kestrane::config
