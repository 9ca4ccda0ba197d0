#pragma once

// Lowers the descriptor limit of the test process for as long as it lives.

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/dispatch/app_error.hpp"

namespace kestrane::test {

// Lowers the descriptor limit of the process so that only `spare` more
// descriptors can be opened, until it goes.
class ScarceDescriptors {
 public:
  explicit ScarceDescriptors(int spare) {
    // The undefined-behaviour sanitizer checks an object's type the first
    // time through a pipe it opens; short of descriptors it takes any such
    // object for a bad one. The errors the code under test makes are checked
    // once here, while descriptors are to be had.
    [[maybe_unused]] const std::string warmed = AppError::io_errno(EMFILE).what();
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // The descriptors open, less the listing's own, which is closed by the
    // time the limit is set.
    std::vector<int> open;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != ::dirfd(listing)) open.push_back(fd);
    }
    ::closedir(listing);
    // The limit is the first descriptor number not to be had: below it, `spare` free ones.
    int limit = 0;
    for (int free = 0;; ++limit) {
      if (std::find(open.begin(), open.end(), limit) != open.end()) continue;
      if (free++ == spare) break;
    }
    rlimit scarce = saved_;
    scarce.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_NOFILE, &scarce);
  }
  ~ScarceDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  ScarceDescriptors(const ScarceDescriptors&) = delete;
  ScarceDescriptors& operator=(const ScarceDescriptors&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace kestrane::test
