#include "services/file_digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "lib/dispatch/app_error.hpp"
#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/whole_file.hpp"

namespace kestrane {

Blake3Digest hash_file_contents(const std::filesystem::path& path) {
  // Only a regular file: a pipe or device swapped in under the name would
  // block or never end.
  const FilePrimitives files;
  const RegularFile opened = files.open_regular_file(path.native());
  if (opened.failure) throw AppError::io_text(opened.failure->text);
  const UniqueFd& file = opened.file;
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
