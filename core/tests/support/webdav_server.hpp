#pragma once

// A real WebDAV server for tests: `rclone serve webdav` over a folder, on a
// free loopback port, with Basic authentication. Stopped with the object.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kestrane::test {

class RcloneWebDav {
 public:
  RcloneWebDav(const std::filesystem::path& root, std::string user, std::string password);
  ~RcloneWebDav();
  RcloneWebDav(const RcloneWebDav&) = delete;
  RcloneWebDav& operator=(const RcloneWebDav&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string base_url() const;
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  std::string user_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kestrane::test
