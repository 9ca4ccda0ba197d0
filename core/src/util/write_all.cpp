/*
 * Writes a whole buffer to a descriptor with write(2), retrying on EINTR and resuming after short
 * writes; returns 0 or an errno value.
 */
#include "util/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace kestrane {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace kestrane
