#include "shell/shell_app.hpp"

#include <glib-unix.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/log/logging.hpp"
#include "shell/web_shutdown.hpp"
#include "util/program_environment.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell";
// Long enough for the network process to write out local storage, short
// enough that a stuck helper cannot hold the program open.
constexpr std::chrono::milliseconds kWebShutdownLimit{3000};

std::string sorted_insert(std::vector<std::string>& labels, std::string label) {
  labels.insert(std::upper_bound(labels.begin(), labels.end(), label), label);
  return label;
}

// Every size of the icon goes to the windows; the desktop shows the one that
// fits where it shows it. An image that does not read is left out.
void set_default_icons(const std::vector<std::vector<unsigned char>>& images) {
  GList* icons = nullptr;
  for (const auto& png : images) {
    const auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) break;
    const bool read = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) != FALSE;
    if (gdk_pixbuf_loader_close(loader.get(), nullptr) == FALSE || !read) continue;
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) icons = g_list_append(icons, g_object_ref(icon));
  }
  if (icons != nullptr) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// The file this process runs, as it is named now: the link's target, not
// the link, since an update may have put a new file in its place.
std::string program_file() {
  std::string self = "/proc/self/exe";
  g_autofree gchar* target = g_file_read_link(self.c_str(), nullptr);
  if (target != nullptr) {
    self = target;
    if (self.ends_with(" (deleted)")) self.resize(self.size() - 10);
  }
  return self;
}

std::string home_folder() {
  const char* home = g_get_home_dir();
  return home != nullptr ? home : "";
}

}  // namespace

Shell::Shell(Config config, AppContext context)
    : config_(std::move(config)), context_(std::move(context)), scope_(context_.asset_scope, home_folder()) {
  attach_app_handle(this);
}

Shell::~Shell() {
  attach_app_handle(nullptr);
  // No source of the main loop may call into the shell once it is gone.
  for (const guint source : signal_sources_) g_source_remove(source);
  if (flush_source_ != 0) g_source_remove(flush_source_);
}

GObjectPtr<GtkApplication> Shell::make_app(GApplicationFlags flags) {
  auto app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(context_.identifier.c_str(), flags));
  g_signal_connect(app.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app.get(), "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(app.get(), "handle-local-options", G_CALLBACK(add_launch_details), nullptr);
  return app;
}

bool Shell::register_app() {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!config_.single_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  app_ = make_app(flags);
  g_autoptr(GError) shared_error = nullptr;
  if (g_application_register(G_APPLICATION(app_.get()), nullptr, &shared_error)) return true;

  // Without a session bus there is no one to hand over to: run on our own.
  log::warn(kLogTarget, "single-instance registration failed; running unshared",
            {log::display("error", shared_error != nullptr ? shared_error->message : "unknown")});
  app_ = make_app(static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
  g_autoptr(GError) error = nullptr;
  if (g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) return true;
  std::fprintf(stderr, "error while building the application: %s\n", error != nullptr ? error->message : "unknown");
  return false;
}

int Shell::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("error while building the application: cannot open the display\n", stderr);
    return 101;
  }
  set_default_icons(context_.window_icons);
  // Held for the rest of the process, not just while the loop runs: a task
  // or reply posted from a worker when no thread owns the context would
  // otherwise run at once on that worker (before the loop, or after it ends)
  // and touch the toolkit there.
  g_main_context_acquire(nullptr);
  // Registering runs "startup" (and so the set-up hook) in the first instance.
  if (!register_app()) return 101;
  // Asked to end, the program lets each page keep its unsaved text, then
  // closes normally, so the web process can write out what the page stored.
  // The end of a login session sends SIGHUP right after SIGTERM, as does a
  // terminal that closes: the same end.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<Shell*>(self)->end_session();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  // Asked, the shell logs how many messages crossed between the pages and
  // itself so far (the start-up benchmark reads it around a still window).
  signal_sources_.push_back(g_unix_signal_add(
      SIGUSR1,
      [](gpointer self) -> gboolean {
        static_cast<const Shell*>(self)->log_message_counts();
        return G_SOURCE_CONTINUE;
      },
      this));

  std::vector<char*> argv;
  for (auto& arg : config_.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status = g_application_run(G_APPLICATION(app_.get()), static_cast<int>(config_.args.size()), argv.data());
  // Background work ends first, while everything it may reach (the event hub,
  // the web context, the windows' labels) is still whole.
  end_background_work();
  // What the page stored last is written out by WebKit's network process as
  // it ends: let it end before the program does.
  destroy_windows();
  end_web_processes(std::move(web_context_), kWebShutdownLimit);
  // The successor starts once everything of this run is written out, the
  // page's stored preferences included.
  if (restart_pending_) start_successor();
  return exit_status_.value_or(status);
}

void Shell::end_background_work() {
  if (!config_.end_background_work) return;
  // The wait runs on a thread of its own while this one turns the loop: a
  // task that waits for the main thread (a menu to install, the clipboard)
  // then ends instead of holding the exit until its limit.
  std::atomic<bool> ended = false;
  std::thread waiter;
  try {
    waiter = std::thread([this, &ended] {
      config_.end_background_work();
      ended = true;
      g_main_context_wakeup(nullptr);
    });
  } catch (const std::system_error&) {
    config_.end_background_work();
    return;
  }
  while (!ended) g_main_context_iteration(nullptr, TRUE);
  waiter.join();
}

void Shell::on_startup(GApplication*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (shell->web_context_) return;
  shell->build_web_context();
  add_menu_app_actions(*shell);
  if (shell->config_.facilities.menu) shell->apply_menu(shell->config_.facilities.menu());
  if (shell->config_.setup) shell->config_.setup(*shell);
}

int Shell::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!g_application_command_line_get_is_remote(line)) {
    shell->open_configured_windows();
    return 0;
  }
  SecondLaunch launch = second_launch_from(line);
  if (shell->config_.facilities.on_second_instance) {
    shell->config_.facilities.on_second_instance(*shell, std::move(launch));
  }
  return 0;
}

void Shell::open_configured_windows() {
  if (windows_opened_) return;
  windows_opened_ = true;
  for (const auto& settings : context_.windows) {
    std::string error;
    if (create_window(settings, &error) == nullptr) {
      std::fprintf(stderr, "error while building the application: %s\n", error.c_str());
      quit(101);
      return;
    }
  }
}

Window* Shell::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* Shell::window_for_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

WebKitWebView* Shell::main_view() {
  if (Window* main = find_window("main")) return main->view;
  return windows_.empty() ? nullptr : windows_.begin()->second->view;
}

Window* Shell::create_window(const WindowSettings& settings, std::string* error) {
  if (settings.label.empty() || find_window(settings.label) != nullptr) {
    *error = "a window with the label `" + settings.label + "` already exists";
    return nullptr;
  }
  if (settings.url.find(':') != std::string::npos || settings.url.starts_with("//")) {
    *error = "a window may only show a page of the application: " + settings.url;
    return nullptr;
  }

  auto window = std::make_unique<Window>();
  window->label = settings.label;
  window->page = held_replies_->open_page();
  // The application keeps the window (GTK holds every toplevel) until it is
  // destroyed; the window holds its view.
  window->window = GTK_WINDOW(gtk_application_window_new(app_.get()));
  gtk_window_set_title(window->window, settings.title.c_str());
  gtk_window_set_default_size(window->window, settings.width, settings.height);
  gtk_window_set_resizable(window->window, settings.resizable);
  gtk_window_set_decorated(window->window, settings.decorations);
  gtk_window_set_deletable(window->window, settings.closable);
  gtk_window_set_focus_on_map(window->window, settings.focus);
  if (settings.center) {
    gtk_window_set_position(window->window, GTK_WIN_POS_CENTER);
  } else if (settings.position) {
    gtk_window_move(window->window, settings.position->first, settings.position->second);
  }

#ifdef KESTRANE_TEST_BUILD
  const gboolean automated = config_.automation;
#else
  const gboolean automated = FALSE;
#endif
  GObject* view = static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                     "is-controlled-by-automation", automated, nullptr));
  window->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* web_settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(web_settings, settings.devtools);
  webkit_settings_set_javascript_can_access_clipboard(web_settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), this);

  Window& added = *window;
  windows_.emplace(settings.label, std::move(window));
  {
    const std::lock_guard guard(labels_lock_);
    sorted_insert(labels_, settings.label);
  }
  attach_view_handlers(*this, added);
  attach_close_request(*this, added);
  attach_desktop_drop(*this, added);
  expose_window_label(added, !config_.launch_opens_pending || config_.launch_opens_pending());
  add_menu_window_actions(*this, added);

  std::string url = std::string(kAppOrigin) + "/";
  url += settings.url.starts_with("/") ? settings.url.substr(1) : settings.url;
  added.top_load_expected = true;
  webkit_web_view_load_uri(added.view, url.c_str());
  gtk_widget_show(GTK_WIDGET(added.view));
  if (settings.maximized) gtk_window_maximize(added.window);
  if (settings.fullscreen) gtk_window_fullscreen(added.window);
  if (settings.visible) gtk_window_present(added.window);
  return &added;
}

void Shell::on_window_destroyed(GtkWidget* widget, gpointer self) { static_cast<Shell*>(self)->forget_window(widget); }

void Shell::forget_window(GtkWidget* widget) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (GTK_WIDGET(it->second->window) != widget) continue;
    {
      const std::lock_guard guard(labels_lock_);
      std::erase(labels_, it->first);
    }
    pending_events_.erase(it->first);
    held_replies_->end_page(it->second->page);
    const std::string label = it->first;
    windows_.erase(it);
    if (config_.window_closed) config_.window_closed(label);
    // A page that went has nothing more to keep.
    if (session_ending_ && pages_keeping_text_.erase(label) > 0 && pages_keeping_text_.empty()) quit(0);
    return;
  }
}

void Shell::renew_page(Window& window) {
  held_replies_->end_page(window.page);
  window.page = held_replies_->open_page();
}

std::vector<std::string> Shell::window_labels() const {
  const std::lock_guard guard(labels_lock_);
  return labels_;
}

void Shell::run_on_main(std::function<void()> task) { app_handle().run_on_main(std::move(task)); }

void Shell::emit_all(std::string_view event, std::string payload_json) {
  run_on_main([event = std::string(event), payload = std::move(payload_json)]() mutable {
    Shell* shell = running_shell();
    if (shell == nullptr) return;  // the shell is gone, and every window with it
    for (const auto& [label, window] : shell->windows_) shell->queue_event(label, event, payload);
  });
}

bool Shell::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  {
    const std::lock_guard guard(labels_lock_);
    if (!std::binary_search(labels_.begin(), labels_.end(), label)) return false;
  }
  run_on_main([label = std::string(label), event = std::string(event), payload = std::move(payload_json)]() mutable {
    if (Shell* shell = running_shell()) shell->queue_event(label, event, std::move(payload));
  });
  return true;
}

void Shell::queue_event(const std::string& label, std::string_view event, std::string payload_json) {
  Window* window = find_window(label);
  if (window == nullptr) return;
  // A payload that is not JSON would break every event of its batch.
  if (!nlohmann::json::accept(payload_json)) {
    log::warn(kLogTarget, "event dropped: its payload is not JSON", {log::text("event", event)});
    return;
  }
  if (event == kSecondLaunchEvent && !window->page_listens) {
    // Launches are made by hand: a page that never listens holds a few at most.
    constexpr std::size_t kHeldLaunches = 64;
    if (window->held_launches.size() == kHeldLaunches) window->held_launches.erase(window->held_launches.begin());
    window->held_launches.push_back(std::move(payload_json));
    return;
  }
  ++events_;
  std::string& batch = pending_events_[label];
  if (!batch.empty()) batch += ',';
  batch += "{\"event\":";
  batch += nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  batch += ",\"payload\":";
  batch += payload_json;
  batch += '}';
  if (flush_source_ != 0) return;
  flush_source_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        static_cast<Shell*>(self)->flush_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Shell::page_listening(Window& window) {
  window.page_listens = true;
  for (std::string& payload : std::exchange(window.held_launches, {}))
    queue_event(window.label, kSecondLaunchEvent, std::move(payload));
}

void Shell::count_command(std::string_view name) {
  // Names come from the pages: past this many, new ones count together.
  constexpr std::size_t kNamesKept = 256;
  auto found = calls_by_command_.find(name);
  if (found == calls_by_command_.end()) {
    found = calls_by_command_.size() < kNamesKept ? calls_by_command_.emplace(std::string(name), 0).first
                                                  : calls_by_command_.try_emplace("(other)", 0).first;
  }
  ++found->second;
}

void Shell::log_message_counts() const {
  std::vector<std::string> by_command;
  by_command.reserve(calls_by_command_.size());
  for (const auto& [name, count] : calls_by_command_) by_command.push_back(name + "=" + std::to_string(count));
  log::info(kLogTarget, "bridge messages",
            {log::number("page_calls", static_cast<double>(page_calls_)),
             log::number("event_batches", static_cast<double>(event_batches_)),
             log::number("events", static_cast<double>(events_)), log::list("calls", by_command)});
}

void Shell::flush_events() {
  flush_source_ = 0;
  auto pending = std::exchange(pending_events_, {});
  for (auto& [label, batch] : pending) {
    Window* window = find_window(label);
    if (window == nullptr) continue;
    ++event_batches_;
    const std::string script = "window.__KESTRANE_IPC__&&window.__KESTRANE_IPC__.dispatch([" + batch + "])";
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

void Shell::quit(int status) {
  exit_status_ = status;
  restart_pending_ = false;
  stop_waiting_for_pages();
  destroy_windows();
  g_application_quit(G_APPLICATION(app_.get()));
}

void Shell::destroy_windows() {
  std::vector<GtkWidget*> widgets;
  for (auto& [label, window] : windows_) widgets.push_back(GTK_WIDGET(window->window));
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
}

std::optional<std::string> Shell::restart() {
  const std::string self = program_file();
  if (!g_file_test(self.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return "The program file cannot be started: " + self;
  log::info(kLogTarget, "restart asked: closing every window");
  restart_pending_ = true;
  // After the caller has had its answer: a window whose page does not ask
  // goes at once, the caller's among them.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        if (Shell* shell = running_shell(); shell != nullptr && shell->restart_pending_) shell->request_close_all();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  return std::nullopt;
}

void Shell::close_declined(const Window& window) {
  if (!restart_pending_) return;
  restart_pending_ = false;
  log::info(kLogTarget, "restart called off: a window stayed open", {log::text("window", window.label)});
}

void Shell::start_successor() {
  // The new process must not find our bus name and hand itself back to us.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()))) {
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", context_.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (released != nullptr) g_variant_unref(released);
  }
  std::string self = program_file();
  log::info(kLogTarget, "restarting", {log::text("program", self)});
  std::vector<char*> argv;
  argv.push_back(self.data());
  for (std::size_t i = 1; i < config_.args.size(); ++i) argv.push_back(config_.args[i].data());
  argv.push_back(nullptr);
  // The new process decides for itself what to change in the writer's environment.
  program_environment::ForOtherPrograms environment;
  g_autoptr(GError) error = nullptr;
  const gboolean started = g_spawn_async(
      nullptr, argv.data(), environment.data(), G_SPAWN_DEFAULT, [](gpointer) { std::signal(SIGPIPE, SIG_DFL); },
      nullptr, nullptr, &error);
  if (!started) {
    log::warn(kLogTarget, "restart failed", {log::display("error", error != nullptr ? error->message : "unknown")});
  }
}

}  // namespace kestrane::shell
