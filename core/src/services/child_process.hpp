#pragma once

// Starting other programs: the one place that spawns a child process. A child
// is started from an argument list (never through a shell), with SIGPIPE at
// its default action (this program ignores it, and that would be inherited),
// with the writer's environment (not the variables the program changed for
// itself, program_environment), optionally in a process group of its own so
// that ending it ends whatever it started too.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::child_process {

/// Where the child's standard input comes from.
enum class Input {
  null,     // /dev/null
  inherit,  // this program's own
  pipe,     // a pipe whose writing end we keep
  socket,   // a socket whose writing end we keep: writing to it with
            // `send_all` raises no SIGPIPE when the child has gone
};

struct Options {
  /// The folder the child starts in; this program's when empty.
  std::string cwd;
  /// Look a name without "/" up through PATH (otherwise it is a path).
  bool search_path = false;
  /// Start the child in a new process group; `kill` then ends the group.
  bool own_group = false;
  Input input = Input::null;
  /// Standard output to a pipe (else /dev/null). Off for a child that hands
  /// work to a long-lived program (a file manager) and returns: that program
  /// inherits the stream and must not hold a pipe of ours open.
  bool capture_output = true;
  /// Standard error to a pipe (else /dev/null).
  bool capture_errors = true;
  /// "NAME=value" entries the child gets in place of the writer's values of
  /// those names (a temporary folder of the run's own).
  std::vector<std::string> environment;
  /// Beginnings of the names of variables the child does not get at all
  /// (the writer's own settings that would overrule `environment`).
  std::vector<std::string> withheld;
};

/// A started child and our ends of its streams (-1 where there is none).
struct Child {
  pid_t pid = -1;
  bool own_group = false;
  int in = -1;
  int out = -1;
  int err = -1;
};

/// Starts `program` with `arguments` (argv[0] is `program`). Returns 0, or
/// the errno of a start that failed (nothing is left open then).
int spawn(const std::string& program, const std::vector<std::string>& arguments, const Options& options, Child& child);

/// SIGKILL to the child, or to its whole group when it has one.
void kill(const Child& child);

/// Closes a descriptor and marks it closed.
void close_fd(int& fd);

/// How a child run to completion by `run` ended.
struct Outcome {
  int spawn_error = 0;      // errno of a failed start
  std::string write_error;  // why the input could not be written
  bool timed_out = false;   // it was killed at the deadline
  bool stopped = false;     // its cancel fired (or the program is ending) before it ended: killed, or never started
  bool exited = false;      // it ended by exit (not by a signal)
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunLimits {
  std::chrono::milliseconds time;
  /// Standard output and standard error beyond this many bytes are read
  /// and dropped.
  std::size_t keep = std::numeric_limits<std::size_t>::max();
  std::size_t keep_errors = std::numeric_limits<std::size_t>::max();
};

/// A stop for one `run`, shared by the run and whoever may stop it (the
/// writer's Stop, a closed window). Firing it before, during or after the run
/// is safe and never lost: a run that starts after the fire starts no child.
class Cancel {
 public:
  Cancel();
  ~Cancel();
  Cancel(const Cancel&) = delete;
  Cancel& operator=(const Cancel&) = delete;

  void fire();
  bool fired() const { return fired_.load(); }
  /// Readable once fired: an eventfd the run polls beside the child's
  /// streams; -1 when none could be made (the run then looks each second).
  int wake_fd() const { return wake_; }

 private:
  std::atomic<bool> fired_{false};
  int wake_ = -1;
};

/// Starts the child, writes `input` to it (when `options.input` is a pipe or
/// socket) while collecting both output streams, and waits for its end. At
/// the deadline, or at once when `cancel` fires or the program ends its
/// runs (`end_runs`), it is killed (with its group, when it has one) and
/// reaped. A child that closes its output but goes on running is ended at
/// the deadline all the same. A child that ended before its stop was seen
/// reports how it ended, not the stop: one outcome either way.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, Options options,
            std::string_view input, RunLimits limits, Cancel* cancel = nullptr);

/// The program's exit: every `run` going on is stopped (its cancel fired), and
/// every later one starts no child (`Outcome::stopped`). Nothing waits for a
/// child's own time limit then: a runaway one neither holds the exit nor
/// outlives it.
void end_runs();

}  // namespace kestrane::child_process
