/*
 * Decides once at start-up where the process keeps its per-user data, then serves that choice for
 * the rest of the process. decide() looks for the marker file beside the canonical executable, or
 * in the working folder when the executable cannot be found. With the marker, it creates
 * "<folder>/data" as a private folder and checks that a file can be made there. Without it, the
 * data root is ".kestrane" under HOME, or under the user database's home when HOME is missing or
 * empty. init() runs decide() with the system probe, stops the process on failure, and fills the
 * slot that config() and its wrappers read.
 */
#include "services/portable.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/debug_quote.hpp"
#include "util/file_primitives.hpp"
#include "util/os_error.hpp"
#include "util/program_environment.hpp"

namespace kestrane::portable {
namespace {

constexpr std::string_view kMarkerName = "portable.dat";
constexpr std::string_view kDataName = "data";
constexpr std::string_view kHomeDataName = ".kestrane";
constexpr std::string_view kMoveAdvice = ". Move Kestrane out of Program Files or any read-only location.";
// The data folder holds credentials (settings, sync configuration), so only
// its owner may look inside; missing parents keep the usual permissions.
constexpr mode_t kDataRootMode = 0700;

// Adds a slash only between a non-empty folder and the name: join("/opt/k", "data") gives
// "/opt/k/data", and join("", "x") gives "x".
std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// An unset function reads as "not found" instead of throwing std::bad_function_call.
std::optional<std::string> call(const std::function<std::optional<std::string>()>& source) {
  if (!source) return std::nullopt;
  return source();
}

// An empty value counts as missing, so an empty HOME falls through to the user database.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// realpath with a null buffer allocates its result, which is copied and then freed; the result is
// nullopt when any part of the path cannot be resolved.
std::optional<std::string> canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// `path` is canonical: absolute, no trailing slash except for "/" itself.
std::optional<std::string> parent_of_canonical(const std::string& path) {
  // "/opt/k/bin" gives "/opt/k", "/bin" gives "/" (slash at index 0), and "/" has no parent.
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Where to look for the marker; "." (the working directory) when the
// executable's own folder cannot be found.
std::string executable_folder(const Probe& probe) {
  const auto executable = call(probe.executable_path);
  if (!executable) return ".";
  const auto resolved = canonical(*executable);
  if (!resolved) return ".";
  return parent_of_canonical(*resolved).value_or(".");
}

// stat follows symbolic links, so a marker that links to an existing file counts and a dangling
// link does not.
bool exists_following_links(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Trailing slashes go first, so "a/b//" gives "a". A name without a slash gives the empty string,
// which create_directories takes as nothing to create.
std::optional<std::string> lexical_parent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int make_directory(const std::string& path, mode_t mode) {
  // A failed mkdir counts as success only when a directory now stands at the path; EEXIST for a
  // plain file is reported.
  if (::mkdir(path.c_str(), mode) == 0) return 0;
  const int error = errno;
  return is_directory(path) ? 0 : error;
}

// Creates `path` and its missing parents; an existing folder is fine.
// Answers 0 or the errno of the step that failed.
int create_directories(const std::string& path, mode_t mode) {
  if (path.empty()) return 0;
  const int error = make_directory(path, mode);
  // Only ENOENT, a missing parent, leads to creating parents; any other error returns at once.
  if (error != ENOENT) return error;
  const auto parent = lexical_parent(path);
  if (!parent) return error;
  // Parents are made with 0777 less the umask; only the final folder gets the requested mode.
  if (const int parent_error = create_directories(*parent, 0777)) return parent_error;
  return make_directory(path, mode);
}

// Answers 0 when a fresh private file could be created (and removed again).
int probe_writable(const std::string& folder) {
  // mkstemp replaces the six X's and creates the file exclusively, readable and writable by its
  // owner only.
  const std::string pattern = join(folder, ".tmpXXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const FilePrimitives files;
  const int fd = files.mkstemp(name.data());
  if (fd < 0) return errno;
  ::close(fd);
  files.unlink(name.data());
  return 0;
}

Decision fatal(std::string message) { return Decision{std::nullopt, std::move(message)}; }

Decision decide_portable(const std::string& folder) {
  const std::string root = join(folder, kDataName);
  // Checked before creating, so data_root_made records whether this call made the folder.
  const bool found = is_directory(root);
  if (const int error = create_directories(root, kDataRootMode)) {
    return fatal("Portable mode: cannot create data directory at " + root + ": " + os_error_text(error) +
                 std::string(kMoveAdvice));
  }
  if (const int error = probe_writable(root)) {
    return fatal("Portable mode: data directory at " + root + " is not writable: " + os_error_text(error) +
                 std::string(kMoveAdvice));
  }
  return Decision{PortableConfig{true, root}, {}, !found};
}

Decision decide_home(const Probe& probe) {
  auto home = non_empty(call(probe.home_env));
  if (!home) home = non_empty(call(probe.passwd_home));
  if (!home) return fatal("Cannot determine home directory for Kestrane user data");
  // Home mode creates and checks nothing; data_root_made stays false.
  return Decision{PortableConfig{false, join(*home, kHomeDataName)}, {}};
}

[[noreturn]] void stop(const std::string& message) {
  // Flushes stdout first so earlier output is not lost; _Exit skips atexit handlers and static
  // destructors.
  std::fflush(stdout);
  const std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

// Filled once, before any other thread exists; read-only afterwards.
std::optional<PortableConfig>& slot() {
  static auto* const stored = new std::optional<PortableConfig>();  // never destroyed: workers may outlive main
  return *stored;
}

bool& made_slot() {
  static bool made = false;
  return made;
}

// Where a portable copy keeps the caches of its processes, as an absolute path.
std::string cache_folder(const PortableConfig& config) {
  std::string root = config.data_root;
  if (!root.starts_with('/')) {
    // The executable's folder was not found: the data root is relative to the working folder.
    if (const auto absolute = canonical(root)) root = *absolute;
  }
  return join(root, "cache");
}

std::optional<std::string> read_executable_link() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // A length equal to the buffer size may be truncated, so the buffer doubles (256, 512, …) and
    // the link is read again.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> read_home_variable() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::string(home);
}

std::optional<std::string> read_passwd_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no fixed limit; 1024 is used then, doubled on each ERANGE.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A zero error with a null result means no entry exists for this user id.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::string describe(const PortableConfig& config) {
  return std::string("PortableConfig { enabled: ") + (config.enabled ? "true" : "false") +
         ", data_root: " + debug_quoted(config.data_root) + " }";
}

Probe system_probe() { return Probe{read_executable_link, read_home_variable, read_passwd_home}; }

Decision decide(const Probe& probe) {
  const std::string folder = executable_folder(probe);
  if (exists_following_links(join(folder, kMarkerName))) return decide_portable(folder);
  return decide_home(probe);
}

void init() {
  Decision decision = decide(system_probe());
  if (!decision.config) stop(decision.fatal_message);
  // The decision is made before this check, so a second call in portable mode still creates the
  // data folder before stopping.
  if (slot()) stop("portable::init() called more than once: " + describe(*decision.config));
  slot() = std::move(decision.config);
  made_slot() = decision.data_root_made;
}

const PortableConfig& config() {
  if (!slot()) stop("portable::init() must be called before config()");
  return *slot();
}

const std::string& data_root() { return config().data_root; }

bool is_portable() { return config().enabled; }

bool data_root_made() {
  // Called only for its check, which stops the process before init().
  config();
  return made_slot();
}

void keep_caches_in_data_root() {
  if (!is_portable()) return;
  const std::string cache = cache_folder(config());
  for (const char* name : {"XDG_CACHE_HOME", "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"}) {
    program_environment::set(name, cache);
  }
}

}  // namespace kestrane::portable
