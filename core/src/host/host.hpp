#pragma once

// The desktop shell as start-up sees it: what start-up configures it with and
// what it asks of it. No toolkit type appears here; the shell implements it
// and main() hands the shell's entry points to start-up.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch/capabilities.hpp"
#include "lib/dispatch/command_call.hpp"
#include "host/app_context.hpp"
#include "menu/menu_tree.hpp"

namespace kestrane::shell {

/// Takes every call of an application command; false when the command is
/// unknown (the shell then answers "Command {} not found").
using CommandHandler = std::function<bool(CommandCall)>;

/// A later launch of the program, handed over to the running one.
struct SecondLaunch {
  std::vector<std::string> args;  // program name first
  std::string cwd;
};

/// What the set-up hook receives: the running application.
class Application {
 public:
  virtual ~Application() = default;
  /// Lets the asset protocol serve `folder` and everything below it; the
  /// failure text when the folder is not an absolute path.
  virtual std::optional<std::string> allow_asset_directory(std::string_view folder) = 0;
  /// The running application as commands see it; what keeps it (a listener
  /// called from any thread) may still call it after the shell has gone.
  virtual AppHandle& handle() = 0;
};

/// The facilities of the shell, each switched on by start-up in its order.
struct Facilities {
  /// Single-instance hand-over; runs on the main thread of the running
  /// instance. Empty: later launches are still handed over and ignored.
  std::function<void(AppHandle&, SecondLaunch)> on_second_instance;
  /// The first menu bar, built once while the application is built. Empty:
  /// the windows have no menu bar.
  std::function<menu::MenuBar()> menu;
  /// Told each ordinary menu item chosen, with the label of the window whose
  /// menu bar or accelerator chose it. Runs on the main thread.
  std::function<void(AppHandle&, std::string_view window_label, std::string_view id)> on_menu_event;
  bool dialogs = false;
  bool opener = false;
  bool process = false;
  bool updater = false;
};

struct Config {
  Facilities facilities;
  CommandHandler commands;
  /// Called once on the main thread when the application is ready, before any
  /// window loads its page.
  std::function<void(Application&)> setup;
  /// Told the local files the writer chose in an open dialog or dropped on a
  /// window from the desktop, before the page hears of them. Runs on the main
  /// thread. Empty: nobody is told.
  std::function<void(const std::vector<std::string>& paths)> files_chosen;
  /// Told the label of each window that has gone (closed or destroyed),
  /// once, after it left the list of open windows. Runs on the main thread.
  /// Empty: nobody is told.
  std::function<void(const std::string& label)> window_closed;
  /// Whether the first launch named folders or files that no page has taken
  /// yet. A window made while it named none is told so as its page starts,
  /// and shows its first screen without waiting to ask. Empty: a page always
  /// asks first.
  std::function<bool()> launch_opens_pending;
  /// Stops the program's background work (its worker pool's tasks and its
  /// background threads) and waits for it, within a limit of its own. The
  /// shell calls it once, off the main thread, when its event loop has ended
  /// and before it takes down anything of its own, and keeps the main loop
  /// turning meanwhile, so that work waiting on the main thread can finish.
  /// Empty: there is nothing to wait for.
  std::function<void()> end_background_work;
  /// The process's arguments (program name first), for restarts and hand-over.
  std::vector<std::string> args;
  /// Lets WebKitWebDriver drive the program; honoured only in test builds.
  bool automation = false;
  /// Owns the program's bus name, so that a later launch hands over to this
  /// one; otherwise every launch runs on its own.
  bool single_instance = true;
  /// A portable copy's data folder: the web engine keeps all it writes below
  /// its "web-engine" folder (stored page data in "data", caches and the
  /// security-policy store in "cache"). Empty: the user's data and cache
  /// folders, as for any program.
  std::string portable_folder;
  /// In a portable copy, called once on the main thread before the web engine
  /// opens its store, with the folder of the page's stored data the engine
  /// keeps outside portable mode (in the user's data folder) and the one it
  /// keeps in the portable folder. Empty: nothing is called.
  std::function<void(const std::string& user_store, const std::string& portable_store)> before_portable_store;
};

/// The shell's entry points.
struct Host {
  /// Builds the application from the configuration and the context and runs
  /// its event loop on the calling thread until the program is asked to end.
  /// Returns the exit status; a failure to build the application ends the
  /// process with 101.
  int (*run_application)(Config config, AppContext context) = nullptr;
  /// The process-wide handle on the running application, usable before the
  /// shell is built (so a command handler can be made first) and from any
  /// thread. Until the shell runs, and after it ends, events are dropped, no
  /// window is listed, and tasks for the main thread wait for its loop. It is
  /// also the handle the shell gives out (`Application::handle()`), so what
  /// keeps one may outlive the shell.
  AppHandle& (*app_handle)() = nullptr;
  /// True when the command line asks for automation and the build allows it.
  bool (*automation_requested)(const std::vector<std::string>& args) = nullptr;
};

}  // namespace kestrane::shell
