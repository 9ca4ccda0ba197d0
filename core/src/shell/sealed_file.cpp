#include "shell/sealed_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace kestrane::shell
