/*
 * Answers whether the page's window may invoke a shell command. The answer uses a compile-time
 * table of allowed command names, sorted by name and searched by binary search. It also uses glob
 * patterns, where "*" matches any run of characters. A command passes only if its name is in the
 * table and the calling window's label matches one of the patterns in kCapabilityWindows. Callers
 * that get false can build the rejection text with command_not_allowed_message.
 */
#include "config/shell_command_acl.hpp"

#include <algorithm>

namespace kestrane::config {

namespace {

// Entries must stay in ascending order of command, because lookup is by binary search; the two
// asserts below check the order and the count at build time.
constexpr auto kAllowed = std::to_array<CommandGrant>({
    {"plugin:app|bundle_type"},
    {"plugin:app|framework_version"},
    {"plugin:app|identifier"},
    {"plugin:app|name"},
    {"plugin:app|register_listener"},
    {"plugin:app|remove_listener"},
    {"plugin:app|version"},
    {"plugin:dialog|message", 3},
    {"plugin:dialog|open"},
    {"plugin:dialog|save"},
    {"plugin:event|emit"},
    {"plugin:event|emit_to"},
    {"plugin:event|listen"},
    {"plugin:event|unlisten"},
    {"plugin:image|from_bytes"},
    {"plugin:image|from_path"},
    {"plugin:image|new"},
    {"plugin:image|rgba"},
    {"plugin:image|size"},
    {"plugin:menu|append"},
    {"plugin:menu|create_default"},
    {"plugin:menu|get"},
    {"plugin:menu|insert"},
    {"plugin:menu|is_checked"},
    {"plugin:menu|is_enabled"},
    {"plugin:menu|items"},
    {"plugin:menu|new"},
    {"plugin:menu|popup"},
    {"plugin:menu|prepend"},
    {"plugin:menu|remove"},
    {"plugin:menu|remove_at"},
    {"plugin:menu|set_accelerator"},
    {"plugin:menu|set_as_app_menu"},
    {"plugin:menu|set_as_help_menu_for_nsapp"},
    {"plugin:menu|set_as_window_menu"},
    {"plugin:menu|set_as_windows_menu_for_nsapp"},
    {"plugin:menu|set_checked"},
    {"plugin:menu|set_enabled"},
    {"plugin:menu|set_icon"},
    {"plugin:menu|set_text"},
    {"plugin:menu|text"},
    {"plugin:path|basename"},
    {"plugin:path|dirname"},
    {"plugin:path|extname"},
    {"plugin:path|is_absolute"},
    {"plugin:path|join"},
    {"plugin:path|normalize"},
    {"plugin:path|resolve"},
    {"plugin:path|resolve_directory"},
    {"plugin:process|exit"},
    {"plugin:process|restart", 2},
    {"plugin:resources|close"},
    {"plugin:shell|open"},
    {"plugin:tray|get_by_id"},
    {"plugin:tray|new"},
    {"plugin:tray|remove_by_id"},
    {"plugin:tray|set_icon"},
    {"plugin:tray|set_icon_as_template"},
    {"plugin:tray|set_menu"},
    {"plugin:tray|set_show_menu_on_left_click"},
    {"plugin:tray|set_temp_dir_path"},
    {"plugin:tray|set_title"},
    {"plugin:tray|set_tooltip"},
    {"plugin:tray|set_visible"},
    {"plugin:updater|check", 2},
    {"plugin:updater|download", 2},
    {"plugin:updater|download_and_install", 2},
    {"plugin:updater|install", 2},
    {"plugin:webview|create_webview_window"},
    {"plugin:webview|get_all_webviews"},
    {"plugin:webview|internal_toggle_devtools"},
    {"plugin:webview|webview_position"},
    {"plugin:webview|webview_size"},
    {"plugin:window|available_monitors"},
    {"plugin:window|close"},
    {"plugin:window|close_declined"},
    {"plugin:window|current_monitor"},
    {"plugin:window|cursor_position"},
    {"plugin:window|destroy"},
    {"plugin:window|get_all_windows"},
    {"plugin:window|inner_position"},
    {"plugin:window|inner_size"},
    {"plugin:window|internal_toggle_maximize"},
    {"plugin:window|is_always_on_top"},
    {"plugin:window|is_closable"},
    {"plugin:window|is_decorated"},
    {"plugin:window|is_enabled"},
    {"plugin:window|is_focused"},
    {"plugin:window|is_fullscreen"},
    {"plugin:window|is_maximizable"},
    {"plugin:window|is_maximized"},
    {"plugin:window|is_minimizable"},
    {"plugin:window|is_minimized"},
    {"plugin:window|is_resizable"},
    {"plugin:window|is_visible"},
    {"plugin:window|monitor_from_point"},
    {"plugin:window|outer_position"},
    {"plugin:window|outer_size"},
    {"plugin:window|primary_monitor"},
    {"plugin:window|scale_factor"},
    {"plugin:window|session_end_ready"},
    {"plugin:window|set_focus"},
    {"plugin:window|set_title"},
    {"plugin:window|show"},
    {"plugin:window|start_dragging"},
    {"plugin:window|theme"},
    {"plugin:window|title"},
});

// Adding or removing an entry means changing this count too, or the build stops.
static_assert(kAllowed.size() == 107);
// An entry out of order would make lower_bound miss it or others, so the order is checked here
// rather than at run time.
static_assert(std::ranges::is_sorted(kAllowed, {}, &CommandGrant::command));

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const CommandGrant> allowed_shell_commands() { return kAllowed; }

// Only "*" is special, matching any run including an empty one; other characters must match
// exactly. For example, "main*" against "main-2" matches m, a, i and n, then records the star at
// 4. It backtracks twice until the label is used up, leaving p at 5, the pattern's end, so the
// result is true.
bool window_label_matches(std::string_view pattern, std::string_view label) {
  // Greedy glob with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t l = 0;
  // npos means no star has been seen yet, so a mismatch fails at once.
  std::size_t star = std::string_view::npos;
  std::size_t star_label = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_label = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // Backtrack: the last star absorbs one more label character, and matching resumes just after
      // the star.
      l = ++star_label;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool shell_command_allowed(std::string_view command, std::string_view label) {
  const auto it = std::ranges::lower_bound(kAllowed, command, {}, &CommandGrant::command);
  // lower_bound gives the first name not less than command, so equality must be checked to reject
  // a neighbour or a name that merely shares a prefix.
  if (it == kAllowed.end() || it->command != command) return false;
  // If kCapabilityWindows is empty, no window passes.
  return std::ranges::any_of(kCapabilityWindows,
                             [&](std::string_view pattern) { return window_label_matches(pattern, label); });
}

// The rejection text names the command, as in "Command plugin:fs|read not allowed by ACL".
std::string command_not_allowed_message(std::string_view command) {
  std::string message = "Command ";
  message += command;
  message += " not allowed by ACL";
  return message;
}

}  // namespace kestrane::config
