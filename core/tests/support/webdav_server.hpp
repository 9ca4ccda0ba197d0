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
  std::string log_;
  pid_t pid_ = -1;
};

/// Apache httpd with mod_dav in the foreground over `root`, on a free
/// loopback port, with Basic authentication; run as "nobody" when the tests
/// run as root (httpd refuses to serve as root), so `root` and its parent are
/// handed to that user.
class ApacheWebDav {
 public:
  ApacheWebDav(const std::filesystem::path& root, std::string user, std::string password);
  ~ApacheWebDav();
  ApacheWebDav(const ApacheWebDav&) = delete;
  ApacheWebDav& operator=(const ApacheWebDav&) = delete;

  std::string base_url() const;

 private:
  std::filesystem::path home_;
  int port_ = 0;
  pid_t pid_ = -1;
};

/// Whether the Apache httpd binary and its DAV module are installed.
bool apache_available();

}  // namespace kestrane::test
