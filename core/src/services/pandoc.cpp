/*
 * Locates a pandoc executable and runs it to turn Markdown into HTML. run starts a program with
 * posix_spawnp and feeds its standard input while draining standard output and error in one poll
 * loop. It then reaps the child, killing it first if the deadline passed. version, find and
 * markdown_to_html build on run: find takes the first candidate that answers --version with exit
 * code 0, and markdown_to_html turns each way run can fail into a PublishError.
 */
#include "services/pandoc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/publish_request.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

// Passed to posix_spawnp, so the child inherits this process's environment, including the PATH
// searched for a bare program name.
extern char** environ;

namespace kestrane::pandoc {
namespace {

// Thrown both when no pandoc was found and when starting the found one reports ENOENT.
constexpr std::string_view kNotFound =
    "Pandoc not found on PATH. Install from https://pandoc.org/installing.html (e.g. `brew install pandoc` on macOS) "
    "or set the binary path in Settings → Editor → Pandoc.";

// When spawn_error is nonzero nothing ran, and the other fields keep these defaults.
struct Outcome {
  int spawn_error = 0;       // errno of a failed start
  std::string write_error;   // why the input could not be written
  bool timed_out = false;
  bool exited = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Marks the descriptor -1 after closing it, so a second call on the same variable does nothing and
// the poll loop's fd < 0 tests see the stream as closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Starts `program` with `arguments`, writes `input` to it while collecting
/// both output streams, and waits for it; kills it at the deadline.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, std::string_view input,
            std::chrono::milliseconds limit) {
  Outcome outcome;
  // Standard input is a socket, so that writing to a child that has gone
  // raises no SIGPIPE (send with MSG_NOSIGNAL).
  int in_pair[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // All ends are close-on-exec. The dup2 actions below give the child copies on 0, 1 and 2, and
  // dup2 does not carry that flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    outcome.spawn_error = errno;
    // Ends that were never opened are still -1, so close_fd skips them.
    for (int* fd : {&in_pair[0], &in_pair[1], &out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // SIGPIPE is reset to its default in the child, whatever disposition this process has for it.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int started = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent drops the child's ends, so its reads reach end of file once the child's copies
  // close.
  close_fd(in_pair[1]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (started != 0) {
    // posix_spawnp returns its error number instead of setting errno.
    outcome.spawn_error = started;
    close_fd(in_pair[0]);
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return outcome;
  }

  int in_fd = in_pair[0];
  ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  // With nothing to send, standard input is closed at once and the child reads end of file;
  // version relies on this.
  if (input.empty()) close_fd(in_fd);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  // The loop ends when both output streams are closed, on timeout, or on a poll error. Standard
  // input may still be open and is closed below.
  while (out_pipe[0] >= 0 || err_pipe[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      break;
    }
    // poll ignores negative descriptors, so streams already closed drop out without reshaping the
    // array.
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // Waits at most one second per round, or only until the deadline if that is nearer: with 250
    // ms left it polls for 250.
    if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int stream = 0; stream < 2; ++stream) {
      int& fd = stream == 0 ? out_pipe[0] : err_pipe[0];
      if (fd < 0 || fds[stream].revents == 0) continue;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (stream == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of file, or any read error except EINTR, closes that stream for good.
        close_fd(fd);
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t sent = ::send(in_fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (sent > 0) {
        written += static_cast<std::size_t>(sent);
        // Closing after the last byte lets the child see end of input.
        if (written == input.size()) close_fd(in_fd);
      } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
        // The write failure is recorded rather than thrown, because markdown_to_html decides from
        // the exit status whether to report it.
        outcome.write_error = os_error_text(errno);
        close_fd(in_fd);
      }
    }
  }
  close_fd(in_fd);
  close_fd(out_pipe[0]);
  close_fd(err_pipe[0]);
  // Only a timed-out child is killed. In every case waitpid then reaps it, retrying on EINTR.
  if (outcome.timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives exited false and exit_code -1.
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Repeats rounds at each end until a round removes nothing. A round drops one ASCII space, tab,
// LF, VT, FF or CR character, or the listed multi-byte sequences.
std::string trim_white_space(std::string_view text) {
  // ASCII white space plus NEL, NBSP and the Unicode space separators.
  static constexpr std::string_view kWide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                               "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  auto strip = [&](bool front) {
    for (;;) {
      if (text.empty()) return;
      const char c = front ? text.front() : text.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        front ? text.remove_prefix(1) : text.remove_suffix(1);
        continue;
      }
      bool removed = false;
      for (const std::string_view wide : kWide) {
        if (front ? text.starts_with(wide) : text.ends_with(wide)) {
          front ? text.remove_prefix(wide.size()) : text.remove_suffix(wide.size());
          removed = true;
        }
      }
      // U+2000..U+200A
      for (unsigned char last = 0x80; last <= 0x8A && !removed; ++last) {
        const char wide[] = {'\xE2', '\x80', static_cast<char>(last)};
        const std::string_view w(wide, 3);
        if (front ? text.starts_with(w) : text.ends_with(w)) {
          front ? text.remove_prefix(3) : text.remove_suffix(3);
          removed = true;
        }
      }
      if (!removed) return;
    }
  };
  strip(true);
  strip(false);
  return std::string(text);
}

// stat follows links, so a link to nothing counts as missing.
bool exists(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> default_locations() {
  return {"/usr/bin/pandoc", "/usr/local/bin/pandoc", "/snap/bin/pandoc"};
}

// Runs the candidate with --version and no input; any start failure, timeout, signal or nonzero
// exit gives none. Empty output still counts as found, reported as "pandoc". Otherwise the first
// line of the lossily decoded output is returned, without a trailing CR.
std::optional<std::string> version(const std::string& candidate, std::chrono::milliseconds limit) {
  const Outcome outcome = run(candidate, {"--version"}, {}, limit);
  if (outcome.spawn_error != 0 || outcome.timed_out || !outcome.exited || outcome.exit_code != 0) return std::nullopt;
  if (outcome.out.empty()) return "pandoc";
  std::string text = utf8::lossy(outcome.out);
  // Without a newline, find gives npos and substr keeps the whole text.
  std::string line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// Order: the trimmed override, when it is not blank; then "pandoc" searched on PATH; then each
// given location. The first one that passes version wins, and an override that fails falls through
// to the rest.
std::optional<Found> find(const std::optional<std::string>& override_path, const std::vector<std::string>& locations) {
  if (override_path) {
    const std::string trimmed = trim_white_space(*override_path);
    if (!trimmed.empty()) {
      if (auto found = version(trimmed)) return Found{trimmed, *found};
    }
  }
  if (auto found = version("pandoc")) return Found{"pandoc", *found};
  for (const std::string& location : locations) {
    // Each location is stat-checked first, so a missing one costs no spawn.
    if (!exists(location)) continue;
    if (auto found = version(location)) return Found{location, *found};
  }
  return std::nullopt;
}

std::string markdown_to_html(const std::optional<Found>& found, const std::string& markdown,
                             std::chrono::milliseconds limit) {
  using publish::PublishError;
  if (!found) throw PublishError::pandoc(std::string(kNotFound));
  const Outcome outcome = run(found->path, {"-f", "markdown", "-t", "html"}, markdown, limit);
  // A found path that has since vanished gives the same not-found message as no pandoc at all.
  if (outcome.spawn_error == ENOENT) throw PublishError::pandoc(std::string(kNotFound));
  if (outcome.spawn_error != 0) throw PublishError::pandoc("spawn pandoc: " + os_error_text(outcome.spawn_error));
  if (outcome.timed_out) {
    throw PublishError::pandoc("wait pandoc: timed out after " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
  }
  // A write failure is reported only when pandoc did not exit nonzero. When it did, its standard
  // error text is reported on the next line instead.
  if (!outcome.write_error.empty() && (!outcome.exited || outcome.exit_code == 0)) {
    throw PublishError::pandoc("write stdin: " + outcome.write_error);
  }
  if (!outcome.exited || outcome.exit_code != 0) throw PublishError::pandoc(utf8::lossy(outcome.err));
  // Walks whole sequences from the start until leading_sequence_length gives 0, then reports that
  // offset. Lengths 1 and 1 followed by 0 give index 2.
  if (!utf8::is_valid(outcome.out)) {
    std::size_t at = 0;
    while (at < outcome.out.size()) {
      const std::size_t length = utf8::leading_sequence_length(std::string_view(outcome.out).substr(at));
      if (length == 0) break;
      at += length;
    }
    throw PublishError::pandoc("non-utf8 output: invalid utf-8 sequence of 1 bytes from index " + std::to_string(at));
  }
  return outcome.out;
}

}  // namespace kestrane::pandoc
