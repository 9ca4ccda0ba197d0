/*
 * Builds the menu bar as a tree of Entry values from a set of labels, the recent projects and the
 * options, and the GIO model code later turns that tree into widgets. Small constructors make each
 * kind of entry, and an item's accelerator is looked up by id in kMenuAccelerators when the item
 * is made. build_menu lays out six submenus in a fixed order, and the application submenu's title
 * and the About data keep the product's own name. english_labels supplies the default texts, and
 * default_menu combines them with no recent projects and the options left at their defaults.
 */
#include "menu/menu_tree.hpp"

#include <algorithm>
#include <utility>

#include "config/version.hpp"

namespace kestrane::menu {
namespace {

// The accelerator is read before `id` is moved from. Swapping these two lines would look up a
// moved-from string.
Entry item(std::string id, std::string text) {
  Entry entry;
  entry.kind = Entry::Kind::item;
  entry.accelerator = std::string(accelerator_of(id));
  entry.id = std::move(id);
  entry.text = std::move(text);
  return entry;
}

// The text defaults to empty for the predefined kinds that build_menu gives no label: services,
// hide, hide others and show all.
Entry predefined(Predefined kind, std::string text = {}) {
  Entry entry;
  entry.kind = Entry::Kind::predefined;
  entry.predefined = kind;
  entry.text = std::move(text);
  return entry;
}

Entry separator() {
  Entry entry;
  entry.kind = Entry::Kind::separator;
  return entry;
}

Entry submenu(std::string title, std::vector<Entry> entries) {
  Entry entry;
  entry.kind = Entry::Kind::submenu;
  entry.text = std::move(title);
  entry.entries = std::move(entries);
  return entry;
}

// With no projects, the submenu holds one disabled placeholder, so it never opens empty. Otherwise
// it lists at most kMaxRecentEntries projects in the given order. Each item's id is
// kRecentIdPrefix followed by the project's path, and its text is the project's name.
Entry open_recent(const MenuLabels& labels, std::span<const RecentEntry> recent) {
  std::vector<Entry> entries;
  if (recent.empty()) {
    Entry none = item(std::string(kNoRecentId), labels.no_recent);
    // Disabled, so the GIO model points it at the never-enabled action and no command arrives for
    // it.
    none.enabled = false;
    entries.push_back(std::move(none));
  }
  // first() needs a count no larger than the span, hence the min.
  for (const RecentEntry& project : recent.first(std::min(recent.size(), kMaxRecentEntries))) {
    entries.push_back(item(std::string(kRecentIdPrefix) + project.path, project.name));
  }
  return submenu(labels.open_recent, std::move(entries));
}

}  // namespace

// A linear search in which the first match wins. An id without an entry gets an empty accelerator,
// which the toolkit converter turns into no key.
std::string_view accelerator_of(std::string_view id) {
  for (const MenuAccelerator& key : kMenuAccelerators) {
    if (key.id == id) return key.accelerator;
  }
  return {};
}

// Every label is set here in English as UTF-8. Underscores are escaped for mnemonics only when the
// model is built, so these texts carry none doubled.
MenuLabels english_labels() {
  MenuLabels l;
  l.file_menu = "File";
  l.edit_menu = "Edit";
  l.view_menu = "View";
  l.window_menu = "Window";
  l.help_menu = "Help";
  l.about_kestrane = "About Kestrane";
  l.settings = "Settings\u2026";
  l.new_file = "New File";
  l.new_window = "New Window";
  l.new_project = "New Project\u2026";
  l.open_directory = "Open Directory\u2026";
  l.open_recent = "Open Recent";
  l.no_recent = "No Recent Projects";
  l.switch_project = "Switch Project\u2026";
  l.rename_file = "Rename\u2026";
  l.move_file = "Move File\u2026";
  l.save_as_template = "Save as Template";
  l.export_project = "Export Project\u2026";
  l.close_tab = "Close Tab";
  l.find_in_project = "Find in Project\u2026";
  l.go_to_line = "Go to Line\u2026";
  l.bold = "Bold";
  l.italic = "Italic";
  l.strikethrough = "Strikethrough";
  l.insert_link = "Insert Link";
  l.inline_code = "Inline Code";
  l.toggle_heading = "Toggle Heading";
  l.copy_rich_text = "Copy as Rich Text";
  l.copy_plain_text = "Copy as Plain Text";
  l.simplified_to_traditional = "Simplified \u2192 Traditional";
  l.traditional_to_simplified = "Traditional \u2192 Simplified";
  l.generate_pinyin = "Generate Pinyin";
  l.command_palette = "Command Palette";
  l.toggle_sidebar = "Toggle Sidebar";
  l.toggle_outline = "Toggle Outline";
  l.toggle_zen = "Toggle Zen Mode";
  l.toggle_draft = "Toggle Draft Panel";
  l.toggle_snapshot = "Toggle Snapshot Panel";
  l.toggle_stats = "Toggle Stats Panel";
  l.toggle_template = "Toggle Template Panel";
  l.toggle_mindmap = "Toggle Mindmap";
  l.toggle_split = "Toggle Split View";
  l.check_for_updates = "Check for Updates\u2026";
  l.quit = "Quit";
  l.close_window = "Close Window";
  l.undo = "Undo";
  l.redo = "Redo";
  l.cut = "Cut";
  l.copy = "Copy";
  l.paste = "Paste";
  l.select_all = "Select All";
  l.minimize = "Minimize";
  l.maximize = "Maximize";
  l.fullscreen = "Full Screen";
  return l;
}

// Separators group the items. The GIO model turns them into sections and drops predefined entries
// with no action. So on this platform the application submenu shows About, Settings and Quit in
// three sections, and the two runs holding only services and the hide entries vanish.
MenuBar build_menu(const MenuLabels& l, std::span<const RecentEntry> recent, MenuOptions options) {
  MenuBar bar;
  // The About panel keeps its own copies: the labels never rename the product.
  bar.about = AboutMetadata{"Kestrane", KESTRANE_VERSION, "\u00a9 The Kestrane developers"};

  bar.submenus.push_back(submenu("Kestrane", {
                                                 predefined(Predefined::about, l.about_kestrane),
                                                 separator(),
                                                 item("open-settings", l.settings),
                                                 separator(),
                                                 predefined(Predefined::services),
                                                 separator(),
                                                 predefined(Predefined::hide),
                                                 predefined(Predefined::hide_others),
                                                 predefined(Predefined::show_all),
                                                 separator(),
                                                 predefined(Predefined::quit, l.quit),
                                             }));

  // open_recent sits between Open Directory and Switch Project, in the same section as both.
  bar.submenus.push_back(submenu(l.file_menu, {
                                                  item("new-file", l.new_file),
                                                  item("new-window", l.new_window),
                                                  item("new-project", l.new_project),
                                                  separator(),
                                                  item("open-directory", l.open_directory),
                                                  open_recent(l, recent),
                                                  item("switch-project", l.switch_project),
                                                  separator(),
                                                  item("rename-file", l.rename_file),
                                                  item("move-file", l.move_file),
                                                  item("save-current-as-template", l.save_as_template),
                                                  separator(),
                                                  item("export-project", l.export_project),
                                                  separator(),
                                                  item("close-tab", l.close_tab),
                                                  predefined(Predefined::close_window, l.close_window),
                                              }));

  // Undo through Select All are predefined entries, so their actions come from predefined_action
  // rather than the command action.
  bar.submenus.push_back(submenu(l.edit_menu, {
                                                  predefined(Predefined::undo, l.undo),
                                                  predefined(Predefined::redo, l.redo),
                                                  separator(),
                                                  predefined(Predefined::cut, l.cut),
                                                  predefined(Predefined::copy, l.copy),
                                                  predefined(Predefined::paste, l.paste),
                                                  predefined(Predefined::select_all, l.select_all),
                                                  separator(),
                                                  item("project-search", l.find_in_project),
                                                  item("go-to-line", l.go_to_line),
                                                  separator(),
                                                  item("editor-bold", l.bold),
                                                  item("editor-italic", l.italic),
                                                  item("editor-strikethrough", l.strikethrough),
                                                  item("editor-link", l.insert_link),
                                                  item("editor-code-inline", l.inline_code),
                                                  item("editor-heading", l.toggle_heading),
                                                  separator(),
                                                  item("copy-rich-text", l.copy_rich_text),
                                                  item("copy-plain-text", l.copy_plain_text),
                                                  separator(),
                                                  item("chinese-s2t", l.simplified_to_traditional),
                                                  item("chinese-t2s", l.traditional_to_simplified),
                                                  item("chinese-pinyin", l.generate_pinyin),
                                              }));

  bar.submenus.push_back(submenu(l.view_menu, {
                                                  item("command-palette", l.command_palette),
                                                  separator(),
                                                  item("toggle-sidebar", l.toggle_sidebar),
                                                  item("toggle-outline", l.toggle_outline),
                                                  item("toggle-zen", l.toggle_zen),
                                                  item("toggle-draft", l.toggle_draft),
                                                  item("toggle-snapshot", l.toggle_snapshot),
                                                  item("toggle-stats", l.toggle_stats),
                                                  item("toggle-template", l.toggle_template),
                                                  item("toggle-mindmap", l.toggle_mindmap),
                                                  separator(),
                                                  item("toggle-split", l.toggle_split),
                                              }));

  // The Window entries are predefined too, and Full Screen stands in its own section.
  bar.submenus.push_back(submenu(l.window_menu, {
                                                    predefined(Predefined::minimize, l.minimize),
                                                    predefined(Predefined::maximize, l.maximize),
                                                    separator(),
                                                    predefined(Predefined::fullscreen, l.fullscreen),
                                                }));

  // Help is assembled step by step because the update item and its separator exist only when
  // options.update_check is set; without it the submenu holds only About. Here About is an
  // ordinary item with kAboutId, while the application submenu uses the predefined About.
  std::vector<Entry> help;
  if (options.update_check) {
    help.push_back(item("check-for-updates", l.check_for_updates));
    help.push_back(separator());
  }
  help.push_back(item(std::string(kAboutId), l.about_kestrane));
  bar.submenus.push_back(submenu(l.help_menu, std::move(help)));
  return bar;
}

// No recent projects means File > Open Recent shows only the disabled placeholder.
MenuBar default_menu() { return build_menu(english_labels(), {}); }

}  // namespace kestrane::menu
