#include "shell/sealed_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "shell/held_reply_text.hpp"
#include "util/os_error.hpp"
#include "util/write_all.hpp"

namespace kestrane::shell {

UniqueFd sealed_memory_file(const char* name, std::string_view text, std::string* error) {
  const auto fail = [error](int number) {
    if (error != nullptr) *error = os_error_text(number);
    return UniqueFd();
  };
  UniqueFd file(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return fail(errno);
  if (const int error_number = write_all(file.get(), text)) return fail(error_number);
  if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return fail(errno);
  return file;
}

UniqueFd sealed_utf16_memory_file(const char* name, std::string_view content, std::size_t& units, std::string* error) {
  const auto fail = [error](int number) {
    if (error != nullptr) *error = number != 0 ? os_error_text(number) : std::string();
    return UniqueFd();
  };
  UniqueFd file(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return fail(errno);
  // A part at a time through a small buffer that stays in the cache: writing
  // the file's pages is far quicker than touching them through a mapping.
  std::vector<char16_t> part(std::size_t{32} << 10);
  JsonStringUtf16 converter(content);
  units = 0;
  while (!converter.done()) {
    char16_t* out = part.data();
    if (!converter.next(out, part.data() + part.size())) return fail(0);
    const auto count = static_cast<std::size_t>(out - part.data());
    const std::string_view bytes(reinterpret_cast<const char*>(part.data()), count * sizeof(char16_t));
    if (const int error_number = write_all(file.get(), bytes)) return fail(error_number);
    units += count;
  }
  if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return fail(errno);
  return file;
}

}  // namespace kestrane::shell
