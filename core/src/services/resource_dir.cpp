#include "services/resource_dir.hpp"

#include <stdexcept>
#include <system_error>

#include "util/os_error.hpp"

// Where an installed program's resources lie, relative to the program's own
// folder; the build sets it from the install layout.
#ifndef KESTRANE_INSTALLED_RESOURCES
#define KESTRANE_INSTALLED_RESOURCES "../share/kestrane"
#endif

namespace kestrane {

std::filesystem::path resource_dir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error(os_error_text(error.value()));
  const std::filesystem::path folder = program.parent_path();
  // A build tree keeps the resources beside the program.
  if (std::filesystem::is_directory(folder / "bundled-templates", error)) return folder;
  const std::filesystem::path installed = (folder / KESTRANE_INSTALLED_RESOURCES).lexically_normal();
  if (std::filesystem::is_directory(installed, error)) return installed;
  return folder;
}

}  // namespace kestrane
