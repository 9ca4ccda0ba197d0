#include "commands/cli_shim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "commands/catalog/cli_shim.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/command_table.hpp"
#include "services/file_paths.hpp"
#include "services/resource_dir.hpp"
#include "util/os_error.hpp"
#include "util/file_primitives.hpp"

namespace kestrane::commands {
namespace fs = std::filesystem;

namespace {

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

// The launcher is a short script: anything longer is some other file.
constexpr std::size_t kLargestLauncher = 1 << 20;

// The bytes of a regular file of launcher size; nothing for anything else (a
// folder, a pipe, a device) or a file that cannot be read. A pipe at the
// path never hangs the check.
std::optional<std::string> launcher_bytes(const fs::path& path) {
  std::string bytes;
  const FilePrimitives files;
  if (files.read_whole_file(path.string(), bytes, kLargestLauncher)) return std::nullopt;
  return bytes;
}

bool is_current(const fs::path& install_path, const fs::path& source) {
  if (is_link(install_path)) {
    std::error_code error;
    fs::path target = fs::read_symlink(install_path, error);
    if (error) return false;
    if (target.is_relative()) target = install_path.parent_path() / target;
    return canonical_or_same(target) == canonical_or_same(source);
  }
  // A copy placed by hand is current when it holds the launcher's very bytes.
  const auto installed = launcher_bytes(install_path);
  const auto shipped = launcher_bytes(source);
  return installed && shipped && *installed == *shipped;
}

// Why the entry at the install path must not be replaced; nothing when it
// may be: no entry, a link to nothing, a link to the launcher shipped now or
// to another copy of the program's launcher ("…/bundled-cli/kestrane", what
// an earlier install made), or a copy of the launcher's very bytes. Anything
// else is the writer's own.
std::optional<std::string> kept_entry(const fs::path& install_path, const fs::path& source) {
  struct stat entry {};
  if (::lstat(install_path.c_str(), &entry) != 0) return std::nullopt;
  const std::string path = path_text(install_path);
  const std::string advice = "; it was left as it is. Move or remove it, then install again.";
  if (S_ISLNK(entry.st_mode)) {
    struct stat target_info {};
    if (::stat(install_path.c_str(), &target_info) != 0) return std::nullopt;
    if (is_current(install_path, source)) return std::nullopt;
    std::error_code error;
    const fs::path target = fs::read_symlink(install_path, error);
    if (error) return path + " is a link that could not be read" + advice;
    if (target.filename() == "kestrane" && target.parent_path().filename() == "bundled-cli") return std::nullopt;
    return path + " is a link to " + path_text(target) + ", not to Kestrane's launcher" + advice;
  }
  if (S_ISDIR(entry.st_mode)) return path + " is a folder" + advice;
  if (S_ISREG(entry.st_mode) && is_current(install_path, source)) return std::nullopt;
  return path + " is a file that is not Kestrane's launcher" + advice;
}

[[noreturn]] void link_failed(const fs::path& install_path, int error) {
  throw AppError::other("could not create symlink at " + path_text(install_path) + ": " + os_error_text(error) +
                        " — try running with sudo or pick a writable directory");
}

}  // namespace

ShimPlaces default_shim_places() {
#ifdef KESTRANE_TEST_BUILD
  // End-to-end tests run as root: the real install path would be written.
  if (const char* path = std::getenv("KESTRANE_TEST_CLI_SHIM_PATH"); path != nullptr && *path != '\0') {
    return ShimPlaces{path, &resource_dir};
  }
#endif
  return ShimPlaces{"/usr/local/bin/kestrane", &resource_dir};
}

fs::path launcher_source(const ShimPlaces& places) {
  fs::path folder;
  try {
    folder = places.resource_dir();
  } catch (const std::exception& error) {
    throw AppError::other(std::string("could not locate resource dir: ") + error.what());
  }
  fs::path source = folder / "bundled-cli" / "kestrane";
  if (!exists_following(source)) throw AppError::file_not_found(path_text(source));
  return source;
}

CliShimStatus probe_cli_shim(const ShimPlaces& places) {
  const fs::path source = launcher_source(places);
  CliShimStatus status;
  status.install_path = path_text(places.install_path);
  status.source_path = path_text(source);
  status.installed = exists_following(places.install_path) || is_link(places.install_path);
  status.up_to_date = status.installed && is_current(places.install_path, source);
  return status;
}

CliShimStatus install_cli_shim_at(const ShimPlaces& places) {
  const fs::path source = launcher_source(places);
  const fs::path folder = places.install_path.parent_path();
  std::error_code error;
  if (!folder.empty()) fs::create_directories(folder, error);
  if (error) {
    throw AppError::other("could not create install directory " + path_text(folder) + ": " +
                          os_error_text(error.value()));
  }
  // Only the program's own launcher, or a link to nothing, is replaced.
  if (std::optional<std::string> refusal = kept_entry(places.install_path, source)) throw AppError::other(*refusal);

  // The new link is made beside the old entry and renamed over it, so the
  // writer keeps a launcher (or their own file) whatever fails.
  fs::path staged = places.install_path;
  staged += ".kestrane-tmp";
  const FilePrimitives files;
  files.unlink(staged.c_str());
  if (files.symlink(source.c_str(), staged.c_str()) != 0) link_failed(places.install_path, errno);
  if (files.rename(staged.c_str(), places.install_path.c_str()) != 0) {
    const int failure = errno;
    files.unlink(staged.c_str());
    link_failed(places.install_path, failure);
  }
  return probe_cli_shim(places);
}

CliShimStatus cli_shim_status() { return probe_cli_shim(default_shim_places()); }

CliShimStatus install_cli_shim() { return install_cli_shim_at(default_shim_places()); }

void bind_cli_shim_commands(command::CommandTable& table) {
  table.bind(catalog::cli_shim_status, &cli_shim_status);
  table.bind(catalog::install_cli_shim, &install_cli_shim);
}

}  // namespace kestrane::commands
