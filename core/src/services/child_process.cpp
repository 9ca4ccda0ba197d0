/*
 * Starts other programs through posix_spawn and, in `run`, drives one to its end. `spawn` makes
 * the stream pipes or socket and the file actions; `run` then feeds input and drains stdout and
 * stderr in one poll loop until both close, the deadline passes or its Cancel fires, and finally
 * reaps or kills the child. A process-wide registry of running Cancels, reached through `runs()`,
 * lets `end_runs` fire every run in progress, and any run that registers afterwards is fired at
 * once. Cancel pairs an atomic flag with a nonblocking eventfd, so a fired stop also wakes a poll
 * that is waiting.
 */
#include "services/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "util/os_error.hpp"
#include "util/program_environment.hpp"

namespace kestrane::child_process {

// Setting fd to -1 makes a second call a no-op, so the cleanup paths below can close the same
// descriptor more than once without closing a number the system has since handed out again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// When eventfd fails, wake_ holds -1; fire then only sets the flag, and poll skips the negative
// descriptor.
Cancel::Cancel() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancel::~Cancel() { close_fd(wake_); }

// The flag is stored before the eventfd is written, so a run woken by the descriptor sees fired()
// true. Nothing here reads the eventfd back, so once fired it stays readable and every later poll
// returns at once.
void Cancel::fire() {
  fired_.store(true);
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    // The result is ignored: the flag alone carries the stop, and the eventfd only shortens the
    // wait.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  }
}

namespace {

/// The runs going on, each by its cancel, for the program's exit to stop.
struct Runs {
  std::mutex mutex;
  // Cancels of runs between their RunningEntry's construction and destruction, keyed by address.
  std::set<Cancel*> running;
  // Once true it stays true, and every later RunningEntry fires its cancel as it is made.
  bool ending = false;
};

Runs& runs() {
  static auto* const all = new Runs;  // never destroyed: a run may end after static destruction began
  return *all;
}

/// Counts a run among those going on while it lives; one that begins once
/// the program is ending is stopped before it starts anything.
class RunningEntry {
 public:
  // The insert and the ending check share one lock with end_runs. A run is therefore either in the
  // set when end_runs fires it, or it sees ending already true; no run falls between the two.
  explicit RunningEntry(Cancel& cancel) : cancel_(cancel) {
    const std::lock_guard lock(runs().mutex);
    runs().running.insert(&cancel_);
    if (runs().ending) cancel_.fire();
  }
  // The erase happens under the lock, so end_runs cannot fire a Cancel that is being destroyed
  // together with its run.
  ~RunningEntry() {
    const std::lock_guard lock(runs().mutex);
    runs().running.erase(&cancel_);
  }
  RunningEntry(const RunningEntry&) = delete;
  RunningEntry& operator=(const RunningEntry&) = delete;

 private:
  Cancel& cancel_;
};

}  // namespace

// The firing happens under the lock, so every cancel in the set is still alive: its RunningEntry
// cannot erase it until this loop ends.
void end_runs() {
  const std::lock_guard lock(runs().mutex);
  runs().ending = true;
  for (Cancel* cancel : runs().running) cancel->fire();
}

// On failure every descriptor made here is closed and the errno is returned, and `child` is left
// unassigned.
int spawn(const std::string& program, const std::vector<std::string>& arguments, const Options& options, Child& child) {
  // Unused pairs stay at -1, so close_all can run over all three pairs unconditionally. For out
  // and err, [0] is our reading end and [1] the child's.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pair : {in, out, err}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  // in[0] is the child's end, in[1] ours.
  bool made = true;
  if (options.input == Input::pipe) {
    // CLOEXEC keeps any other spawned program from inheriting these ends; the dup2 file actions
    // give the child copies on 0 to 2 that do not carry the flag.
    made = ::pipe2(in, O_CLOEXEC) == 0;
  } else if (options.input == Input::socket) {
    made = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0;
  }
  // Short-circuiting stops at the first failure, so errno still holds that failure when it is read
  // below.
  made = made && (!options.capture_output || ::pipe2(out, O_CLOEXEC) == 0) &&
         (!options.capture_errors || ::pipe2(err, O_CLOEXEC) == 0);
  if (!made) {
    const int error = errno;
    close_all();
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input::inherit adds no action, which leaves the child on this program's own descriptor 0.
  if (options.input == Input::pipe || options.input == Input::socket) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else if (options.input == Input::null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_errors) {
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    // Group id 0 makes the child the leader of a new group whose id equals its pid, and `kill`
    // relies on that when it signals -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Another program: the writer's environment, not what the program changed for itself.
  program_environment::ForOtherPrograms environment;
  for (const std::string& start : options.withheld) environment.withhold(start);
  for (const std::string& entry : options.environment) environment.put(entry);
  pid_t pid = -1;
  const int error = options.search_path
                        ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.data())
                        : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copies of the child's ends are closed whether or not the spawn worked. While this process
  // held a writer, our reads of out and err would never see end-of-file.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (error != 0) {
    close_all();
    return error;
  }
  // Only our ends remain: in[1] to write to, out[0] and err[0] to read from, each -1 where that
  // stream has no pipe.
  child = {pid, options.own_group, in[1], out[0], err[0]};
  return 0;
}

// A pid of 0 or less is skipped, because kill with 0 or -1 would signal this program's own group
// or every process.
void kill(const Child& child) {
  if (child.pid <= 0) return;
  ::kill(child.own_group ? -child.pid : child.pid, SIGKILL);
}

Outcome run(const std::string& program, const std::vector<std::string>& arguments, Options options,
            std::string_view input, RunLimits limits, Cancel* cancel) {
  Outcome outcome;
  const bool feeds = options.input == Input::pipe || options.input == Input::socket;
  Cancel own;
  // Without a caller's cancel a local one is registered, so end_runs can still stop this run.
  Cancel& stop = cancel != nullptr ? *cancel : own;
  const RunningEntry entry(stop);
  // Checked after registering: a fire before this point, or an end_runs before the entry was made,
  // shows up here, and no child is started.
  if (stop.fired()) {
    outcome.stopped = true;
    return outcome;
  }
  Child child;
  if (const int error = spawn(program, arguments, options, child); error != 0) {
    outcome.spawn_error = error;
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  if (feeds) {
    // Empty input closes stdin at once, so the child sees end-of-file. Otherwise our end is made
    // nonblocking, so a full pipe gives EAGAIN instead of stalling the output reads.
    if (input.empty()) {
      close_fd(child.in);
    } else {
      ::fcntl(child.in, F_SETFL, ::fcntl(child.in, F_GETFL) | O_NONBLOCK);
    }
  }
  std::size_t written = 0;
  char buffer[65536];
  // With both captures off, both descriptors start at -1 and the loop is skipped; the child is
  // then only waited for.
  while (child.out >= 0 || child.err >= 0) {
    if (stop.fired()) {
      outcome.stopped = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    // poll ignores negative descriptors, so a closed stream, a finished input or a missing eventfd
    // simply drops out of the set.
    pollfd fds[4] = {
        {child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}, {stop.wake_fd(), POLLIN, 0}};
    // The wait is capped at one second, so a stop is still noticed without an eventfd: with 4500
    // ms left, poll waits 1000 ms.
    if (::poll(fds, 4, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure leaves the loop with neither flag set, so the wait phase below
      // handles the child as if its output had closed.
      break;
    }
    for (int stream = 0; stream < 2; ++stream) {
      int& fd = stream == 0 ? child.out : child.err;
      // revents also covers POLLHUP and POLLERR, so a closed pipe reaches the read too, and its 0
      // or its error closes the descriptor.
      if (fd < 0 || fds[stream].revents == 0) continue;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        std::string& kept = stream == 0 ? outcome.out : outcome.err;
        const std::size_t keep = stream == 0 ? limits.keep : limits.keep_errors;
        // Bytes past the limit are still read, so the child never blocks on a full pipe, but they
        // are dropped: with keep 10 and 8 bytes kept, a 5-byte read appends only 2.
        const std::size_t room = keep - std::min(keep, kept.size());
        kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fd);
      }
    }
    if (child.in >= 0 && fds[2].revents != 0) {
      const std::string_view rest = input.substr(written);
      // send with MSG_NOSIGNAL reports EPIPE instead of raising SIGPIPE when the child has closed
      // its end of the socket.
      const ssize_t sent = options.input == Input::socket ? ::send(child.in, rest.data(), rest.size(), MSG_NOSIGNAL)
                                                          : ::write(child.in, rest.data(), rest.size());
      if (sent > 0) {
        written += static_cast<std::size_t>(sent);
        // Closing after the last byte gives the child end-of-file on its input.
        if (written == input.size()) close_fd(child.in);
      } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        // A failed write is recorded but does not end the run: output is still collected until the
        // child closes it.
        outcome.write_error = os_error_text(errno);
        close_fd(child.in);
      }
    }
  }
  // Input is closed in every case before the wait, so a child still reading stdin is not held
  // waiting for more.
  close_fd(child.in);
  int status = 0;
  bool reaped = false;
  if (!outcome.timed_out && !outcome.stopped) {
    close_fd(child.out);
    close_fd(child.err);
    // Output closed: the child has ended or is about to; one that closed its
    // output and goes on running is ended at the deadline (or its stop) all
    // the same.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
      if (done == child.pid) {
        reaped = true;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      if (stop.fired()) {
        outcome.stopped = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        outcome.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(pause);
      // The pause grows as 1, 2, 4, 8, 16, 32 ms and then stays at 50, so a child that ends soon
      // is caught quickly without a busy loop.
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
  // The kill is sent even when the child has already ended: until it is reaped, its pid cannot
  // belong to another process.
  if (outcome.timed_out || outcome.stopped) {
    kill(child);
    pid_t done = -1;
    while ((done = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child that had ended by itself when its stop came (it finished, or
    // failed, at that moment) is reported as it ended, with what it wrote
    // that is still to be read.
    if (outcome.stopped && done == child.pid && WIFEXITED(status)) {
      for (int stream = 0; stream < 2; ++stream) {
        int& fd = stream == 0 ? child.out : child.err;
        if (fd < 0) continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string& kept = stream == 0 ? outcome.out : outcome.err;
        const std::size_t keep = stream == 0 ? limits.keep : limits.keep_errors;
        for (;;) {
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          const std::size_t room = keep - std::min(keep, kept.size());
          kept.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        }
      }
      outcome.stopped = false;
      outcome.exited = true;
      outcome.exit_code = WEXITSTATUS(status);
    } else {
      // A timeout reports no exit, even when the child had exited by itself, and exit_code stays
      // -1.
      outcome.exited = false;
    }
    close_fd(child.out);
    close_fd(child.err);
    return outcome;
  }
  if (!reaped) return outcome;  // lost to another waiter: no status to report
  outcome.exited = WIFEXITED(status);
  // A child ended by a signal reports exited false and exit_code -1.
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace kestrane::child_process
