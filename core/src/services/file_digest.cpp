#include "services/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "lib/dispatch/app_error.hpp"
#include "util/unique_fd.hpp"

namespace kestrane {

Blake3Digest hash_file_contents(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw AppError::io_errno(errno);
  Blake3Hasher hasher;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    hasher.update({buffer.data(), static_cast<std::size_t>(got)});
  }
  return hasher.digest();
}

}  // namespace kestrane
