#include "services/resource_dir.hpp"

#include <stdexcept>
#include <system_error>

#include "util/os_error.hpp"

namespace kestrane {

std::filesystem::path resource_dir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error(os_error_text(error.value()));
  const std::filesystem::path folder = program.parent_path();
  if (folder.filename() == "bin") {
    const std::filesystem::path installed = folder.parent_path() / "lib" / "kestrane";
    if (std::filesystem::is_directory(installed, error)) return installed;
  }
  return folder;
}

}  // namespace kestrane
