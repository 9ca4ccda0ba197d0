/*
 * Finds the claude CLI and runs agent sessions as child processes. detect builds candidate paths
 * from PATH, the home folder and system folders, takes the first executable one and asks it for
 * its version. Sessions::start spawns the agent in its own process group with a stdin pipe and
 * starts three background threads. Two of them turn stdout and stderr into line events, and the
 * third waits for the exit, reports it and drops the table entry. All of a session's events pass
 * through one mutex, and silence cuts them off when the Sessions object is destroyed.
 */
#include "services/ai/claude_agent.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "services/child_process.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"
#include "util/write_all.hpp"

namespace kestrane::agent {
namespace {

namespace fs = std::filesystem;

std::string join(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

using child_process::Child;
using child_process::close_fd;

/// The agent runs in a process group of its own: ending it ends the tools
/// it started too.
child_process::Options agent_options(const std::string& cwd, bool session) {
  child_process::Options options;
  options.cwd = cwd;
  options.own_group = true;
  // Only a session gets a stdin pipe and captured stderr; the version probe reads stdout alone.
  options.input = session ? child_process::Input::pipe : child_process::Input::null;
  options.capture_errors = session;
  return options;
}

std::string trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<std::string> candidate_paths(const std::optional<std::string>& path_variable,
                                         const std::optional<std::string>& home) {
  std::vector<std::string> candidates;
  // A PATH that is not valid UTF-8 is ignored as a whole.
  if (path_variable && utf8::is_valid(*path_variable)) {
    std::size_t start = 0;
    while (start <= path_variable->size()) {
      // Empty and relative entries are skipped. Example: "/usr/bin::bin" gives only
      // "/usr/bin/claude"; a trailing colon yields one empty piece, then start passes the size and
      // the loop ends.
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
    fs::directory_iterator versions(fs::path(*home) / ".nvm/versions/node", error);
    // A missing nvm folder, or any error while walking it, just ends the walk; versions come in
    // the directory's own order.
    for (; !error && versions != fs::directory_iterator(); versions.increment(error)) {
      candidates.push_back((versions->path() / "bin/claude").string());
    }
    candidates.push_back(join(*home, ".npm-global/bin/claude"));
  }
  for (const char* place :
       {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/home/linuxbrew/.linuxbrew/bin/claude"}) {
    candidates.emplace_back(place);
  }
  // The order decides which binary wins: PATH first, then home folders, then system folders.
  // Duplicates are left in.
  return candidates;
}

std::optional<std::string> first_executable(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    struct stat info {};
    // stat follows links, so a link to a regular file counts; any execute bit is enough, whoever
    // it is for.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) != 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::optional<std::string> probe_version(const std::string& program, std::chrono::milliseconds limit) {
  // A version is a short line; a program that floods is not the agent.
  const auto outcome = child_process::run(program, {"--version"}, agent_options("", false), {}, {limit, 64 * 1024});
  // A failure to start, a timeout, death by a signal, a nonzero code or blank output all give no
  // version rather than an error.
  if (outcome.spawn_error != 0 || outcome.timed_out || !outcome.exited || outcome.exit_code != 0) return std::nullopt;
  std::string version = trim(utf8::lossy(outcome.out));
  if (version.empty()) return std::nullopt;
  return version;
}

std::optional<Found> detect() {
  std::optional<std::string> path_variable;
  if (const char* value = std::getenv("PATH")) path_variable = value;
  std::optional<std::string> home;
  // An unset or empty HOME falls back to the user's passwd entry.
  if (const char* value = std::getenv("HOME"); value != nullptr && *value != '\0') {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    home = entry->pw_dir;
  }
  const auto path = first_executable(candidate_paths(path_variable, home));
  if (!path) return std::nullopt;
  // A program whose version cannot be read is still reported as found, without a version.
  return Found{utf8::lossy(*path), probe_version(*path, kVersionProbeLimit)};
}

// --- Sessions ---------------------------------------------------------------

class Session {
 public:
  Session(Child child, Emit emit) : child_(child), emit_(std::move(emit)) {}
  ~Session() { close_fd(child_.in); }

  pid_t pid() const { return child_.pid; }

  /// Writes all of `bytes`; errno on failure.
  int write_all(std::string_view bytes) {
    const std::lock_guard lock(write_mutex_);
    return kestrane::write_all(child_.in, bytes);
  }

  /// Ends the whole process group, unless the process has been reaped (its
  /// id could then belong to another process).
  void kill_group() {
    const std::lock_guard lock(state_mutex_);
    // state_mutex_ is also taken for the reap, so the group is signalled only while the child
    // still exists, at worst as a zombie.
    if (!reaped_) child_process::kill(child_);
  }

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
          // A line is capped at kMaxLine bytes. Once it fills with no newline in this chunk, the
          // capped part is sent as one line and the rest up to the next newline is dropped. The
          // cut can split a character, which lossy then replaces.
          line.append(piece.substr(0, std::min(piece.size(), kMaxLine - line.size())));
          if (line.size() >= kMaxLine && end == std::string_view::npos) {
            flush();
            skipping = true;
          }
        }
        if (end == std::string_view::npos) break;
        // A line already flushed at the cap gives no second, empty line at its newline.
        if (!skipping) flush();
        skipping = false;
        rest.remove_prefix(end + 1);
      }
    }
    // A read error and end of file both end the loop; an unterminated last line is still sent.
    if (!line.empty()) flush();
    ::close(fd);
    reader_done();
  }

  /// Counts a reader as done: it has ended, or never started.
  void reader_done() {
    const std::lock_guard lock(state_mutex_);
    // readers_ starts at 2, one per pipe. give_up calls this for a reader that never started, so
    // the wait in wait_and_report can still reach 0.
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
      // WNOWAIT waits for the exit without reaping, so the id stays the child's until the waitpid
      // under the lock below.
      result = ::waitid(P_PID, static_cast<id_t>(child_.pid), &info, WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    const int wait_error = result == 0 ? 0 : errno;
    int status = 0;
    {
      const std::lock_guard lock(state_mutex_);
      if (wait_error == 0) ::waitpid(child_.pid, &status, 0);
      // reaped_ is set even when the wait failed, so kill_group does nothing from then on.
      reaped_ = true;
    }
    {
      std::unique_lock lock(state_mutex_);
      // At most two seconds are spent on the readers; the exit is reported either way, possibly
      // before their last lines.
      readers_done_.wait_for(lock, std::chrono::seconds(2), [&] { return readers_ == 0; });
    }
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
    // say holds emit_mutex_ while emitting, so taking it here waits out an emit in progress. The
    // same mutex makes a session's three threads deliver events one at a time.
    const std::lock_guard lock(emit_mutex_);
    silenced_ = true;
  }

  Child child_;

 private:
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
  int readers_ = 2;
  bool reaped_ = false;
};

struct Sessions::Table {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  // Every session whose threads may still report, ended ones included.
  std::vector<std::weak_ptr<Session>> reporting;
};

Sessions::Sessions(BackgroundThreads& threads) : threads_(threads), table_(std::make_shared<Table>()) {}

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
    // Every session still able to report, including ones already removed, is silenced, so its
    // threads' later events reach no listener.
    if (auto session = weak.lock()) session->silence();
  }
}

void Sessions::start(const std::string& id, const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& cwd, Emit emit) {
  Child child;
  if (const int error = child_process::spawn(program, arguments, agent_options(cwd, true), child); error != 0) {
    throw std::runtime_error("Failed to spawn claude CLI: " + os_error_text(error));
  }
  auto session = std::make_shared<Session>(child, std::move(emit));
  // Ending the process group ends all three threads of a session: the pipes
  // close and the wait returns. So the program's exit ends its agents.
  const auto stop = [session] { session->kill_group(); };
  // A thread that cannot start (the program is ending) ends the session at
  // once, unheard, reaped here.
  const auto give_up = [&](int unread_out, int unread_err) {
    session->silence();
    session->kill_group();
    // The fds of readers that never started are closed and counted done, so the silenced
    // wait_and_report only reaps.
    for (const int fd : {unread_out, unread_err}) {
      if (fd < 0) continue;
      ::close(fd);
      session->reader_done();
    }
    session->wait_and_report();
    throw std::runtime_error("Failed to spawn claude CLI: the program is ending or no thread could be started");
  };
  if (!threads_.start([session, fd = child.out] { session->read_lines(fd, true); }, stop))
    give_up(child.out, child.err);
  if (!threads_.start([session, fd = child.err] { session->read_lines(fd, false); }, stop)) give_up(-1, child.err);
  std::shared_ptr<Session> replaced;
  {
    const std::lock_guard lock(table_->mutex);
    auto& slot = table_->sessions[id];
    // Reusing an id replaces the old session, which is killed after the lock is released.
    replaced = std::move(slot);
    slot = session;
    std::erase_if(table_->reporting, [](const std::weak_ptr<Session>& weak) { return weak.expired(); });
    table_->reporting.push_back(session);
  }
  if (replaced) replaced->kill_group();
  const auto reap = [session, id, weak = std::weak_ptr<Table>(table_)] {
    session->wait_and_report();
    if (auto table = weak.lock()) {
      const std::lock_guard lock(table->mutex);
      const auto found = table->sessions.find(id);
      // Only an entry still holding this session is erased, so an older reaper never removes a
      // newer session under the same id; the weak pointer keeps it off a destroyed Sessions.
      if (found != table->sessions.end() && found->second == session) table->sessions.erase(found);
    }
  };
  if (!threads_.start(reap, stop)) {
    session->silence();
    session->kill_group();
    // With no reaper thread, the reap runs here and blocks until the killed child exits, removing
    // the table entry before the throw.
    reap();
    throw std::runtime_error("Failed to spawn claude CLI: the program is ending or no thread could be started");
  }
}

void Sessions::send(const std::string& id, const std::string& line) {
  std::shared_ptr<Session> session;
  {
    const std::lock_guard lock(table_->mutex);
    const auto found = table_->sessions.find(id);
    if (found == table_->sessions.end()) throw std::runtime_error("Unknown claude session: " + id);
    // The session is copied out so the write happens outside the table lock.
    session = found->second;
  }
  if (const int error = session->write_all(line); error != 0) {
    throw std::runtime_error("write to claude stdin failed: " + os_error_text(error));
  }
  // A line without a trailing newline gets one, sent as a separate write.
  if (!line.ends_with('\n')) {
    if (const int error = session->write_all("\n"); error != 0) {
      throw std::runtime_error("write newline failed: " + os_error_text(error));
    }
  }
}

void Sessions::kill(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    const std::lock_guard lock(table_->mutex);
    const auto found = table_->sessions.find(id);
    if (found == table_->sessions.end()) return;
    session = std::move(found->second);
    // An unknown id is ignored. Removing the entry first makes running false at once, and the
    // reaper later finds nothing to erase.
    table_->sessions.erase(found);
  }
  session->kill_group();
}

bool Sessions::running(const std::string& id) const {
  const std::lock_guard lock(table_->mutex);
  // This stays true from start until the reaper, kill or destruction removes the entry; a replaced
  // id stays true for its new session.
  return table_->sessions.contains(id);
}

}  // namespace kestrane::agent
