/*
 * Turns a framework command's name into a handler from one table and runs it for the calling
 * window. run_framework_command first refuses a command whose group's facility is switched off. It
 * sends updater commands to their own runner, then looks the name up in the table. Each handler
 * decodes its arguments through Request, acts on the shell or a window, and answers through the
 * call's reply with ok or fail; dialogs answer later. A handler that throws wire::ArgumentError is
 * answered with the error's text instead. framework_command_names lists the table's names together
 * with the two updater ones.
 */
#include "shell/framework_commands.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "lib/dispatch/command_args.hpp"
#include "lib/dispatch/reply.hpp"
#include "host/framework_args.hpp"
#include "lib/wire/wire_text.hpp"
#include "shell/dialogs.hpp"
#include "shell/opener.hpp"
#include "shell/shell_app.hpp"
#include "shell/window_present.hpp"
#include "shell/updater_commands.hpp"

namespace kestrane::shell {
namespace {

using Json = wire::Json;

// What every handler gets: the shell, the sending window and the call, all by reference, so a
// Request lasts only for the handler's own run; handlers that answer later take a copy of
// call.reply.
struct Request {
  Shell& shell;
  Window& caller;
  const CommandCall& call;

  /// The call's arguments; throws wire::ArgumentError.
  template <class Args>
  Args arguments() const {
    return wire::decode_arguments<Args>(call.body, call.name);
  }
};

using Handler = std::function<void(const Request&)>;

// The value defaults to null, which is what commands that only act send back.
void ok(const Request& r, const Json& value = nullptr) { r.call.reply(ok_reply(value)); }

void fail(const Request& r, std::string_view message) { r.call.reply(error_reply(message)); }

// The window a window command acts on: the one named by `label`, else the caller.
Window* target_window(const Request& r, const std::optional<wire::NulFreeString>& label) {
  // An absent label and an empty one both mean the caller; a label with no window gives null,
  // which on_window answers with "window not found".
  return label && !label->value.empty() ? r.shell.find_window(label->value) : &r.caller;
}

/// A window command whose arguments `Args` name the window by `label`.
template <class Args>
Handler on_window(std::function<Json(const Args&, Window&)> action) {
  // Arguments are decoded before the window is looked up, so a malformed call throws before
  // anything acts; whatever Json the action returns becomes the reply.
  return [action = std::move(action)](const Request& r) {
    const auto args = r.arguments<Args>();
    Window* window = target_window(r, args.label);
    if (window == nullptr) return fail(r, "window not found");
    ok(r, action(args, *window));
  };
}

// For commands that need nothing but the window: the arguments are decoded as WindowTarget for its
// label, then dropped before the action runs.
Handler on_window(std::function<Json(Window&)> action) {
  return on_window<framework::WindowTarget>(
      [action = std::move(action)](const framework::WindowTarget&, Window& w) { return action(w); });
}

// After the reply: destroying the caller's view would cancel it. The
// reference keeps the widget valid if it is destroyed meanwhile.
void destroy_when_idle(GtkWindow* window) {
  using Held = GObjectPtr<GtkWindow>;
  // The widget is destroyed on an idle callback, after the current handler has replied; the
  // heap-held reference keeps it alive until then and is released by the destroy notify once the
  // source is removed.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(static_cast<Held*>(data)->get()));
        return G_SOURCE_REMOVE;
      },
      new Held(Held::ref(window)), [](gpointer data) { delete static_cast<Held*>(data); });
}

WindowSettings settings_from(const framework::WebviewWindowOptions& options) {
  WindowSettings settings;
  settings.label = options.label.value;
  // A window given no url shows index.html.
  settings.url = options.url ? options.url->value : "index.html";
  if (options.title) settings.title = options.title->value;
  if (options.width) settings.width = options.width->value;
  if (options.height) settings.height = options.height->value;
  // A position is set only when both x and y are given; one alone is ignored.
  if (options.x && options.y) settings.position = std::pair{options.x->value, options.y->value};
  // Each optional flag overrides the WindowSettings default only when present; pairing pointers
  // lets one loop cover all six.
  for (auto [given, flag] : {std::pair{&options.center, &settings.center},
                             {&options.resizable, &settings.resizable},
                             {&options.visible, &settings.visible},
                             {&options.focus, &settings.focus},
                             {&options.decorations, &settings.decorations},
                             {&options.maximized, &settings.maximized}}) {
    if (*given) *flag = **given;
  }
  return settings;
}

using Table = std::map<std::string, Handler, std::less<>>;

/// The application's name, version and identifier, and the listener calls it answers without acting.
void add_app_commands(Table& table) {
  using namespace framework;
  // register_listener and remove_listener succeed with null and keep no listener here.
  table.insert({
      {"plugin:app|name", [](const Request& r) { ok(r, r.shell.context().product_name); }},
      {"plugin:app|version", [](const Request& r) { ok(r, r.shell.context().version); }},
      {"plugin:app|identifier", [](const Request& r) { ok(r, r.shell.context().identifier); }},
      {"plugin:app|register_listener", [](const Request& r) { ok(r); }},
      {"plugin:app|remove_listener", [](const Request& r) { ok(r); }},
  });
}

/// Events between the pages, and the close request the page asks to decide.
void add_event_commands(Table& table) {
  using namespace framework;
  table.insert({
      // Events reach every listener of the page without these; a close
      // request is the one the shell holds back for the page to decide, and
      // the session's end the one it waits a moment for the page to answer.
      // The page says it listens once its window's listeners are in place,
      // the later launches' among them: those held for it go to it then.
      {"plugin:event|listen",
       [](const Request& r) {
         // Any listen, whatever the event, tells the shell the page is listening; only the two
         // named events also change how the shell treats this window.
         const std::string& event = r.arguments<EventListener>().event.value;
         if (event == kCloseRequestedEvent) r.caller.page_decides_close = true;
         if (event == kSessionEndingEvent) r.caller.page_keeps_text_at_end = true;
         r.shell.page_listening(r.caller);
         ok(r);
       }},
      {"plugin:event|unlisten",
       [](const Request& r) {
         const std::string& event = r.arguments<EventListener>().event.value;
         // Unlistening clears the same flags but does not undo page_listening.
         if (event == kCloseRequestedEvent) r.caller.page_decides_close = false;
         if (event == kSessionEndingEvent) r.caller.page_keeps_text_at_end = false;
         ok(r);
       }},
      // The payload was read within the nesting limit, so writing it back out
      // for the pages stays within it too.
      {"plugin:event|emit",
       [](const Request& r) {
         const auto args = r.arguments<Emit>();
         // The payload is written compactly and sent to all pages.
         r.shell.emit_all(args.event.value, wire::write_compact(args.payload));
         ok(r);
       }},
      {"plugin:event|emit_to",
       [](const Request& r) {
         const auto args = r.arguments<EmitTo>();
         // The target is named by its label alone.
         r.shell.emit_to(args.target.label.value, args.event.value, wire::write_compact(args.payload));
         ok(r);
       }},
  });
}

/// The window commands, each on the window its arguments name or else the caller.
void add_window_commands(Table& table) {
  using namespace framework;
  table.insert({
      {"plugin:window|get_all_windows", [](const Request& r) { ok(r, r.shell.window_labels()); }},
      {"plugin:window|set_title", on_window<SetTitle>([](const SetTitle& args, Window& w) {
         gtk_window_set_title(w.window, args.value.value.c_str());
         return Json();
       })},
      {"plugin:window|title", on_window([](Window& w) {
         const char* title = gtk_window_get_title(w.window);
         // A window without a title answers with an empty string, not null.
         return Json(title != nullptr ? title : "");
       })},
      {"plugin:window|show", on_window([](Window& w) {
         gtk_widget_show(GTK_WIDGET(w.window));
         return Json();
       })},
      {"plugin:window|set_focus", on_window([](Window& w) {
         present_with_focus(w.window);
         return Json();
       })},
      {"plugin:window|close", on_window([](Window& w) {
         // close asks the window to close the way its close button would, whereas destroy removes
         // it outright on the next idle.
         gtk_window_close(w.window);
         return Json();
       })},
      {"plugin:window|destroy", on_window([](Window& w) {
         destroy_when_idle(w.window);
         return Json();
       })},
      {"plugin:window|close_declined",
       [](const Request& r) {
         // These act on the caller, never on a labelled window.
         r.shell.close_declined(r.caller);
         ok(r);
       }},
      {"plugin:window|session_end_ready",
       [](const Request& r) {
         r.shell.session_end_ready(r.caller);
         ok(r);
       }},
      {"plugin:window|start_dragging", on_window([](Window& w) {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
         GdkSeat* seat = gdk_display_get_default_seat(display);
         // Without a seat or pointer the drag is skipped and the call still succeeds; otherwise
         // the move starts at the pointer's root position as a button-1 drag.
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         if (pointer != nullptr) {
           int x = 0, y = 0;
           gdk_device_get_position(pointer, nullptr, &x, &y);
           gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
         }
         return Json();
       })},
      {"plugin:window|is_visible",
       on_window([](Window& w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w.window)) != 0); })},
      {"plugin:window|is_focused", on_window([](Window& w) { return Json(gtk_window_is_active(w.window) != 0); })},
      {"plugin:window|is_maximized", on_window([](Window& w) { return Json(gtk_window_is_maximized(w.window) != 0); })},
      {"plugin:window|scale_factor",
       on_window([](Window& w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))); })},
      {"plugin:window|inner_size", on_window([](Window& w) {
         // Answers in physical pixels: the view's allocated size in logical units times the scale,
         // so 800 by 600 at scale 2 gives 1600 by 1200. It measures the view, not the whole
         // window.
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale},
                     {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale}};
       })},
  });
}

/// The pages' views: listed, and new windows made.
void add_webview_commands(Table& table) {
  using namespace framework;
  table.insert({
      {"plugin:webview|get_all_webviews",
       [](const Request& r) {
         Json views = Json::array();
         // Views are listed one per window, under the window's label for both fields.
         for (const auto& label : r.shell.window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
         ok(r, views);
       }},
      {"plugin:webview|create_webview_window",
       [](const Request& r) {
         const auto args = r.arguments<CreateWebviewWindow>();
         std::string error;
         // On failure create_window fills `error`, and that text is the reply.
         if (r.shell.create_window(settings_from(args.options), &error) == nullptr) return fail(r, error);
         ok(r);
       }},
  });
}

/// Files and addresses handed to the desktop's own programs.
void add_shell_commands(Table& table) {
  using namespace framework;
  table.insert({
      {"plugin:shell|open",
       [](const Request& r) {
         // open_with_system returns a message only when opening failed.
         if (auto error = open_with_system(r.arguments<ShellOpen>().path.value)) return fail(r, *error);
         ok(r);
       }},
  });
}

/// The desktop's message and file dialogs.
void add_dialog_commands(Table& table) {
  using namespace framework;
  table.insert({
      {"plugin:dialog|message",
       [](const Request& r) { show_message_dialog(r.caller, r.arguments<MessageDialog>(), r.call.reply); }},
      {"plugin:dialog|open",
       [](const Request& r) {
         // Only open dialogs pass the configured files_chosen callback; save dialogs answer only
         // through the reply.
         show_file_dialog(r.caller, r.arguments<FileDialog>(), false, r.call.reply, r.shell.config().files_chosen);
       }},
      {"plugin:dialog|save",
       [](const Request& r) { show_file_dialog(r.caller, r.arguments<FileDialog>(), true, r.call.reply); }},
  });
}

/// The program's exit and restart.
void add_process_commands(Table& table) {
  using namespace framework;
  table.insert({
      {"plugin:process|exit",
       [](const Request& r) {
         // The exit code defaults to 0, and the reply is given before quit is called.
         const int code = r.arguments<ProcessExit>().code.value_or(0);
         ok(r);
         r.shell.quit(code);
       }},
      {"plugin:process|restart",
       [](const Request& r) {
         // restart returns a problem text on failure; ok follows only when it returns none.
         if (auto problem = r.shell.restart()) return fail(r, *problem);
         ok(r);
       }},
  });
}

const Table& handlers() {
  // Built once on first use under C++'s static-initialization guarantee; std::map::insert keeps
  // the first handler for any name added twice.
  static const Table table = [] {
    Table all;
    for (auto add : {add_app_commands, add_event_commands, add_window_commands, add_webview_commands,
                     add_shell_commands, add_dialog_commands, add_process_commands}) {
      add(all);
    }
    return all;
  }();
  return table;
}

}  // namespace

std::vector<std::string_view> framework_command_names() {
  // The updater names are not in the table, so they are added by hand before sorting.
  std::vector<std::string_view> names{kUpdaterCheck, kUpdaterInstall};
  for (const auto& entry : handlers()) names.push_back(entry.first);
  std::ranges::sort(names);
  return names;
}

void run_framework_command(Shell& shell, Window& caller, CommandCall call) {
  const Facilities& facilities = shell.config().facilities;
  // A group whose facility is off is answered like an unknown command, so the page cannot tell a
  // switched-off command from a missing one.
  const bool switched_off = (call.name.starts_with("plugin:dialog|") && !facilities.dialogs) ||
                            (call.name.starts_with("plugin:shell|") && !facilities.opener) ||
                            (call.name.starts_with("plugin:process|") && !facilities.process) ||
                            (call.name.starts_with("plugin:updater|") && !facilities.updater);
  // Updater commands never reach the table.
  if (!switched_off && call.name.starts_with("plugin:updater|"))
    return run_updater_command(shell, caller, std::move(call));
  const auto& table = handlers();
  const auto it = table.find(call.name);
  if (switched_off || it == table.end()) {
    call.reply(error_reply("Command " + call.name + " not found"));
    return;
  }
  // Arguments are read before anything is done, so a refused one changes nothing.
  try {
    // Only ArgumentError is turned into a reply; any other exception leaves this function.
    it->second(Request{shell, caller, call});
  } catch (const wire::ArgumentError& error) {
    call.reply(error_reply(error.what()));
  }
}

}  // namespace kestrane::shell
