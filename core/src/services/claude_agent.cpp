/*
 * Finds the agent program on this machine and runs long-lived sessions of it. `candidate_paths`
 * lists likely locations from PATH, the home folder and fixed system folders, `first_executable`
 * picks the first regular executable file, and `probe_version` runs it with --version under a time
 * limit. Each Sessions entry owns a Session: a child in its own process group whose stdout and
 * stderr are read line by line on two background threads and whose end is reaped on a third, all
 * reporting through one Emit callback that `silence` can cut off. The table is shared, so reaper
 * threads that outlive Sessions reach it only weakly.
 */
#include "services/claude_agent.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "util/os_error.hpp"
#include "util/utf8.hpp"

// The child is given this program's current environment unchanged.
extern char** environ;

namespace kestrane::agent {
namespace {

namespace fs = std::filesystem;

// Avoids a doubled slash: ("/usr/bin/", "x") and ("/usr/bin", "x") both give "/usr/bin/x".
std::string join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

/// A child process started in a process group of its own, with SIGPIPE at
/// its default action (this program ignores it, and that would be inherited).
struct Child {
  pid_t pid = -1;
  int in = -1;   // our end of its standard input, or -1
  int out = -1;  // our end of its standard output, or -1
  int err = -1;  // our end of its standard error, or -1
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Starts `program`; `pipes` says which of the three streams get a pipe
/// (the others read from or write to /dev/null). Returns errno on failure.
int spawn_child(const std::string& program, const std::vector<std::string>& arguments, const std::string& cwd,
                bool pipe_in, bool pipe_err, Child& child) {
  // Stdout always gets a pipe; stdin and stderr get one only when asked. The unused pairs stay at
  // -1, so close_all can run over all three.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  auto close_all = [&] {
    for (int* pair : {in, out, err}) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  // CLOEXEC keeps any other spawned program from inheriting these ends; the dup2 actions give this
  // child its plain descriptors 0 to 2.
  if ((pipe_in && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0 ||
      (pipe_err && ::pipe2(err, O_CLOEXEC) != 0)) {
    const int error = errno;
    close_all();
    return error;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe_in) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (pipe_err) {
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 puts the child in a new group that it leads, so kill(-pid) in kill_group and
  // probe_version also reaches whatever the child starts.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: `program` is used as a path and is never looked up through
  // PATH.
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Closing the child's ends here lets our reads see end-of-file once the child, and anything it
  // started, close theirs.
  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (error != 0) {
    close_all();
    return error;
  }
  child = {pid, in[1], out[0], err[0]};
  return 0;
}

// Strips ASCII whitespace: the space and tab through carriage return (tab, newline, vertical tab,
// form feed, return).
std::string trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// Every absolute PATH entry comes first, in PATH order, then the home-relative places, then fixed
// system folders. Duplicates are kept, and first_executable takes the earliest that works. A PATH
// that is not valid UTF-8 is skipped whole.
std::vector<std::string> candidate_paths(const std::optional<std::string>& path_variable,
                                         const std::optional<std::string>& home) {
  std::vector<std::string> candidates;
  if (path_variable && utf8::is_valid(*path_variable)) {
    std::size_t start = 0;
    // Runs one step past the last colon, so the piece after it is included: "/a::/b" yields "/a",
    // "" and "/b", and the empty piece, like any relative one, fails the slash test.
    while (start <= path_variable->size()) {
      const std::size_t end = std::min(path_variable->find(':', start), path_variable->size());
      const std::string piece = path_variable->substr(start, end - start);
      if (piece.starts_with('/')) candidates.push_back(join(piece, "claude"));
      start = end + 1;
    }
  }
  if (home && !home->empty()) {
    for (const char* place : {".claude/local/claude", ".local/bin/claude", ".volta/bin/claude",
                              ".fnm/current/bin/claude", ".asdf/shims/claude", ".bun/bin/claude"}) {
      candidates.push_back(join(*home, place));
    }
    std::error_code error;
    // One candidate per folder under that directory, in the filesystem's order, unsorted. A
    // missing folder sets error, and nothing is added.
    fs::directory_iterator versions(fs::path(*home) / ".nvm/versions/node", error);
    for (; !error && versions != fs::directory_iterator(); versions.increment(error)) {
      candidates.push_back((versions->path() / "bin/claude").string());
    }
    candidates.push_back(join(*home, ".npm-global/bin/claude"));
  }
  for (const char* place : {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/home/linuxbrew/.linuxbrew/bin/claude"}) {
    candidates.emplace_back(place);
  }
  return candidates;
}

std::optional<std::string> first_executable(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    struct stat info {};
    // stat follows symlinks, so a link to a regular file counts; any one of the three execute bits
    // is enough.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Returns the trimmed --version output only when the program exits with 0 before the limit and
// prints something. Any failure, signal or timeout gives nullopt. Stdin and stderr go to
// /dev/null.
std::optional<std::string> probe_version(const std::string& program, std::chrono::milliseconds limit) {
  Child child;
  if (spawn_child(program, {"--version"}, "", false, false, child) != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{child.out, POLLIN, 0};
    // A timeout or a failed poll goes back to the deadline check, which ends the wait once time is
    // up.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(child.out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End-of-file or a read error ends reading; the child is then waited for below.
    if (got <= 0) break;
    // A version is a short line; a program that floods is not the agent.
    if (out.size() < 64 * 1024) out.append(buffer, static_cast<std::size_t>(got));
  }
  close_fd(child.out);
  int status = 0;
  // Killing the group and then waiting without WNOHANG reaps the child, so no zombie is left.
  if (timed_out) {
    ::kill(-child.pid, SIGKILL);
    ::waitpid(child.pid, &status, 0);
    return std::nullopt;
  }
  // Output closed: the program has ended or is about to; one that closed its
  // output and goes on running is ended at the deadline all the same.
  for (;;) {
    const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only an exit with code 0 counts; a nonzero code or a death by signal gives no version.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::string version = trim(utf8::lossy(out));
  // Output that is only whitespace, such as a lone newline, counts as no version.
  if (version.empty()) return std::nullopt;
  return version;
}

// HOME is used when set and nonempty; otherwise the password database's home for this user is
// used. Without either, only PATH and the fixed folders are searched. A program whose probe fails
// is still returned, with no version.
std::optional<Found> detect() {
  std::optional<std::string> path_variable;
  if (const char* value = std::getenv("PATH")) path_variable = value;
  std::optional<std::string> home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  const auto path = first_executable(candidate_paths(path_variable, home));
  if (!path) return std::nullopt;
  return Found{utf8::lossy(*path), probe_version(*path, kVersionProbeLimit)};
}

// --- Sessions ---------------------------------------------------------------

class Session {
 public:
  // The stdout and stderr descriptors belong to the reader threads, which close them; the session
  // itself closes only stdin.
  Session(Child child, Emit emit) : child_(child), emit_(std::move(emit)) {}
  // Runs once no thread and no table entry holds the session any longer; the child then gets
  // end-of-file on its input.
  ~Session() {
    close_fd(child_.in);
  }

  pid_t pid() const { return child_.pid; }

  /// Writes all of `bytes`; errno on failure.
  int write_all(std::string_view bytes) {
    // The lock keeps two concurrent calls from interleaving their bytes in the child's input.
    const std::lock_guard lock(write_mutex_);
    while (!bytes.empty()) {
      const ssize_t wrote = ::write(child_.in, bytes.data(), bytes.size());
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // A partial write leaves the rest for the next pass of the loop.
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
  }

  /// Ends the whole process group, unless the process has been reaped (its
  /// id could then belong to another process).
  void kill_group() {
    // reaped_ is set under this same lock, so a kill either lands before the reap or is skipped
    // after it, and never reaches a pid that has been reused.
    const std::lock_guard lock(state_mutex_);
    if (!reaped_) ::kill(-child_.pid, SIGKILL);
  }

  // Splits the stream at each \n and emits every line without a trailing \r. A line longer than
  // kMaxLine is emitted cut at kMaxLine, and the rest of it up to the next newline is dropped. At
  // end of stream the descriptor is closed and the reader counted done.
  void read_lines(int fd, bool is_stdout) {
    std::string line;
    bool skipping = false;  // the rest of a line cut at the limit
    char buffer[65536];
    auto flush = [&] {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string text = utf8::lossy(line);
      if (is_stdout) {
        say(stream_event::StdoutLine{std::move(text)});
      } else {
        say(stream_event::StderrLine{std::move(text)});
      }
      line.clear();
    };
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      std::string_view rest(buffer, static_cast<std::size_t>(got));
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        if (!skipping) {
          // Appends only what still fits: with kMaxLine 10 and 7 bytes held, a 6-byte piece adds
          // 3.
          line.append(piece.substr(0, std::min(piece.size(), kMaxLine - line.size())));
          // The line is cut early only when no newline follows in this chunk. A full line that
          // does end here is flushed normally below, so it is not followed by a skip.
          if (line.size() >= kMaxLine && end == std::string_view::npos) {
            flush();
            skipping = true;
          }
        }
        if (end == std::string_view::npos) break;
        if (!skipping) flush();
        // A newline ends any skip, so the next line starts fresh.
        skipping = false;
        rest.remove_prefix(end + 1);
      }
    }
    // A last line without a newline is still emitted when the stream ends.
    if (!line.empty()) flush();
    ::close(fd);
    reader_done();
  }

  /// Counts a reader as done: it has ended, or never started.
  void reader_done() {
    const std::lock_guard lock(state_mutex_);
    // readers_ starts at 2, one for each output stream; give_up also calls this for readers that
    // never started.
    --readers_;
    readers_done_.notify_all();
  }

  /// Waits for the process, lets the readers pass on what is left in the
  /// pipes (briefly: a process the agent started may keep them open), then
  /// reports the end.
  void wait_and_report() {
    siginfo_t info{};
    int result;
    do {
      // WNOWAIT waits for the exit but leaves the child unreaped, so until the reap below its pid
      // still names this process and kill_group stays valid.
      result = ::waitid(P_PID, static_cast<id_t>(child_.pid), &info, WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    const int wait_error = result == 0 ? 0 : errno;
    int status = 0;
    {
      const std::lock_guard lock(state_mutex_);
      // The reap and reaped_ change together under state_mutex_, so no kill_group can fall between
      // them.
      if (wait_error == 0) ::waitpid(child_.pid, &status, 0);
      // Also set when the wait failed, so later kills are skipped as well.
      reaped_ = true;
    }
    {
      std::unique_lock lock(state_mutex_);
      // Waits at most two seconds for both readers, then reports anyway, because something the
      // agent started may hold the pipes open past the agent's own exit.
      readers_done_.wait_for(lock, std::chrono::seconds(2), [&] { return readers_ == 0; });
    }
    // Exactly one event closes a session: Error when the wait failed, Exit with the code on a
    // normal exit, or Exit without a code on a death by signal.
    if (wait_error != 0) {
      say(stream_event::Error{"wait failed: " + os_error_text(wait_error)});
    } else if (WIFEXITED(status)) {
      say(stream_event::Exit{WEXITSTATUS(status)});
    } else {
      say(stream_event::Exit{std::nullopt});
    }
  }

  /// Nothing reaches the sink from now on: whoever listens is going away.
  /// Returns once a report under way has been delivered.
  void silence() {
    const std::lock_guard lock(emit_mutex_);
    silenced_ = true;
  }

  Child child_;

 private:
  // Every event passes through emit_mutex_, so the callback never runs on two threads at once, and
  // nothing is emitted after silence returns.
  void say(const AgentStreamEvent& event) {
    const std::lock_guard lock(emit_mutex_);
    if (!silenced_) emit_(event);
  }

  Emit emit_;
  std::mutex emit_mutex_;
  bool silenced_ = false;
  std::mutex write_mutex_;
  std::mutex state_mutex_;
  std::condition_variable readers_done_;
  // One count for each reader thread; wait_and_report waits for it to reach 0.
  int readers_ = 2;
  bool reaped_ = false;
};

// The map holds the live session for each id. reporting keeps weak handles, so the destructor can
// also silence sessions already removed from the map whose threads still run.
struct Sessions::Table {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  // Every session whose threads may still report, ended ones included.
  std::vector<std::weak_ptr<Session>> reporting;
};

Sessions::Sessions(BackgroundThreads& threads) : threads_(threads), table_(std::make_shared<Table>()) {}

// Kills every session still in the map and silences every session that may still report. The swaps
// move this work out of the table lock, because kill_group and silence wait on locks inside each
// session.
Sessions::~Sessions() {
  // Agents never outlive the program's sessions.
  // Their threads outlive this object, but report nothing once it is gone.
  std::map<std::string, std::shared_ptr<Session>> left;
  std::vector<std::weak_ptr<Session>> reporting;
  {
    const std::lock_guard lock(table_->mutex);
    left.swap(table_->sessions);
    reporting.swap(table_->reporting);
  }
  for (auto& [id, session] : left) session->kill_group();
  for (auto& weak : reporting) {
    if (auto session = weak.lock()) session->silence();
  }
}

// Starts the child with stdin and stderr piped, then two reader threads and a reaper thread. A
// session already under this id is replaced and its process group killed. Throws if the spawn or
// any thread start fails.
void Sessions::start(const std::string& id, const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& cwd, Emit emit) {
  Child child;
  if (const int error = spawn_child(program, arguments, cwd, true, true, child); error != 0) {
    throw std::runtime_error("Failed to spawn claude CLI: " + os_error_text(error));
  }
  auto session = std::make_shared<Session>(child, std::move(emit));
  // Ending the process group ends all three threads of a session: the pipes
  // close and the wait returns. So the program's exit ends its agents.
  const auto stop = [session] { session->kill_group(); };
  // A thread that cannot start (the program is ending) ends the session at
  // once, unheard, reaped here.
  const auto give_up = [&](int unread_out, int unread_err) {
    // Silenced first, so the caller, who is told the start failed, hears no event from this
    // session.
    session->silence();
    session->kill_group();
    // Descriptors of readers that never started are closed and counted done here, so
    // wait_and_report does not spend its two seconds waiting for them.
    for (const int fd : {unread_out, unread_err}) {
      if (fd < 0) continue;
      ::close(fd);
      session->reader_done();
    }
    // Reaps on this thread, since no reaper thread exists yet; give_up then throws.
    session->wait_and_report();
    throw std::runtime_error("Failed to spawn claude CLI: the program is ending or no thread could be started");
  };
  // When the stdout reader cannot start, neither descriptor has a reader.
  if (!threads_.start([session, fd = child.out] { session->read_lines(fd, true); }, stop)) give_up(child.out, child.err);
  // Here the stdout reader runs and owns its descriptor, so only stderr is given up.
  if (!threads_.start([session, fd = child.err] { session->read_lines(fd, false); }, stop)) give_up(-1, child.err);
  std::shared_ptr<Session> replaced;
  {
    const std::lock_guard lock(table_->mutex);
    // operator[] creates the slot for a new id; an old session under the same id is taken out, to
    // be killed after the lock is released.
    auto& slot = table_->sessions[id];
    replaced = std::move(slot);
    slot = session;
    // Expired handles are pruned on each start, so the list holds only sessions that are still
    // alive.
    std::erase_if(table_->reporting, [](const std::weak_ptr<Session>& weak) { return weak.expired(); });
    table_->reporting.push_back(session);
  }
  // Killed outside the table lock, since kill_group takes the session's own state lock.
  if (replaced) replaced->kill_group();
  // The reaper holds the table only weakly: once Sessions is gone, the lock fails and the reaper
  // simply ends.
  const auto reap = [session, id, weak = std::weak_ptr<Table>(table_)] {
    session->wait_and_report();
    if (auto table = weak.lock()) {
      const std::lock_guard lock(table->mutex);
      const auto found = table->sessions.find(id);
      // Erases only while the slot still holds this session, so an id reused by a newer start
      // keeps the newer session.
      if (found != table->sessions.end() && found->second == session) table->sessions.erase(found);
    }
  };
  // Both readers are running here, so killing the group ends them, and the reap on this thread
  // reports nothing, since the session is silenced.
  if (!threads_.start(reap, stop)) {
    session->silence();
    session->kill_group();
    reap();
    throw std::runtime_error("Failed to spawn claude CLI: the program is ending or no thread could be started");
  }
}

// The session is copied out under the table lock, so the write, which may block on a full pipe,
// holds no table lock. A missing final newline is sent in a second write.
void Sessions::send(const std::string& id, const std::string& line) {
  std::shared_ptr<Session> session;
  {
    const std::lock_guard lock(table_->mutex);
    const auto found = table_->sessions.find(id);
    if (found == table_->sessions.end()) throw std::runtime_error("Unknown claude session: " + id);
    session = found->second;
  }
  if (const int error = session->write_all(line); error != 0) {
    throw std::runtime_error("write to claude stdin failed: " + os_error_text(error));
  }
  if (!line.ends_with('\n')) {
    if (const int error = session->write_all("\n"); error != 0) {
      throw std::runtime_error("write newline failed: " + os_error_text(error));
    }
  }
}

// The id is removed before the kill, so running() is false at once even while the group is still
// dying, and the reaper's later erase finds nothing.
void Sessions::kill(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    const std::lock_guard lock(table_->mutex);
    const auto found = table_->sessions.find(id);
    if (found == table_->sessions.end()) return;
    session = std::move(found->second);
    table_->sessions.erase(found);
  }
  session->kill_group();
}

// True from start until the reaper erases the id after reporting the end, or until kill or a
// replacing start.
bool Sessions::running(const std::string& id) const {
  const std::lock_guard lock(table_->mutex);
  return table_->sessions.contains(id);
}

}  // namespace kestrane::agent
