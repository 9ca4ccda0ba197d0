#pragma once

// The running application inside the shell. Only shell sources include this.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "shell/asset_scope.hpp"
#include "shell/held_replies.hpp"
#include "shell/shell.hpp"

namespace kestrane::shell {

/// The event a window's page receives in place of closing, while it listens.
inline constexpr std::string_view kCloseRequestedEvent = "close-requested";
/// The event a window's page receives, while it listens, when the program is
/// told to end (SIGTERM, SIGHUP, SIGINT): the page writes its recovery copies of
/// unsaved text at once and says so (`plugin:window|session_end_ready`).
inline constexpr std::string_view kSessionEndingEvent = "session-ending";
/// The event that brings a window's page the files dropped on it from the
/// desktop: {"paths": [...], "folders": [those of the paths that are
/// folders], "position": {"x", "y"}}.
inline constexpr std::string_view kDesktopDropEvent = "drag-drop";
/// The event that brings a window's page the files and folders of a later
/// launch. It is held for the window until its page listens: a launch that
/// comes while the page still loads (two launches at once) would otherwise
/// end as handed over with nothing opened.
inline constexpr std::string_view kSecondLaunchEvent = "cli-open";

/// One top-level window with its web view.
struct Window {
  std::string label;
  GtkWindow* window = nullptr;    // owned by GTK (the application keeps it)
  WebKitWebView* view = nullptr;  // owned by the window
  // The document the view shows now, as large replies are held for it
  // (HeldReplies): renewed whenever another document takes its place.
  std::uint64_t page = 0;
  // Set while a load of the window's top document that the shell itself
  // started is under way; no other load may replace the top document.
  bool top_load_expected = false;
  // Set while the page listens for close requests: a close then asks the
  // page, which may hold unsaved text, instead of destroying the window.
  bool page_decides_close = false;
  // Set while the page listens for the session's end: the program told to
  // end waits a moment for it to keep its unsaved text.
  bool page_keeps_text_at_end = false;
  // Set once the page listens for the events of its window: the later
  // launches held for it (kSecondLaunchEvent payloads) then go to it.
  bool page_listens = false;
  std::vector<std::string> held_launches;
  // Local files dragged over the window from another program: the drag
  // they came with and their paths (empty while the drag names anything
  // else), read from the data the web view asked for.
  struct DesktopDrag {
    GObjectPtr<GdkDragContext> context;
    std::vector<std::string> paths;
  } desktop_drag;
};

class Shell final : public Application, public AppHandle {
 public:
  static constexpr std::string_view kAppScheme = "kestrane";
  static constexpr std::string_view kAppOrigin = "kestrane://localhost";

  Shell(Config config, AppContext context);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  int run();

  AssetScope& asset_scope() { return scope_; }
  /// Large replies waiting for their page to claim them; shared with replies
  /// still being worked out when the shell goes.
  const std::shared_ptr<HeldReplies>& held_replies() const { return held_replies_; }
  /// The program's web process extension was found and handed to the engine:
  /// held replies then reach the page from a memory file (ipc_bridge.cpp).
  bool web_extension_found() const { return web_extension_found_; }
  /// The window now shows another document (or none, its process having
  /// ended): what was held for the one before is dropped.
  void renew_page(Window& window);
  std::optional<std::string> allow_asset_directory(std::string_view folder) override {
    return scope_.allow_directory(folder);
  }
  /// The process-wide handle, which outlives the shell: a listener kept by
  /// set-up may be called from a worker while the program ends.
  AppHandle& handle() override { return app_handle(); }

  /// Counts a call of a page through the `ipc:` scheme (main thread).
  void count_page_call() { ++page_calls_; }
  /// Counts a call by what it asked for: a command's name, or the claim of a
  /// held reply (main thread).
  void count_command(std::string_view name);

  void emit_all(std::string_view event, std::string payload_json) override;
  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  std::vector<std::string> window_labels() const override;
  bool present_window(std::string_view label) override;
  void run_on_main(std::function<void()> task) override;
  std::optional<std::string> install_menu(const menu::MenuBar& bar) override;

  const Config& config() const { return config_; }
  const AppContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  GtkApplication* gtk_app() const { return app_.get(); }

  Window* find_window(std::string_view label);
  Window* window_for_view(WebKitWebView* view);
  /// Opens a window; fails when the label is taken or the address is not a
  /// page of the application.
  Window* create_window(const WindowSettings& settings, std::string* error);
  /// The first window that automation drives; nothing when none is open.
  WebKitWebView* main_view();
  /// Opens the windows of the configuration, once.
  void open_configured_windows();

  /// Makes `bar` the menu bar of every window, with its accelerators, in
  /// place of the one in use; main thread only.
  void apply_menu(const menu::MenuBar& bar);
  /// What the About entry of the menu in use shows.
  const menu::AboutMetadata& about() const { return about_; }
  /// Asks every window to close, as its close button does; the program ends
  /// when the last one has gone.
  void request_close_all();

  /// Ends the event loop; run() then returns `status`. A restart asked for
  /// meanwhile does not happen.
  void quit(int status);
  /// Closes every window as Quit does (each page asks about its unsaved
  /// text) and, once the last one has gone, starts the program afresh with
  /// its first arguments. Answers why not when the program file cannot be
  /// started.
  std::optional<std::string> restart();
  /// A page kept its window after a close request: a restart waiting for
  /// every window to go is called off.
  void close_declined(const Window& window);
  /// The program is told to end (a signal): no question can be answered
  /// now, so each listening page is told to keep its unsaved text, and the
  /// program quits once each has said so, or after kSessionEndLimit. Told
  /// again meanwhile, it goes on waiting within the same bound.
  void end_session();
  /// The window's page has kept its unsaved text for the session's end.
  void session_end_ready(const Window& window);
  /// The window's page listens for its window's events (it has said so for
  /// one of them): the later launches held for it go to it now.
  void page_listening(Window& window);

  /// How long the end of the session waits for the pages.
  static constexpr std::chrono::milliseconds kSessionEndLimit{2000};

 private:
  static void on_startup(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);

  GObjectPtr<GtkApplication> make_app(GApplicationFlags flags);
  bool register_app();
  void build_web_context();
  /// Hands the engine the program's web process extension, when it is there.
  void load_web_extension();
  void forget_window(GtkWidget* widget);
  /// Destroys every window still open; their views hold the web context.
  void destroy_windows();
  /// Stops the program's background work and waits for it, turning the main
  /// loop meanwhile; the shell and everything it holds are still whole.
  void end_background_work();
  /// Starts the program afresh, once this run has shut down.
  void start_successor();
  void queue_event(const std::string& label, std::string_view event, std::string payload_json);
  void flush_events();

  Config config_;
  AppContext context_;
  AssetScope scope_;
  std::shared_ptr<HeldReplies> held_replies_ = std::make_shared<HeldReplies>();
  bool web_extension_found_ = false;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  bool windows_opened_ = false;
  std::optional<int> exit_status_;
  bool restart_pending_ = false;              // a restart waits for the last window to go
  bool session_ending_ = false;               // told to end: waiting for the pages below
  std::set<std::string> pages_keeping_text_;  // the labels of the windows whose pages have not answered yet
  guint session_end_limit_ = 0;               // the source that ends the wait, if any
  void stop_waiting_for_pages();

  mutable std::mutex labels_lock_;
  std::vector<std::string> labels_;  // sorted copy of the window labels, for other threads

  std::map<std::string, std::string> pending_events_;  // label → comma-separated event records
  guint flush_source_ = 0;                             // the pending flush of pending_events_, if any
  std::vector<guint> signal_sources_;                  // the handlers of SIGINT, SIGTERM and SIGUSR1

  // Messages between the pages and the shell since the start (main thread),
  // logged on SIGUSR1: a still window should add none.
  std::uint64_t page_calls_ = 0;     // requests of the `ipc:` scheme, claims of held replies included
  std::uint64_t event_batches_ = 0;  // scripts that carried events to a page
  std::uint64_t events_ = 0;         // events in those scripts
  std::map<std::string, std::uint64_t, std::less<>> calls_by_command_;  // the page calls by name, a few dozen at most
  void log_message_counts() const;

  GObjectPtr<GMenu> menubar_;                  // the application's menu bar, refilled by each refresh
  std::vector<menu::Entry> menubar_submenus_;  // what each of its submenus was made from
  menu::AboutMetadata about_;
  std::vector<std::string> accelerated_actions_;  // detailed action names the menu gave keys to
};

// Wiring that lives in its own source files.
void register_schemes(Shell& shell);
void attach_view_handlers(Shell& shell, Window& window);
/// Hands the window's close requests to its page while the page listens.
void attach_close_request(Shell& shell, Window& window);
/// Files dropped on the window from the desktop go to its page as paths.
void attach_desktop_drop(Shell& shell, Window& window);
/// Lets the page read the label of the window it is shown in, and whether
/// the launch named anything to open when the window was made.
void expose_window_label(Window& window, bool launch_opens_pending);
/// The application's actions behind the menu (About, Quit).
void add_menu_app_actions(Shell& shell);
/// A window's actions behind the menu: its ordinary items, editing and
/// window handling.
void add_menu_window_actions(Shell& shell, Window& window);
void install_glib_log_forwarding();
/// "handle-local-options" of every launch: adds what the hand-over of a later
/// launch needs beyond its arguments.
int add_launch_details(GApplication* app, GVariantDict* options, gpointer);
/// A later launch as the running instance receives it.
SecondLaunch second_launch_from(GApplicationCommandLine* line);
/// Points app_handle() at the running shell (null: none).
void attach_app_handle(Shell* shell);
/// The shell app_handle() points at; null before it is built and once it is
/// gone. Main thread only: a task posted to it finds the shell through this,
/// whole or not at all, instead of keeping a pointer that may dangle.
Shell* running_shell();
#ifdef KESTRANE_TEST_BUILD
void enable_automation(Shell& shell);
#endif

}  // namespace kestrane::shell
