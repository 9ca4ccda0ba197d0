// The program itself, copied beside a portable.dat, deciding its data root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrane-portable-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = fs::canonical(pattern);
    // Reachable for the unprivileged user of the read-only case.
    fs::permissions(path, fs::perms(0755));
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `argv` in `cwd` with stdin from /dev/null, capturing both outputs.
Outcome run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& scratch) {
  const std::string out_path = (scratch / "stdout").string(), err_path = (scratch / "stderr").string();
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Outcome outcome;
  if (pid < 0) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "program did not end within the time limit";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  outcome.out = read_all(out_path);
  outcome.err = read_all(err_path);
  return outcome;
}

// A copy of the program in <temp>/app, with a portable.dat beside it.
fs::path install_portable_copy(const fs::path& base) {
  const fs::path app = base / "app";
  fs::create_directory(app);
  fs::permissions(app, fs::perms(0755));
  fs::copy_file(KESTRANE_BINARY, app / "kestrane");
  fs::permissions(app / "kestrane", fs::perms(0755));
  std::ofstream(app / "portable.dat").put('\n');
  return app;
}

std::optional<fs::path> find_setpriv() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "setpriv";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TEST(PortableProcess, CreatesDataBesideTheProgram) {
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path);

  const Outcome outcome = run({(app / "kestrane").string()}, temp.path, temp.path);

  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(fs::is_directory(app / "data"));
}

TEST(PortableProcess, FileNamedDataStopsStartUp) {
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path);
  std::ofstream(app / "data") << "in the way";

  const Outcome outcome = run({(app / "kestrane").string()}, temp.path, temp.path);

  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Portable mode: cannot create data directory at " + (app / "data").string() +
                             ": File exists (os error 17). Move Kestrane out of Program Files or "
                             "any read-only location.\n");
}

TEST(PortableProcess, ReadOnlyDataFolderStopsStartUp) {
  const auto setpriv = find_setpriv();
  if (::geteuid() != 0 || !setpriv) GTEST_SKIP() << "needs root and setpriv to drop privileges";
  TempDir temp;
  const fs::path app = install_portable_copy(temp.path);
  fs::create_directory(app / "data");
  fs::permissions(app / "data", fs::perms(0755));

  const Outcome outcome = run({setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups",
                               (app / "kestrane").string()},
                              temp.path, temp.path);

  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Portable mode: data directory at " + (app / "data").string() +
                             " is not writable: Permission denied (os error 13). Move Kestrane out "
                             "of Program Files or any read-only location.\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(app / "data"), fs::directory_iterator{}), 0);
}

}  // namespace
