#pragma once

// Texts of the menu as the toolkit reads them.

#include <string>
#include <string_view>

namespace kestrane::menu {

/// `text` with every "_" doubled, so the toolkit shows it as written instead
/// of taking it as the mark of a mnemonic ("my_book" stays "my_book").
std::string escape_mnemonics(std::string_view text);

/// `text` as it shows, with the mnemonic on `key`: on the first letter
/// that is `key` in either case ("Select All", 'a' -> "Select _All"), else
/// added after the text in brackets ("退出", 'q' -> "退出(_Q)").
std::string with_mnemonic(std::string_view text, char key);

/// An accelerator in "CmdOrCtrl+Shift+N" notation in the toolkit's own
/// ("<Control><Shift>n"); the primary modifier is Control. Empty for an
/// empty or unreadable accelerator.
std::string toolkit_accelerator(std::string_view accelerator);

}  // namespace kestrane::menu
