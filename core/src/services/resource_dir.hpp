#pragma once

#include <filesystem>

namespace kestrane {

/// The folder the program's resource files ship in: the program's own folder
/// in a build tree (it holds "bundled-templates"), else "<prefix>/share/kestrane"
/// for a program installed as "<prefix>/bin/kestrane" (the install layout
/// decides the relative path), else the program's own folder. Throws
/// std::runtime_error with the reason when the program's own file cannot be
/// found.
std::filesystem::path resource_dir();

}  // namespace kestrane
