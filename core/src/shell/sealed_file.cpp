#include "shell/sealed_file.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <system_error>
#include <thread>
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

namespace {

// Writes the units of one part of a JSON string's content at `offset` in the
// file, a part at a time through a small buffer that stays in the cache
// (writing a memory file's pages is far quicker than touching them through a
// mapping). 0, or the error number of a failed write; -1 when the content is
// not a JSON string's or does not take `units` units.
int write_units(int fd, std::string_view content, std::size_t units, off_t offset) {
  std::vector<char16_t> part(std::size_t{32} << 10);
  JsonStringUtf16 converter(content);
  std::size_t written = 0;
  while (!converter.done()) {
    char16_t* out = part.data();
    if (!converter.next(out, part.data() + part.size())) return -1;
    const auto count = static_cast<std::size_t>(out - part.data());
    const auto* bytes = reinterpret_cast<const char*>(part.data());
    for (std::size_t done = 0; done < count * sizeof(char16_t);) {
      const ssize_t n = pwrite(fd, bytes + done, count * sizeof(char16_t) - done, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<std::size_t>(n);
      offset += n;
    }
    written += count;
  }
  return written == units ? 0 : -1;
}

// How many threads may share the work: the processors this process may run on, at most four.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 1, 4);
}

// Runs `work(i)` for each i below `count`, the first on this thread and each
// other on a thread of its own (or here when none can be had).
template <typename Work>
void run_parts(std::size_t count, Work work) {
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(work, i);
    } catch (const std::system_error&) {
      work(i);
    }
  }
  work(0);
  for (auto& thread : threads) thread.join();
}

}  // namespace

UniqueFd sealed_utf16_memory_file(const char* name, std::string_view content, std::size_t& units, std::string* error) {
  const auto fail = [error](int number) {
    if (error != nullptr) *error = number > 0 ? os_error_text(number) : std::string();
    return UniqueFd();
  };
  UniqueFd file(memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return fail(errno);
  // Megabytes are cut into parts converted side by side, each written where
  // the units before it end.
  const std::size_t count = std::clamp<std::size_t>(content.size() >> 20, 1, usable_processors());
  std::vector<std::string_view> parts;
  for (std::size_t i = 0, begin = 0; i < count; ++i) {
    const std::size_t end =
        i + 1 == count ? content.size() : json_string_cut_near(content, content.size() / count * (i + 1));
    parts.push_back(content.substr(begin, std::max(end, begin) - begin));
    begin = std::max(end, begin);
  }
  std::vector<std::size_t> lengths(parts.size());
  run_parts(parts.size(), [&](std::size_t i) { lengths[i] = json_string_utf16_length(parts[i]); });
  std::vector<int> results(parts.size());
  run_parts(parts.size(), [&](std::size_t i) {
    std::size_t before = 0;
    for (std::size_t k = 0; k < i; ++k) before += lengths[k];
    results[i] = write_units(file.get(), parts[i], lengths[i], static_cast<off_t>(before * sizeof(char16_t)));
  });
  for (const int result : results) {
    if (result != 0) return fail(result);
  }
  units = 0;
  for (const std::size_t length : lengths) units += length;
  if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return fail(errno);
  return file;
}

}  // namespace kestrane::shell
