#include "program/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "lib/log/logging.hpp"
#include "lib/log/startup_clock.hpp"
#include "program/command_schema.hpp"
#include "lib/dispatch/app_error.hpp"
#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/dispatcher.hpp"
#include "launch/pending_open_commands.hpp"
#include "launch/second_instance.hpp"
#include "lib/dispatch/state_registry.hpp"
#include "program/command_bindings.hpp"
#include "program/painting.hpp"
#include "program/program_states.hpp"
#include "lib/dispatch/worker_pool.hpp"
#include "commands/ai_bridge_state.hpp"
#include "commands/claude_bridge_state.hpp"
#include "commands/export_state.hpp"
#include "commands/file_watcher.hpp"
#include "commands/menu.hpp"
#include "commands/template_files.hpp"
#include "menu/menu_tree.hpp"
#include "services/opening/cli.hpp"
#include "services/plugins/plugin_files.hpp"
#include "services/portable/portable.hpp"
#include "services/files/read_scope.hpp"
#include "services/resource_dir.hpp"
#include "services/files/stored_file_notices.hpp"
#include "services/portable/web_store.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace kestrane {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// How long the exit waits for background work once it has been told to stop.
constexpr std::chrono::milliseconds kBackgroundWorkLimit{3000};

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

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The set-up hook: runs once on the main thread when the application is
// ready, before any window loads its page, so it completes before the page's
// first command.
void setup(shell::Application& app, const std::vector<std::string>& args, StateRegistry& states) {
  log::backend_phase("backend.setup.begin", startup::ms_since_start());

  if (portable::is_portable()) {
    const std::string plugins_dir = plugin_files::plugins_dir(portable::data_root()).string();
    try {
      plugin_files::make_plugins_dir(portable::data_root());
    } catch (const AppError& error) {
      log::warn("kestrane::portable", "failed to create portable plugins directory",
                {log::display("plugins_dir", plugins_dir), log::display("error", error.detail())});
    }
    // Attempted even when the folder could not be made: it may exist anyway.
    if (auto failure = app.allow_asset_directory(plugins_dir)) {
      log::warn("kestrane::portable", "failed to extend asset protocol scope for portable plugins",
                {log::display("plugins_dir", plugins_dir), log::display("error", *failure)});
    }
  }

  // Windows hear of files of the data root that could not be read; each
  // window then takes what is waiting, so one window tells the writer.
  stored_file::notices().set_listener([&events = app.handle()] { events.emit_all("stored-file-notices", "null"); });

  // The typed-event registry holds no event types: every event of the program
  // is a plain named event, so there is nothing to register with the shell.

  // The page collects the first launch's files and folders once it has
  // loaded; help, version and the new-window flag mean nothing here.
  const cli::CliArgs opened = cli::parse_cli_args(args, working_directory());
  queue_pending_opens(opened, *states.find<PendingOpenFiles>(), *states.find<PendingOpenProjects>());

  log::backend_phase("backend.setup.end", startup::ms_since_start());
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
shell::AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<shell::AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread{};
  if (status == 0) {
    status = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto* target = static_cast<Job*>(data);
          try {
            target->context = shell::generated_context();
          } catch (...) {
            target->context.reset();  // reported below, once the thread is joined
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (status != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(status));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated application context failed during its creation");
  return std::move(*job.context);
}

#ifdef KESTRANE_TEST_BUILD
// Stands in for the shell when a test asks start-up to stop right after the
// set-up hook: no display is needed and no window opens.
class HeadlessApplication final : public shell::Application, public AppHandle {
 public:
  std::optional<std::string> allow_asset_directory(std::string_view folder) override {
    if (folder.empty() || folder.front() != '/') return "not an absolute path: " + std::string(folder);
    return std::nullopt;
  }
  AppHandle& handle() override { return *this; }
  void emit_all(std::string_view, std::string) override {}
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  bool present_window(std::string_view) override { return false; }
  void run_on_main(std::function<void()> task) override { task(); }
  std::optional<std::string> install_menu(const menu::MenuBar&) override {
    return std::string("the menu bar cannot be installed: the application is not running");
  }
};

// With KESTRANE_TEST_REPORT_RESOURCES=1: names the bundled templates and
// plug-ins this copy of the program finds, read and installed (into the data
// root) as their commands do: an installed copy reads them from its prefix.
void report_bundled_resources() {
  const char* asked = std::getenv("KESTRANE_TEST_REPORT_RESOURCES");
  if (asked == nullptr || std::string_view(asked) != "1") return;
  std::vector<std::string> templates;
  std::vector<std::string> plugins;
  try {
    for (const auto& summary : commands::list_template_files(std::nullopt)) templates.push_back(summary.id);
    const std::filesystem::path root = portable::data_root();
    plugin_files::install_builtin_plugins(root, resource_dir());
    for (const auto& plugin : plugin_files::list_plugins(root, {})) plugins.push_back(plugin.id);
  } catch (const std::exception& error) {
    log::warn("kestrane::startup", "bundled resources not found", {log::display("error", error.what())});
    return;
  }
  log::info("kestrane::startup", "bundled resources",
            {log::list("templates", templates), log::list("plugins", plugins)});
}

bool exit_after_setup_requested() {
  const char* value = std::getenv("KESTRANE_TEST_EXIT_AFTER_SETUP");
  return value != nullptr && std::string_view(value) == "1";
}

// An automated instance stays out of the single-instance hand-over, so test
// sessions never meet; a test of the hand-over itself opts back in.
bool automation_single_instance_requested() {
  const char* value = std::getenv("KESTRANE_TEST_SINGLE_INSTANCE");
  return value != nullptr && std::string_view(value) == "1";
}
#endif

// A portable copy that ran before the web engine's store moved into its data
// folder left the page's view preferences in the store the engine keeps in
// the user's data folder: its first start with the new store carries them
// over. The user's store is left as it is.
void carry_over_view_preferences(const std::string& user_store, const std::string& portable_store) {
  try {
    const std::vector<std::string> files = web_store::carry_over_local_storage(user_store, portable_store);
    if (!files.empty()) {
      log::info("kestrane::portable", "view preferences carried over",
                {log::text("from", user_store), log::list("files", files)});
    }
  } catch (const std::exception& error) {
    log::warn("kestrane::portable", "view preferences not carried over",
              {log::text("from", user_store), log::display("error", error.what())});
  }
}

// Answers --help and --version on standard output; true when one was asked.
bool answered_help_or_version(const std::vector<std::string>& args) {
  if (args.size() < 2) return false;
  const cli::CliArgs parsed = cli::parse_cli_args(args, working_directory());
  if (parsed.version) {
    write_stdout(cli::version_line());
    return true;
  }
  if (parsed.help) {
    write_stdout(cli::usage_text(cli::program_name(args.front())));
    return true;
  }
  return false;
}

// The shell's facilities, in this order: automation and painting, the single
// instance, second launches, the menu, dialogs, the opener, the process and
// the updater.
shell::Config shell_config(const std::vector<std::string>& args, const shell::Host& host) {
  shell::Config config;
  config.args = args;
  config.automation = host.automation_requested(args);
  // How the web view paints is read from the environment when its context is
  // made; no thread that reads the environment runs yet.
  choose_painting();
#ifdef KESTRANE_TEST_BUILD
  config.single_instance = !config.automation || automation_single_instance_requested();
#endif
  config.facilities.on_second_instance = [](AppHandle& app, shell::SecondLaunch launch) {
    on_second_instance(app, app, launch.args, launch.cwd);
  };
  config.facilities.menu = &menu::default_menu;
  config.facilities.on_menu_event = &menu::forward_menu_event;
  config.facilities.dialogs = true;
  config.facilities.opener = true;
  config.facilities.process = true;
  config.facilities.updater = menu::kUpdateCheckBuilt && !portable::is_portable();
  if (portable::is_portable()) {
    config.portable_folder = portable::data_root();
    // Only a copy that ran before has view preferences to carry over.
    if (!portable::data_root_made()) config.before_portable_store = &carry_over_view_preferences;
  }
  return config;
}

// Returns `status`, or, when background work still runs, leaves at once with
// it: what still runs must not meet the process's teardown.
int leave(int status, bool background_ended) {
  if (!background_ended) {
    log::warn("kestrane::shutdown", "background work still running at exit; leaving without tearing down",
              {log::number("threads", static_cast<double>(background_threads().running()))});
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace

int run(int argc, char** argv, const shell::Host& host) {
  // A closed standard output must not kill the program through a log line.
  std::signal(SIGPIPE, SIG_IGN);

  // 1. Help and version answer before anything else is decided.
  const std::vector<std::string> args = arguments_as_text(argc, argv);
  if (answered_help_or_version(args)) return 0;

  // 2–5. Data root, start instant, logging, first phase. A portable copy's
  //      caches go to its data folder, for every process it starts as part
  //      of itself: set before any other thread exists.
  portable::init();
  portable::keep_caches_in_data_root();
  startup::set_start_instant(std::chrono::steady_clock::now());
  log::install();
  log::backend_phase("backend.run.begin", 0.0);

  // 6. Command schema, released once the set-up hook has run.
  std::optional<CommandSchema> schema = build_command_schema();

  // 7. The shell's facilities, in this order.
  shell::Config config = shell_config(args, host);

  // 8. The schema and the shell's configuration are assembled.
  log::backend_phase("backend.schema.ready", startup::ms_since_start());

  // 9. State objects, in their fixed order, before any call can arrive. They
  //    and the worker pool live until the process ends: destroying the pool
  //    would make exit wait for long-running commands.
  static auto* const states = new StateRegistry;
  static auto* const pool = new WorkerPool;
  register_states(*states);

  // Files the writer picks or drops are theirs to have read, wherever they are.
  config.files_chosen = [](const std::vector<std::string>& paths) {
    states->find<read_scope::ReadScope>()->add_chosen(paths);
  };

  // A closed window's watch, project, the Pandoc runs it waits on (an export, a post's
  // conversion), its requests to AI services and its agent sessions go with it.
  config.window_closed = [](const std::string& label) {
    commands::window_closed(label, *states->find<file_watcher::FileWatcherState>(),
                            *states->find<read_scope::ReadScope>());
    states->find<commands::ExportState>()->stop(label);
    states->find<commands::AiBridgeState>()->window_closed(label);
    states->find<commands::ClaudeBridgeState>()->window_closed(label);
  };

  // A window made while the launch's queues are empty shows its first screen at once.
  config.launch_opens_pending = [] {
    return !states->find<PendingOpenFiles>()->empty() || !states->find<PendingOpenProjects>()->empty();
  };

  // 10. Every call from the page goes to the dispatcher (the shell's handle
  //     works before the shell exists).
  config.commands = make_dispatcher(program_command_table(), host.app_handle(), *states, *pool);

  // 11. The set-up hook, run once the application is ready.
  config.setup = [&schema, &args](shell::Application& app) {
    setup(app, args, *states);
    schema.reset();
  };

  // 11b. The exit: once the event loop has ended, the shell has what still
  //      runs in the background stopped and waited for (within the limit)
  //      before it takes down its windows' web context and its event hub.
  std::optional<bool> background_ended;
  config.end_background_work = [&background_ended] {
    stop_state_threads(*states);
    background_ended = end_background_work(*pool, kBackgroundWorkLimit);
  };

  // 12. The application context, on a thread with a large stack.
  shell::AppContext context = build_context_on_large_stack();

#ifdef KESTRANE_TEST_BUILD
  if (exit_after_setup_requested()) {
    HeadlessApplication headless;
    setup(headless, args, *states);
    report_bundled_resources();
    return 0;
  }
#endif

  // 13. From here the process lives in the event loop.
  const int status = host.run_application(std::move(config), std::move(context));

  // 14. The shell is gone. A shell that never reached its loop did not end
  //     the background work: that happens here.
  if (!background_ended) {
    stop_state_threads(*states);
    background_ended = end_background_work(*pool, kBackgroundWorkLimit);
  }
  return leave(status, *background_ended);
}

}  // namespace kestrane
