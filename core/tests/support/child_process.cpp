#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrane::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both ends are close-on-exec: the child keeps only the copies placed on its
// standard streams, so end-of-file arrives as soon as it (and its own
// children) are done with them.
struct Pipe {
  Fd read;
  Fd write;
};

void open_pipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2", errno);
  pipe.read.fd = ends[0];
  pipe.write.fd = ends[1];
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void check(int error, const char* what) {
  if (error != 0) fail(what, error);
}

void prepare(SpawnSetup& setup, const Pipe& out, const Pipe& err, const ChildOptions& options) {
  check(::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
        "posix_spawn_file_actions_addopen");
  check(::posix_spawn_file_actions_adddup2(&setup.actions, out.write.fd, STDOUT_FILENO),
        "posix_spawn_file_actions_adddup2");
  check(::posix_spawn_file_actions_adddup2(&setup.actions, err.write.fd, STDERR_FILENO),
        "posix_spawn_file_actions_adddup2");
  if (options.working_directory) {
    check(::posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_directory->c_str()),
          "posix_spawn_file_actions_addchdir_np");
  }
  // Dispositions set to "ignore" and the signal mask survive exec; the test
  // program's must not leak into the child (an ignored SIGPIPE above all).
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  check(::posix_spawnattr_setsigdefault(&setup.attributes, &all), "posix_spawnattr_setsigdefault");
  check(::posix_spawnattr_setsigmask(&setup.attributes, &none), "posix_spawnattr_setsigmask");
  check(::posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
  check(::posix_spawnattr_setflags(&setup.attributes,
                                   POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP),
        "posix_spawnattr_setflags");
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Reads both pipes until each reaches end-of-file; false when the deadline
// came first.
bool drain(Fd& out, Fd& err, ChildResult& result, Clock::time_point deadline) {
  Fd* owners[2] = {&out, &err};
  std::string* sinks[2] = {&result.out, &result.err};
  pollfd fds[2] = {{out.fd, POLLIN, 0}, {err.fd, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = ::poll(fds, 2, milliseconds_until(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll", errno);
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return false;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        owners[i]->reset();
        fds[i].fd = -1;
      }
    }
  }
  return true;
}

// The pipes can close before the child ends (it may close its outputs
// itself), so the deadline holds for the wait too.
bool reap(pid_t pid, int& status, Clock::time_point deadline) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) fail("waitpid", errno);
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_child needs at least argv[0]");
  std::vector<std::string> argv_texts = argv;
  std::vector<char*> argv_pointers = pointers(argv_texts);
  std::vector<std::string> env_texts = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> env_pointers = pointers(env_texts);
  char* const* envp = options.environment ? env_pointers.data() : environ;
  const std::string& file = options.executable ? *options.executable : argv.front();

  Pipe out;
  Pipe err;
  open_pipe(out);
  open_pipe(err);
  if (options.broken_stdout) out.read.reset();

  pid_t pid = -1;
  {
    SpawnSetup setup;
    prepare(setup, out, err, options);
    const int error = ::posix_spawnp(&pid, file.c_str(), &setup.actions, &setup.attributes, argv_pointers.data(), envp);
    if (error != 0) fail("cannot start " + file, error);
  }
  out.write.reset();
  err.write.reset();

  ChildResult result;
  const auto deadline = Clock::now() + options.timeout;
  int status = 0;
  bool finished = false;
  try {
    finished = drain(out.read, err.read, result, deadline) && reap(pid, status, deadline);
  } catch (...) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    throw;
  }
  if (!finished) {
    // The leader is not reaped yet, so its group id cannot have been reused.
    result.timed_out = true;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) texts.emplace_back(*entry);
  return texts;
}

int in_child(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    bool passed = false;
    try {
      passed = body();
    } catch (...) {
    }
    ::_exit(passed ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

bool wait_for_end(int pid, std::chrono::milliseconds limit) {
  // A process file descriptor becomes readable when its process ends.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (errno == ESRCH) return true;
    fail("pidfd_open", errno);
  }
  pollfd ready{fd, POLLIN, 0};
  const auto deadline = Clock::now() + limit;
  int got = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    got = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (got >= 0 || errno != EINTR) break;
  }
  ::close(fd);
  return got > 0;
}

}  // namespace kestrane::test
