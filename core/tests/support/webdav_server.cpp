/*
 * Starts real WebDAV servers (Apache httpd with mod_dav, or rclone) as child processes on a
 * loopback port, and stops them with SIGTERM in their destructors. Each constructor takes a port
 * from free_port and launches the server through spawn, with its output going to a log file. It
 * then polls with accepts until the port takes connections, and throws if the child exits first or
 * 60 seconds pass. The Apache server first gets a config and a password file written into a folder
 * beside the served root.
 */
#include "support/webdav_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "services/base64.hpp"

namespace kestrane::test {
namespace {

// Binding to port zero lets the kernel choose an unused port, which getsockname reads back; the
// socket is closed at once so that the server can bind that port.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A connect that succeeds means something is listening on the loopback port.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Polls every 20 ms. The non-blocking waitpid tells a child that already exited apart from one
// that is still starting.
void wait_until_serving(pid_t pid, int port, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!accepts(port)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error(std::string(what) + " ended at start");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Starts a server whose output goes to `log`, never to the test's own output:
// a server left behind by a test that crashed would keep the test runner's
// pipe open, and the runner would wait for it for ever. It also ends with the
// test process.
pid_t spawn(std::vector<std::string> argv, const std::string& log) {
  // The parent's pid is taken before fork so that the child can tell whether its parent has
  // already gone.
  const pid_t parent = ::getpid();
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // PR_SET_PDEATHSIG only covers a parent that dies after it is set. If the parent exited before
    // that, getppid no longer matches, and the child quits rather than run on unowned.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // stdin comes from /dev/null and stdout and stderr go to the log. The originals carry
    // O_CLOEXEC and vanish at exec, while the dup2 copies stay. Exit code 127 marks a server that
    // could not be started.
    if (null < 0 || out < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The server's own words, for a message about its start.
std::string log_text(const std::string& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Capped at 2000 characters, and prefixed with ": " so that a caller can append it straight to
  // its message.
  return text.empty() ? "" : ": " + text.substr(0, 2000);
}

constexpr const char* kApacheModules = "/usr/lib/apache2/modules";

}  // namespace

bool apache_available() {
  return ::access("/usr/sbin/apache2", X_OK) == 0 &&
         ::access((std::string(kApacheModules) + "/mod_dav_fs.so").c_str(), R_OK) == 0;
}

// home_ sits beside root, for example /tmp/x/data.httpd for /tmp/x/data, so the config, logs,
// password file and lock database stay outside the served folder.
ApacheWebDav::ApacheWebDav(const std::filesystem::path& root, std::string user, std::string password)
    : home_(root.parent_path() / (root.filename().string() + ".httpd")), port_(free_port()) {
  namespace fs = std::filesystem;
  fs::create_directories(home_);
  fs::create_directories(root);
  // The password file in httpd's "{SHA}" form (Base64 of the SHA-1 digest),
  // written here rather than by htpasswd, which lives in another package.
  const std::string htpasswd = (home_ / "htpasswd").string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The password line holds the Base64 of the raw SHA-1 digest, with no salt.
  if (EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 failed");
  }
  std::ofstream(htpasswd) << user << ":{SHA}"
                          << encode_base64(std::string_view(reinterpret_cast<const char*>(digest), length)) << "\n";
  const std::string modules = kApacheModules;
  std::ofstream conf(home_ / "httpd.conf");
  conf << "ServerRoot " << home_.string() << "\nServerName 127.0.0.1\nListen 127.0.0.1:" << port_ << "\nPidFile "
       << (home_ / "httpd.pid").string() << "\nErrorLog " << (home_ / "error.log").string() << "\n";
  // The event MPM lets httpd run at all, the auth modules give Basic authentication against the
  // file, and dav with dav_fs serves the folder.
  for (const char* module :
       {"mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user", "dav", "dav_fs"}) {
    conf << "LoadModule " << module << "_module " << modules << "/mod_" << module << ".so\n";
  }
  // Under root, httpd is told to serve as nobody, because it refuses to serve as root.
  if (::geteuid() == 0) conf << "User nobody\nGroup nogroup\n";
  conf << "DavLockDB " << (home_ / "davlock").string() << "\nDocumentRoot " << root.string() << "\n<Directory "
       << root.string() << ">\n  Dav On\n  AuthType Basic\n  AuthName dav\n  AuthUserFile " << htpasswd
       << "\n  Require valid-user\n</Directory>\n";
  conf.close();
  if (::geteuid() == 0) {
    // The served folders belong to the user httpd serves as; their parent
    // lets that user through.
    const std::string hand_over = "chown -R nobody:nogroup '" + root.string() + "' '" + home_.string() +
                                  "' && chmod o+x '" + root.parent_path().string() + "'";
    // A non-zero status from the shell stops the constructor before any server is started.
    if (std::system(hand_over.c_str()) != 0) throw std::runtime_error("chown failed");
  }
  pid_ = spawn({"/usr/sbin/apache2", "-f", (home_ / "httpd.conf").string(), "-DFOREGROUND"},
               (home_ / "output.log").string());
  try {
    // Throws if apache2 exits before listening or is not listening within 60 seconds.
    wait_until_serving(pid_, port_, "apache2");
  } catch (...) {
    pid_ = -1;
    throw;
  }
}

// A blocking waitpid after SIGTERM makes sure the server is gone and reaped before its folder is
// removed.
ApacheWebDav::~ApacheWebDav() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  // Only the server's own folder is removed; the served root is left to the caller.
  std::filesystem::remove_all(home_, ignored);
}

std::string ApacheWebDav::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The log name carries the test process's pid and the port, so servers in parallel test processes,
// or several in one process, each get their own log.
RcloneWebDav::RcloneWebDav(const std::filesystem::path& root, std::string user, std::string password)
    : user_(std::move(user)),
      password_(std::move(password)),
      port_(free_port()),
      log_("/tmp/kestrane-rclone-" + std::to_string(::getpid()) + "-" + std::to_string(port_) + ".log") {
  // "--config /dev/null" gives rclone an empty configuration, and "--log-level ERROR" keeps the
  // log to failures.
  std::vector<std::string> argv{
      "rclone",      "serve", "webdav", root.string(), "--addr",   "127.0.0.1:" + std::to_string(port_),
      "--user",      user_,   "--pass", password_,     "--config", "/dev/null",
      "--log-level", "ERROR"};
  pid_ = spawn(argv, log_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The same wait as wait_until_serving, written out here so that the failure message can include
  // the server's log.
  while (!accepts(port_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("rclone serve webdav ended at start (is rclone installed?)" + log_text(log_));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("rclone serve webdav did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Stops and reaps the server, then deletes its log; the served root is left in place.
RcloneWebDav::~RcloneWebDav() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(log_.c_str());
}

std::string RcloneWebDav::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace kestrane::test
