/*
 * Replaces the program's file on disk through a temporary file created beside it, so the final
 * rename stays within one folder. program_file_replaceable makes and deletes such a file to prove
 * the folder is writable; replace_program_file writes, sets permissions on and syncs it, renames
 * it over the old file, then syncs the folder.
 */
#include "lib/update/program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/write_all.hpp"

namespace kestrane::update {
namespace {

// "/opt/k" gives "/opt", "/k" gives "/" and "k", with no slash, gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string not_writable(const std::string& path, int error) {
  return "Kestrane cannot replace its program file " + path + " (" + std::strerror(error) +
         "). It was installed where your account cannot write; update it with the tool that installed it.";
}

// A file of our own beside `path`, open; the path is filled in.
UniqueFd temp_beside(const std::string& path, std::string& temp_path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  // For "/opt/k" the pattern is "/opt/.k.update-XXXXXX"; with no slash, rfind gives npos and npos
  // + 1 is 0, so the whole path is the name.
  std::string pattern = folder_of(path) + "/." + name + ".update-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  const FilePrimitives files;
  UniqueFd fd(files.mkstemp(temp.data()));
  temp_path = temp.data();
  return fd;
}

// A path that cannot be stat'ed or is not a regular file is refused before any temporary file is
// made; `old` keeps the stat for its mode.
std::optional<std::string> check_program_file(const std::string& path, struct stat& old) {
  if (::stat(path.c_str(), &old) != 0) {
    return "Kestrane cannot find its program file " + path + " (" + std::strerror(errno) + ")";
  }
  if (!S_ISREG(old.st_mode)) return "Kestrane's program file " + path + " is not a regular file";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> program_file_replaceable(const std::string& path) {
  struct stat old {};
  if (auto wrong = check_program_file(path, old)) return wrong;
  std::string temp_path;
  UniqueFd fd = temp_beside(path, temp_path);
  if (!fd) return not_writable(path, errno);
  const FilePrimitives files;
  files.unlink(temp_path.c_str());
  return std::nullopt;
}

std::optional<std::string> replace_program_file(const std::string& path, std::span<const unsigned char> bytes) {
  struct stat old {};
  if (auto wrong = check_program_file(path, old)) return wrong;
  const std::string folder = folder_of(path);
  std::string temp_path;
  UniqueFd fd = temp_beside(path, temp_path);
  if (!fd) return not_writable(path, errno);

  // The old permission bits are kept and owner read and execute added, so 0644 becomes 0744.
  const mode_t mode = (old.st_mode & 07777) | S_IXUSR | S_IRUSR;
  std::optional<std::string> failure;
  if (const int error = write_all(fd.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
    failure = "Kestrane could not write the new version beside " + path + " (" + std::strerror(error) + ")";
  } else if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    failure = "Kestrane could not prepare the new version beside " + path + " (" + std::strerror(errno) + ")";
  }
  // The descriptor is closed before the rename or the cleanup unlink; on any failure the temporary
  // file is removed and the old file stays.
  fd.reset();
  const FilePrimitives files;
  if (!failure && files.rename(temp_path.c_str(), path.c_str()) != 0) failure = not_writable(path, errno);
  if (failure) {
    files.unlink(temp_path.c_str());
    return failure;
  }
  // The rename itself must survive a power cut.
  if (UniqueFd dir(files.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return std::nullopt;
}

}  // namespace kestrane::update
