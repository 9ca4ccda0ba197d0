#include "services/rope/rope_loader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "lib/dispatch/app_error.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace kestrane::rope_document {
namespace {

AppError load_failure(const std::string& text) { return AppError::other("Failed to load rope: " + text); }

}  // namespace

Rope load_rope_file(const project_files::ProjectFiles& project, const std::string& path) {
  // Nothing there and a folder fail as they always have, before the owner looks.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) throw AppError::io_errno(errno);
  if (S_ISDIR(info.st_mode)) throw load_failure(os_error_text(EISDIR));
  const project_files::OpenFile opened = project.open(path, kRopeFileLimit);
  const UniqueFd& fd = opened.file;
  std::uint64_t total = 0;

  Rope::Builder builder;
  const auto window = std::make_unique<char[]>(kLoadWindow);
  std::size_t held = 0;  // bytes at the front of the window not yet taken
  for (;;) {
    const ssize_t got = ::read(fd.get(), window.get() + held, kLoadWindow - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw load_failure(os_error_text(errno));
    }
    held += static_cast<std::size_t>(got);
    total += static_cast<std::uint64_t>(got);
    // A file that grows while it loads is held to the same bound.
    if (total > kRopeFileLimit) throw AppError::io_text(too_large_failure(opened.shown, kRopeFileLimit).text);
    const std::size_t valid = builder.append_utf8(std::string_view(window.get(), held));
    if (valid > 0) {
      std::memmove(window.get(), window.get() + valid, held - valid);
      held -= valid;
    }
    if (held == kLoadWindow) throw load_failure("stream did not contain valid UTF-8");
    if (got == 0) {
      if (held > 0) throw load_failure("stream contained invalid UTF-8");
      return builder.finish();
    }
  }
}

}  // namespace kestrane::rope_document
