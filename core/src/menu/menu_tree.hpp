#pragma once

// The native menu bar as plain data: what build_menu decides (structure, ids,
// texts, accelerators) kept apart from the toolkit that shows it, so it can
// be built on any thread and checked without a display.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_types.hpp"

namespace kestrane::menu {

/// Entries whose text and action belong to the desktop shell.
enum class Predefined {
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  maximize,
  fullscreen,
};

/// What the About entry shows besides its own text.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::string copyright;

  friend bool operator==(const AboutMetadata&, const AboutMetadata&) = default;
};

/// One entry of a submenu, or a submenu of the bar.
struct Entry {
  enum class Kind { item, predefined, separator, submenu };

  Kind kind = Kind::item;
  /// item: the id reported when it is chosen.
  std::string id;
  /// item: its text; submenu: its title; predefined: its text (none for the
  /// kinds this platform leaves out).
  std::string text;
  bool enabled = true;
  /// item: "CmdOrCtrl+Shift+N" notation; empty for none.
  std::string accelerator;
  Predefined predefined = Predefined::about;
  /// submenu: its entries in order.
  std::vector<Entry> entries;

  friend bool operator==(const Entry&, const Entry&) = default;
};

struct MenuBar {
  std::vector<Entry> submenus;
  AboutMetadata about;
};

/// Open Recent lists at most this many projects.
inline constexpr std::size_t kMaxRecentEntries = 10;

inline constexpr std::string_view kRecentIdPrefix = "open-recent:";

/// The Help menu's About item; the page shows its About dialog for it.
inline constexpr std::string_view kAboutId = "about";

/// Whether this build has the update check (KESTRANE_UPDATE_CHECK).
#ifdef KESTRANE_NO_UPDATE_CHECK
inline constexpr bool kUpdateCheckBuilt = false;
#else
inline constexpr bool kUpdateCheckBuilt = true;
#endif

/// What of the menu depends on how the program was built.
struct MenuOptions {
  /// The Help menu's "Check for Updates…".
  bool update_check = kUpdateCheckBuilt;
};
inline constexpr std::string_view kNoRecentId = "open-recent:__none__";

/// A menu item's key, in "CmdOrCtrl+Shift+N" notation.
struct MenuAccelerator {
  std::string_view id;
  std::string_view accelerator;
};

/// The keys of the menu's items: the menu shows them, and the page's key
/// handler and palette read them with the items (its bindings' MENU_ITEMS).
inline constexpr std::array<MenuAccelerator, 16> kMenuAccelerators{{
    {"open-settings", "CmdOrCtrl+,"},
    {"new-file", "CmdOrCtrl+N"},
    {"new-window", "CmdOrCtrl+Shift+N"},
    {"open-directory", "CmdOrCtrl+O"},
    {"rename-file", "CmdOrCtrl+Shift+R"},
    {"move-file", "CmdOrCtrl+M"},
    {"close-tab", "CmdOrCtrl+W"},
    {"project-search", "CmdOrCtrl+Shift+F"},
    {"go-to-line", "CmdOrCtrl+G"},
    {"editor-bold", "CmdOrCtrl+B"},
    {"editor-italic", "CmdOrCtrl+I"},
    {"editor-strikethrough", "CmdOrCtrl+Shift+X"},
    {"editor-link", "CmdOrCtrl+K"},
    {"editor-code-inline", "CmdOrCtrl+E"},
    {"command-palette", "CmdOrCtrl+Shift+P"},
    {"toggle-sidebar", "CmdOrCtrl+Shift+B"},
}};

/// The key of the item `id`; empty for none.
std::string_view accelerator_of(std::string_view id);

/// The texts the menu has before the page sends its own.
MenuLabels english_labels();

/// The complete menu bar for `labels` and the first ten of `recent`. Texts
/// and paths are used verbatim.
MenuBar build_menu(const MenuLabels& labels, std::span<const RecentEntry> recent, MenuOptions options = {});

/// The start-up menu: English texts, nothing under Open Recent.
MenuBar default_menu();

}  // namespace kestrane::menu
