#include "menu/gmenu_model.hpp"

#include <memory>

#include "menu/menu_text.hpp"
#include "menu/model_description.hpp"

namespace kestrane::menu {
namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// The shell's own texts; the underscore marks the mnemonic.
const char* predefined_text(Predefined kind) {
  switch (kind) {
    case Predefined::quit: return "_Quit";
    case Predefined::close_window: return "_Close Window";
    case Predefined::undo: return "_Undo";
    case Predefined::redo: return "_Redo";
    case Predefined::cut: return "Cu_t";
    case Predefined::copy: return "_Copy";
    case Predefined::paste: return "_Paste";
    case Predefined::select_all: return "Select _All";
    case Predefined::minimize: return "Mi_nimize";
    case Predefined::maximize: return "Ma_ximize";
    case Predefined::fullscreen: return "_Full Screen";
    default: return "";
  }
}

void append_item(GMenu* section, const Entry& entry) {
  const std::string label = escape_mnemonics(entry.text);
  Owned<GMenuItem> item(g_menu_item_new(label.c_str(), nullptr));
  const std::string action = std::string("win.") + (entry.enabled ? kCommandAction : kUnavailableAction);
  g_menu_item_set_action_and_target_value(item.get(), action.c_str(), g_variant_new_string(entry.id.c_str()));
  const std::string accelerator = toolkit_accelerator(entry.accelerator);
  if (!accelerator.empty()) g_menu_item_set_attribute(item.get(), "accel", "s", accelerator.c_str());
  g_menu_append_item(section, item.get());
}

void append_predefined(GMenu* section, const Entry& entry) {
  const std::string_view action = predefined_action(entry.predefined);
  if (action.empty()) return;
  const std::string label =
      entry.predefined == Predefined::about ? escape_mnemonics(entry.text) : predefined_text(entry.predefined);
  g_menu_append(section, label.c_str(), std::string(action).c_str());
}

GMenu* submenu_model(const std::vector<Entry>& entries) {
  GMenu* menu = g_menu_new();
  Owned<GMenu> section(g_menu_new());
  const auto close_section = [&] {
    // Separators around entries this platform leaves out collapse into one.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    }
    section.reset(g_menu_new());
  };
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::Kind::item: append_item(section.get(), entry); break;
      case Entry::Kind::predefined: append_predefined(section.get(), entry); break;
      case Entry::Kind::separator: close_section(); break;
      case Entry::Kind::submenu: {
        Owned<GMenu> child(submenu_model(entry.entries));
        g_menu_append_submenu(section.get(), escape_mnemonics(entry.text).c_str(), G_MENU_MODEL(child.get()));
        break;
      }
    }
  }
  close_section();
  return menu;
}

void collect_accelerators(const std::vector<Entry>& entries, std::vector<AcceleratorBinding>& out) {
  for (const Entry& entry : entries) {
    if (entry.kind == Entry::Kind::submenu) collect_accelerators(entry.entries, out);
    if (entry.kind != Entry::Kind::item || !entry.enabled) continue;
    const std::string accelerator = toolkit_accelerator(entry.accelerator);
    if (accelerator.empty()) continue;
    const std::string action = std::string("win.") + kCommandAction;
    GVariant* target = g_variant_ref_sink(g_variant_new_string(entry.id.c_str()));
    gchar* detailed = g_action_print_detailed_name(action.c_str(), target);
    out.push_back({detailed, accelerator});
    g_free(detailed);
    g_variant_unref(target);
  }
}

std::string string_attribute(GMenuModel* model, int index, const char* name) {
  gchar* value = nullptr;
  if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
  std::string out = value;
  g_free(value);
  return out;
}

void describe(GMenuModel* model, int depth, bool& wrote, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    if (Owned<GMenuModel> section{g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)}) {
      if (wrote) out += indent + "---\n";
      describe(section.get(), depth, wrote, out);
      continue;
    }
    out += indent + string_attribute(model, i, G_MENU_ATTRIBUTE_LABEL);
    wrote = true;
    if (Owned<GMenuModel> submenu{g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)}) {
      out += "\n";
      bool child_wrote = false;
      describe(submenu.get(), depth + 1, child_wrote, out);
      continue;
    }
    out += " -> " + string_attribute(model, i, G_MENU_ATTRIBUTE_ACTION);
    if (GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)) {
      gchar* text = g_variant_print(target, FALSE);
      out += std::string(" ") + text;
      g_free(text);
      g_variant_unref(target);
    }
    const std::string accelerator = string_attribute(model, i, "accel");
    if (!accelerator.empty()) out += " [" + accelerator + "]";
    out += "\n";
  }
}

}  // namespace

std::string_view predefined_action(Predefined kind) {
  switch (kind) {
    case Predefined::about: return "app.about";
    case Predefined::quit: return "app.quit";
    case Predefined::close_window: return "win.close-window";
    case Predefined::undo: return "win.undo";
    case Predefined::redo: return "win.redo";
    case Predefined::cut: return "win.cut";
    case Predefined::copy: return "win.copy";
    case Predefined::paste: return "win.paste";
    case Predefined::select_all: return "win.select-all";
    case Predefined::minimize: return "win.minimize";
    case Predefined::maximize: return "win.maximize";
    case Predefined::fullscreen: return "win.fullscreen";
    // Application services and hiding belong to another platform's menu bar.
    case Predefined::services:
    case Predefined::hide:
    case Predefined::hide_others:
    case Predefined::show_all: return {};
  }
  return {};
}

GMenu* to_gmenu(const MenuBar& bar) {
  GMenu* model = g_menu_new();
  for (const Entry& submenu : bar.submenus) {
    Owned<GMenu> child(submenu_model(submenu.entries));
    g_menu_append_submenu(model, escape_mnemonics(submenu.text).c_str(), G_MENU_MODEL(child.get()));
  }
  return model;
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

std::string describe_built_model(const MenuBar& bar) {
  Owned<GMenu> model(to_gmenu(bar));
  return describe_model(G_MENU_MODEL(model.get()));
}

}  // namespace kestrane::menu
