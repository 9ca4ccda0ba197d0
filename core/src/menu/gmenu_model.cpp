/*
 * Turns a MenuBar into a GIO menu model for GTK, lists its keyboard accelerators, and prints any
 * model as text. Every ordinary item shares one window action and carries its id as a string
 * target, while disabled items point at an action that is never enabled. Predefined entries map to
 * fixed app or win actions, and any entry whose action is empty is dropped. Separators close the
 * current section, so a run of entries between separators becomes one section and an empty run
 * leaves nothing. describe_model reads a model back as lines, so a built bar can be checked as
 * text.
 */
#include "menu/gmenu_model.hpp"

#include <utility>

#include "menu/menu_text.hpp"
#include "menu/model_description.hpp"

namespace kestrane::menu {
namespace {

// The letter that chooses a standard item from the keyboard.
char predefined_mnemonic(Predefined kind) {
  // Close window and copy both use 'c'. Kinds not listed here, such as about, get no letter, and
  // their label is only escaped.
  switch (kind) {
    case Predefined::quit:
      return 'q';
    case Predefined::close_window:
      return 'c';
    case Predefined::undo:
      return 'u';
    case Predefined::redo:
      return 'r';
    case Predefined::cut:
      return 't';
    case Predefined::copy:
      return 'c';
    case Predefined::paste:
      return 'p';
    case Predefined::select_all:
      return 'a';
    case Predefined::minimize:
      return 'n';
    case Predefined::maximize:
      return 'x';
    case Predefined::fullscreen:
      return 'f';
    default:
      return '\0';
  }
}

void append_item(GMenu* section, const Entry& entry) {
  const std::string label = escape_mnemonics(entry.text);
  g_autoptr(GMenuItem) item = g_menu_item_new(label.c_str(), nullptr);
  // Because the id travels as the target, one action serves every item. A disabled entry keeps its
  // id but points at the unavailable action.
  const std::string action = std::string("win.") + (entry.enabled ? kCommandAction : kUnavailableAction);
  // The item takes the floating target.
  g_menu_item_set_action_and_target_value(item, action.c_str(), g_variant_new_string(entry.id.c_str()));
  // An accelerator the converter cannot read comes back empty, and the item then shows none.
  const std::string accelerator = toolkit_accelerator(entry.accelerator);
  if (!accelerator.empty()) g_menu_item_set_attribute(item, "accel", "s", accelerator.c_str());
  g_menu_append_item(section, item);
}

// The desktop's usual key of a standard item the toolkit does not bind by
// itself; the editing keys stay with the web view, Ctrl+W with the page.
const char* predefined_accelerator(Predefined kind) {
  switch (kind) {
    case Predefined::quit:
      return "<Control>q";
    default:
      return "";
  }
}

void append_predefined(GMenu* section, const Entry& entry) {
  const std::string_view action = predefined_action(entry.predefined);
  // An entry with no action on this platform is left out entirely, which can leave its section
  // empty.
  if (action.empty()) return;
  const char mnemonic = predefined_mnemonic(entry.predefined);
  // With no mnemonic letter the text is only escaped, so an underscore in a translated label shows
  // as written.
  const std::string label = mnemonic == '\0' ? escape_mnemonics(entry.text) : with_mnemonic(entry.text, mnemonic);
  g_autoptr(GMenuItem) item = g_menu_item_new(label.c_str(), std::string(action).c_str());
  const std::string_view accelerator = predefined_accelerator(entry.predefined);
  if (!accelerator.empty()) g_menu_item_set_attribute(item, "accel", "s", std::string(accelerator).c_str());
  g_menu_append_item(section, item);
}

// A new model (the caller owns it).
GMenu* submenu_model(const std::vector<Entry>& entries) {
  // Entries go into `section` until a separator. close_section then swaps in a fresh section and
  // appends the filled one to `menu`, which keeps its own reference, so g_autoptr frees the local
  // one.
  g_autoptr(GMenu) menu = g_menu_new();
  g_autoptr(GMenu) section = g_menu_new();
  const auto close_section = [&] {
    g_autoptr(GMenu) closed = std::exchange(section, g_menu_new());
    // Separators around entries this platform leaves out collapse into one.
    if (g_menu_model_get_n_items(G_MENU_MODEL(closed)) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(closed));
    }
  };
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::Kind::item:
        append_item(section, entry);
        break;
      case Entry::Kind::predefined:
        append_predefined(section, entry);
        break;
      case Entry::Kind::separator:
        close_section();
        break;
      // A submenu is built recursively and placed inside the current section. The parent keeps its
      // own reference, so the child pointer is released here.
      case Entry::Kind::submenu: {
        g_autoptr(GMenu) child = submenu_model(entry.entries);
        g_menu_append_submenu(section, escape_mnemonics(entry.text).c_str(), G_MENU_MODEL(child));
        break;
      }
    }
  }
  // Closes the last run, which is also why a trailing separator adds nothing.
  close_section();
  return g_steal_pointer(&menu);
}

// Walks the tree depth first in menu order. A predefined entry contributes only when it has both
// an action and a key, which among the kinds shown holds only for quit (app.quit with <Control>q).
// Disabled items and items without a readable accelerator contribute nothing. An item's binding
// uses the detailed name built from win.menu-command and the item's id as target.
void collect_accelerators(const std::vector<Entry>& entries, std::vector<AcceleratorBinding>& out) {
  for (const Entry& entry : entries) {
    if (entry.kind == Entry::Kind::submenu) collect_accelerators(entry.entries, out);
    if (entry.kind == Entry::Kind::predefined) {
      const std::string_view action = predefined_action(entry.predefined);
      const std::string_view accelerator = predefined_accelerator(entry.predefined);
      if (!action.empty() && !accelerator.empty()) out.push_back({std::string(action), std::string(accelerator)});
      continue;
    }
    if (entry.kind != Entry::Kind::item || !entry.enabled) continue;
    const std::string accelerator = toolkit_accelerator(entry.accelerator);
    if (accelerator.empty()) continue;
    const std::string action = std::string("win.") + kCommandAction;
    // Sinks the floating variant so that g_autoptr owns it and frees it after printing.
    g_autoptr(GVariant) target = g_variant_ref_sink(g_variant_new_string(entry.id.c_str()));
    g_autofree gchar* detailed = g_action_print_detailed_name(action.c_str(), target);
    out.push_back({detailed, accelerator});
  }
}

// Empty when the item lacks the attribute or holds it as something other than a string.
std::string string_attribute(GMenuModel* model, int index, const char* name) {
  g_autofree gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  return value;
}

// `wrote` is shared by all sections of one level, so "---" goes only before a section that follows
// something already written. A submenu starts a fresh flag, so its first section gets no divider.
// Items print their label, action, printed target and bracketed accelerator. Submenus print only
// their title, then their children one level deeper.
void describe(GMenuModel* model, int depth, bool& wrote, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    g_autoptr(GMenuModel) section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
    if (section != nullptr) {
      if (wrote) out += indent + "---\n";
      describe(section, depth, wrote, out);
      continue;
    }
    out += indent + string_attribute(model, i, G_MENU_ATTRIBUTE_LABEL);
    wrote = true;
    g_autoptr(GMenuModel) submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU);
    if (submenu != nullptr) {
      out += "\n";
      bool child_wrote = false;
      describe(submenu, depth + 1, child_wrote, out);
      continue;
    }
    out += " -> " + string_attribute(model, i, G_MENU_ATTRIBUTE_ACTION);
    g_autoptr(GVariant) target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
    if (target != nullptr) {
      g_autofree gchar* text = g_variant_print(target, FALSE);
      out += std::string(" ") + text;
    }
    const std::string accelerator = string_attribute(model, i, "accel");
    if (!accelerator.empty()) out += " [" + accelerator + "]";
    out += "\n";
  }
}

}  // namespace

// The trailing return covers a value outside the enumeration.
std::string_view predefined_action(Predefined kind) {
  switch (kind) {
    case Predefined::about:
      return "app.about";
    case Predefined::quit:
      return "app.quit";
    case Predefined::close_window:
      return "win.close-window";
    case Predefined::undo:
      return "win.undo";
    case Predefined::redo:
      return "win.redo";
    case Predefined::cut:
      return "win.cut";
    case Predefined::copy:
      return "win.copy";
    case Predefined::paste:
      return "win.paste";
    case Predefined::select_all:
      return "win.select-all";
    case Predefined::minimize:
      return "win.minimize";
    case Predefined::maximize:
      return "win.maximize";
    case Predefined::fullscreen:
      return "win.fullscreen";
    // Application services and hiding belong to another platform's menu bar.
    case Predefined::services:
    case Predefined::hide:
    case Predefined::hide_others:
    case Predefined::show_all:
      return {};
  }
  return {};
}

// Only the text and children of each top-level entry are read. Each child model is released once
// the bar holds its own reference.
GMenu* to_gmenu(const MenuBar& bar) {
  g_autoptr(GMenu) model = g_menu_new();
  for (const Entry& submenu : bar.submenus) {
    g_autoptr(GMenu) child = submenu_model(submenu.entries);
    g_menu_append_submenu(model, escape_mnemonics(submenu.text).c_str(), G_MENU_MODEL(child));
  }
  return g_steal_pointer(&model);
}

std::vector<AcceleratorBinding> accelerators_of(const MenuBar& bar) {
  std::vector<AcceleratorBinding> out;
  collect_accelerators(bar.submenus, out);
  return out;
}

std::string describe_model(GMenuModel* model) {
  std::string out;
  bool wrote = false;
  describe(model, 0, wrote, out);
  return out;
}

// Builds the model, prints it and frees it in one step.
std::string describe_built_model(const MenuBar& bar) {
  g_autoptr(GMenu) model = to_gmenu(bar);
  return describe_model(G_MENU_MODEL(model));
}

}  // namespace kestrane::menu
