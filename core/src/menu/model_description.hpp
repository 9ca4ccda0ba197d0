#pragma once

// The built menu model as text, for checks that see no toolkit header.

#include <string>

#include "menu/menu_tree.hpp"

namespace kestrane::menu {

/// describe_model() of a fresh to_gmenu(bar).
std::string describe_built_model(const MenuBar& bar);

}  // namespace kestrane::menu
