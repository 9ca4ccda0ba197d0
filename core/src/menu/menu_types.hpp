/*
 * Holds the data the page hands to the menu code: MenuLabels, the texts build_menu in
 * menu_tree.hpp places in the bar, and RecentEntry, one project under Open Recent. Each struct has
 * a wire_shape overload that gives it a record name and the module string kestrane_lib::menu, and
 * lists each member with its wire name. The wire names repeat the member names one for one and in
 * declaration order. A label added to MenuLabels therefore also needs its own wire::field line, or
 * the shape will not mention it. english_labels supplies these texts before the page sends its
 * own.
 */
#pragma once

#include <string>

#include "lib/wire/wire.hpp"

namespace kestrane::menu {

/// The texts of the native menu, in the user's language; the page supplies
/// every one of them.
struct MenuLabels {
  std::string file_menu;
  std::string edit_menu;
  std::string view_menu;
  std::string window_menu;
  std::string help_menu;
  std::string about_kestrane;
  std::string settings;
  std::string new_file;
  std::string new_window;
  std::string new_project;
  std::string open_directory;
  std::string open_recent;
  std::string no_recent;
  std::string switch_project;
  std::string rename_file;
  std::string move_file;
  std::string save_as_template;
  std::string export_project;
  std::string close_tab;
  std::string find_in_project;
  std::string go_to_line;
  std::string bold;
  std::string italic;
  std::string strikethrough;
  std::string insert_link;
  std::string inline_code;
  std::string toggle_heading;
  std::string copy_rich_text;
  std::string copy_plain_text;
  std::string simplified_to_traditional;
  std::string traditional_to_simplified;
  std::string generate_pinyin;
  std::string command_palette;
  std::string toggle_sidebar;
  std::string toggle_outline;
  std::string toggle_zen;
  std::string toggle_draft;
  std::string toggle_snapshot;
  std::string toggle_stats;
  std::string toggle_template;
  std::string toggle_mindmap;
  std::string toggle_split;
  std::string check_for_updates;
  // The standard items, whose actions belong to the desktop shell.
  std::string quit;
  std::string close_window;
  std::string undo;
  std::string redo;
  std::string cut;
  std::string copy;
  std::string paste;
  std::string select_all;
  std::string minimize;
  std::string maximize;
  std::string fullscreen;
};

// No field here carries with_default, unlike the settings records, and the fields follow the
// struct's order; the string kestrane_lib::menu is only a name passed to the shape, not this C++
// namespace.
constexpr auto wire_shape(wire::type<MenuLabels>) {
  return wire::record<MenuLabels>(
      "MenuLabels", "kestrane_lib::menu", wire::field("file_menu", &MenuLabels::file_menu),
      wire::field("edit_menu", &MenuLabels::edit_menu), wire::field("view_menu", &MenuLabels::view_menu),
      wire::field("window_menu", &MenuLabels::window_menu), wire::field("help_menu", &MenuLabels::help_menu),
      wire::field("about_kestrane", &MenuLabels::about_kestrane), wire::field("settings", &MenuLabels::settings),
      wire::field("new_file", &MenuLabels::new_file), wire::field("new_window", &MenuLabels::new_window),
      wire::field("new_project", &MenuLabels::new_project), wire::field("open_directory", &MenuLabels::open_directory),
      wire::field("open_recent", &MenuLabels::open_recent), wire::field("no_recent", &MenuLabels::no_recent),
      wire::field("switch_project", &MenuLabels::switch_project), wire::field("rename_file", &MenuLabels::rename_file),
      wire::field("move_file", &MenuLabels::move_file), wire::field("save_as_template", &MenuLabels::save_as_template),
      wire::field("export_project", &MenuLabels::export_project), wire::field("close_tab", &MenuLabels::close_tab),
      wire::field("find_in_project", &MenuLabels::find_in_project), wire::field("go_to_line", &MenuLabels::go_to_line),
      wire::field("bold", &MenuLabels::bold), wire::field("italic", &MenuLabels::italic),
      wire::field("strikethrough", &MenuLabels::strikethrough), wire::field("insert_link", &MenuLabels::insert_link),
      wire::field("inline_code", &MenuLabels::inline_code), wire::field("toggle_heading", &MenuLabels::toggle_heading),
      wire::field("copy_rich_text", &MenuLabels::copy_rich_text),
      wire::field("copy_plain_text", &MenuLabels::copy_plain_text),
      wire::field("simplified_to_traditional", &MenuLabels::simplified_to_traditional),
      wire::field("traditional_to_simplified", &MenuLabels::traditional_to_simplified),
      wire::field("generate_pinyin", &MenuLabels::generate_pinyin),
      wire::field("command_palette", &MenuLabels::command_palette),
      wire::field("toggle_sidebar", &MenuLabels::toggle_sidebar),
      wire::field("toggle_outline", &MenuLabels::toggle_outline), wire::field("toggle_zen", &MenuLabels::toggle_zen),
      wire::field("toggle_draft", &MenuLabels::toggle_draft),
      wire::field("toggle_snapshot", &MenuLabels::toggle_snapshot),
      wire::field("toggle_stats", &MenuLabels::toggle_stats),
      wire::field("toggle_template", &MenuLabels::toggle_template),
      wire::field("toggle_mindmap", &MenuLabels::toggle_mindmap),
      wire::field("toggle_split", &MenuLabels::toggle_split),
      wire::field("check_for_updates", &MenuLabels::check_for_updates), wire::field("quit", &MenuLabels::quit),
      wire::field("close_window", &MenuLabels::close_window), wire::field("undo", &MenuLabels::undo),
      wire::field("redo", &MenuLabels::redo), wire::field("cut", &MenuLabels::cut),
      wire::field("copy", &MenuLabels::copy), wire::field("paste", &MenuLabels::paste),
      wire::field("select_all", &MenuLabels::select_all), wire::field("minimize", &MenuLabels::minimize),
      wire::field("maximize", &MenuLabels::maximize), wire::field("fullscreen", &MenuLabels::fullscreen));
}

/// A project listed under Open Recent.
struct RecentEntry {
  // build_menu uses at most kMaxRecentEntries of a span of these, so with twelve entries passed
  // in, the last two are left out.
  std::string name;
  std::string path;
};

// Only name and path are listed, so the record has exactly these two wire keys, with the same
// names as the members.
constexpr auto wire_shape(wire::type<RecentEntry>) {
  return wire::record<RecentEntry>("RecentEntry", "kestrane_lib::menu", wire::field("name", &RecentEntry::name),
                                   wire::field("path", &RecentEntry::path));
}

}  // namespace kestrane::menu
