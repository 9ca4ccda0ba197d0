#pragma once

#include <filesystem>

namespace kestrane {

/// The folder the program's resource files ship in: "<prefix>/lib/kestrane"
/// for a program installed as "<prefix>/bin/kestrane", else the program's own
/// folder (a build tree). Throws std::runtime_error with the reason when the
/// program's own file cannot be found.
std::filesystem::path resource_dir();

}  // namespace kestrane
