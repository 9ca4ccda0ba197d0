#include "lib/run.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/logging.hpp"
#include "lib/startup_clock.hpp"
#include "services/cli.hpp"
#include "services/portable.hpp"
#include "util/utf8.hpp"

namespace kestrane {
namespace {

std::vector<std::string> arguments_as_text(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(utf8::lossy(argv[i] ? argv[i] : ""));
  return args;
}

std::string working_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int run(int argc, char** argv) {
  // A closed standard output must not kill the program through a log line.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args = arguments_as_text(argc, argv);
  if (args.size() >= 2) {
    const cli::CliArgs parsed = cli::parse_cli_args(args, working_directory());
    if (parsed.version) {
      write_stdout(cli::version_line());
      return 0;
    }
    if (parsed.help) {
      write_stdout(cli::usage_text(cli::program_name(args.front())));
      return 0;
    }
  }

  portable::init();
  startup::set_start_instant(std::chrono::steady_clock::now());
  log::install();
  log::backend_phase("backend.run.begin", 0.0);

  // The window and the rest of start-up are not wired in yet: the program
  // ends here after fixing its data root and logging its first phase.
  return 0;
}

}  // namespace kestrane
