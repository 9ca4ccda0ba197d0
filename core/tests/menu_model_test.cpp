// The native menu as built: read back from the GIO menu model GTK shows
// (no display needed), against golden dumps.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/version.hpp"
#include "lib/wire/wire.hpp"
#include "menu/menu_types.hpp"
#include "menu/menu_text.hpp"
#include "menu/menu_tree.hpp"
#include "menu/model_description.hpp"

namespace kestrane::menu {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KESTRANE_TEST_FIXTURES) + "/menu/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every label is its own field name, so the dump shows where each one lands;
// most of them hold "_", which must show as written.
MenuLabels field_name_labels() {
  MenuLabels labels;
  const auto& names = wire::field_wire_names<MenuLabels>();
  wire::for_each_indexed(wire::shape_of<MenuLabels>.fields,
                         [&](const auto& f, auto index) { labels.*(f.member) = names[index]; });
  return labels;
}

TEST(MenuModel, DefaultMenuHasTheEnglishTextsAndAnEmptyOpenRecent) {
  EXPECT_EQ(describe_built_model(default_menu()), fixture("english_default.txt"));
}

TEST(MenuModel, LabelsAndRecentProjectsLandVerbatimInTheirPlaces) {
  std::vector<RecentEntry> recent;
  for (int k = 1; k <= 12; ++k) recent.push_back({"Book_" + std::to_string(k), "/home/a/Book " + std::to_string(k)});
  recent[1] = {"", "/home/a/it's"};
  const MenuBar bar = build_menu(field_name_labels(), recent);
  EXPECT_EQ(describe_built_model(bar), fixture("field_names_twelve_recent.txt"));
  // The product's own name and version never come from the labels.
  EXPECT_EQ(bar.about.name, "Kestrane");
  EXPECT_EQ(bar.about.version, KESTRANE_VERSION);
}

TEST(MenuModel, HelpMenuOffersTheUpdateCheckOnlyWhenTheBuildHasIt) {
  const auto help = [](MenuOptions options) {
    const MenuBar bar = build_menu(english_labels(), {}, options);
    std::vector<std::string> ids;
    for (const Entry& entry : bar.submenus.back().entries)
      ids.push_back(entry.kind == Entry::Kind::separator ? "---" : entry.id);
    return ids;
  };
  EXPECT_EQ(help({.update_check = true}), (std::vector<std::string>{"check-for-updates", "---", "about"}));
  EXPECT_EQ(help({.update_check = false}), (std::vector<std::string>{"about"}));
  EXPECT_EQ(MenuOptions{}.update_check, kUpdateCheckBuilt);
}

TEST(MenuModel, AcceleratorsAndLabelsInTheToolkitsNotation) {
  const std::pair<const char*, const char*> accelerators[] = {
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+Shift+N", "<Control><Shift>n"},
      {"CmdOrCtrl+G", "<Control>g"},
      {"Alt+F4", "<Alt>F4"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"", ""},
      {"Hyper+K", ""},
      {"CmdOrCtrl+", ""},
  };
  for (const auto& [given, expected] : accelerators) EXPECT_EQ(toolkit_accelerator(given), expected) << given;
  EXPECT_EQ(escape_mnemonics("my_book __x"), "my__book ____x");
  EXPECT_EQ(escape_mnemonics("Open Recent"), "Open Recent");
  // A standard item keeps its key in any language: on its letter, else after the text.
  const std::tuple<const char*, char, const char*> mnemonics[] = {
      {"Select All", 'a', "Select _All"},
      {"Cut", 't', "Cu_t"},
      {"Quit", 'q', "_Quit"},
      {"退出", 'q', "退出(_Q)"},
      {"全选", 'a', "全选(_A)"},
      {"my_quit", 'q', "my___quit"},
      {"", 'f', "(_F)"},
  };
  for (const auto& [text, key, expected] : mnemonics) EXPECT_EQ(with_mnemonic(text, key), expected) << text;
}

}  // namespace
}  // namespace kestrane::menu
