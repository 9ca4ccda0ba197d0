/*
 * Converts menu text and accelerators into the toolkit's notation. Labels get their underscores
 * doubled, a mnemonic is marked by a single underscore, and "Modifier+Key" accelerators become
 * bracketed modifiers followed by a key name.
 */
#include "menu/menu_text.hpp"

#include <array>
#include <utility>

namespace kestrane::menu {
namespace {

// Several spellings map to Control, the primary modifier here. An unknown name returns empty,
// which makes the whole accelerator unreadable.
std::string_view modifier_of(std::string_view name) {
  if (name == "CmdOrCtrl" || name == "CommandOrControl" || name == "Ctrl" || name == "Control") return "<Control>";
  if (name == "Shift") return "<Shift>";
  if (name == "Alt") return "<Alt>";
  if (name == "Super") return "<Super>";
  return {};
}

// Single punctuation bytes get their key names and single capitals are lowered ("N" gives "n").
// Longer names such as "F5" pass through as written.
std::string key_name(std::string_view key) {
  static constexpr std::array<std::pair<char, std::string_view>, 12> kPunctuation{{
      {',', "comma"},
      {'+', "plus"},
      {'.', "period"},
      {'/', "slash"},
      {'-', "minus"},
      {'=', "equal"},
      {';', "semicolon"},
      {'\'', "apostrophe"},
      {'[', "bracketleft"},
      {']', "bracketright"},
      {'\\', "backslash"},
      {'`', "grave"},
  }};
  if (key.size() != 1) return std::string(key);
  const char c = key.front();
  for (const auto& [symbol, name] : kPunctuation) {
    if (symbol == c) return std::string(name);
  }
  if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  return std::string(key);
}

}  // namespace

std::string escape_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::string with_mnemonic(std::string_view text, char key) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string out = escape_mnemonics(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (lower(out[i]) == lower(key)) return out.insert(i, 1, '_');
  }
  const char upper = key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
  return out + "(_" + upper + ")";
}

std::string toolkit_accelerator(std::string_view accelerator) {
  std::string out;
  while (true) {
    const std::size_t plus = accelerator.find('+', 1);  // "CmdOrCtrl++" ends in the key "+"
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = modifier_of(accelerator.substr(0, plus));
    if (modifier.empty()) return {};
    out += modifier;
    accelerator.remove_prefix(plus + 1);
  }
  // A modifier with nothing after it ("Ctrl+") leaves no key, so the result is empty. Trace
  // "CmdOrCtrl+Shift+N": it yields "<Control>", then "<Shift>", then the key "N" as "n".
  // "CmdOrCtrl++" gives "<Control>plus".
  if (accelerator.empty()) return {};
  return out + key_name(accelerator);
}

}  // namespace kestrane::menu
