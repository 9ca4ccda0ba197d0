#include "shell/framework_commands.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

#include "shell/dialogs.hpp"
#include "shell/ipc_bridge.hpp"
#include "shell/opener.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

using Json = nlohmann::json;

struct Request {
  Shell& shell;
  Window& caller;
  const Json& args;
  const ReplySink& reply;
};

using Handler = std::function<void(const Request&)>;

void ok(const Request& r, const Json& value = nullptr) {
  r.reply(Reply{true, value.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

void fail(const Request& r, std::string_view message) { r.reply(Reply{false, error_json(message)}); }

std::string text_arg(const Json& args, const char* key, std::string fallback = {}) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The window a window command acts on: the one named by `label`, else the caller.
Window* target_window(const Request& r) {
  const std::string label = text_arg(r.args, "label");
  return label.empty() ? &r.caller : r.shell.find_window(label);
}

Handler on_window(std::function<Json(const Request&, Window&)> action) {
  return [action = std::move(action)](const Request& r) {
    Window* window = target_window(r);
    if (window == nullptr) return fail(r, "window not found");
    ok(r, action(r, *window));
  };
}

WindowSettings settings_from(const Json& options) {
  WindowSettings settings;
  settings.label = text_arg(options, "label");
  settings.url = text_arg(options, "url", "index.html");
  settings.title = text_arg(options, "title");
  if (options.contains("width") && options["width"].is_number()) settings.width = options["width"].get<int>();
  if (options.contains("height") && options["height"].is_number()) settings.height = options["height"].get<int>();
  for (auto [key, flag] : {std::pair{"center", &settings.center}, {"resizable", &settings.resizable},
                           {"visible", &settings.visible}, {"focus", &settings.focus},
                           {"decorations", &settings.decorations}, {"maximized", &settings.maximized}}) {
    if (options.contains(key) && options[key].is_boolean()) *flag = options[key].get<bool>();
  }
  return settings;
}

const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"plugin:app|name", [](const Request& r) { ok(r, r.shell.context().product_name); }},
      {"plugin:app|version", [](const Request& r) { ok(r, r.shell.context().version); }},
      {"plugin:app|identifier", [](const Request& r) { ok(r, r.shell.context().identifier); }},
      {"plugin:app|register_listener", [](const Request& r) { ok(r); }},
      {"plugin:app|remove_listener", [](const Request& r) { ok(r); }},

      {"plugin:event|listen", [](const Request& r) { ok(r); }},
      {"plugin:event|unlisten", [](const Request& r) { ok(r); }},
      {"plugin:event|emit",
       [](const Request& r) {
         r.shell.emit_all(text_arg(r.args, "event"), r.args.value("payload", Json()).dump());
         ok(r);
       }},
      {"plugin:event|emit_to",
       [](const Request& r) {
         const Json& target = r.args.value("target", Json());
         const std::string label = target.is_string() ? target.get<std::string>() : text_arg(target, "label");
         r.shell.emit_to(label, text_arg(r.args, "event"), r.args.value("payload", Json()).dump());
         ok(r);
       }},

      {"plugin:window|get_all_windows", [](const Request& r) { ok(r, r.shell.window_labels()); }},
      {"plugin:window|set_title", on_window([](const Request& r, Window& w) {
         gtk_window_set_title(w.window, text_arg(r.args, "value").c_str());
         return Json();
       })},
      {"plugin:window|title", on_window([](const Request&, Window& w) {
         const char* title = gtk_window_get_title(w.window);
         return Json(title != nullptr ? title : "");
       })},
      {"plugin:window|show", on_window([](const Request&, Window& w) {
         gtk_widget_show(GTK_WIDGET(w.window));
         return Json();
       })},
      {"plugin:window|set_focus", on_window([](const Request&, Window& w) {
         gtk_window_present(w.window);
         return Json();
       })},
      {"plugin:window|close", on_window([](const Request&, Window& w) {
         gtk_window_close(w.window);
         return Json();
       })},
      {"plugin:window|destroy", on_window([](const Request&, Window& w) {
         // After the reply: destroying the caller's view would cancel it. The
         // reference keeps the widget valid if it is destroyed meanwhile.
         g_idle_add_full(
             G_PRIORITY_DEFAULT_IDLE,
             [](gpointer data) -> gboolean {
               gtk_widget_destroy(GTK_WIDGET(data));
               return G_SOURCE_REMOVE;
             },
             g_object_ref(w.window), g_object_unref);
         return Json();
       })},
      {"plugin:window|start_dragging", on_window([](const Request&, Window& w) {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
         GdkSeat* seat = gdk_display_get_default_seat(display);
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         if (pointer != nullptr) {
           int x = 0, y = 0;
           gdk_device_get_position(pointer, nullptr, &x, &y);
           gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
         }
         return Json();
       })},
      {"plugin:window|is_visible",
       on_window([](const Request&, Window& w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w.window)) != 0); })},
      {"plugin:window|is_focused",
       on_window([](const Request&, Window& w) { return Json(gtk_window_is_active(w.window) != 0); })},
      {"plugin:window|is_maximized",
       on_window([](const Request&, Window& w) { return Json(gtk_window_is_maximized(w.window) != 0); })},
      {"plugin:window|scale_factor", on_window([](const Request&, Window& w) {
         return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
       })},
      {"plugin:window|inner_size", on_window([](const Request&, Window& w) {
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
         return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale},
                     {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale}};
       })},

      {"plugin:webview|get_all_webviews",
       [](const Request& r) {
         Json views = Json::array();
         for (const auto& label : r.shell.window_labels()) views.push_back({{"label", label}, {"windowLabel", label}});
         ok(r, views);
       }},
      {"plugin:webview|create_webview_window",
       [](const Request& r) {
         std::string error;
         if (r.shell.create_window(settings_from(r.args.value("options", Json::object())), &error) == nullptr) {
           return fail(r, error);
         }
         ok(r);
       }},

      {"plugin:shell|open",
       [](const Request& r) {
         if (auto error = open_with_system(text_arg(r.args, "path"))) return fail(r, *error);
         ok(r);
       }},

      {"plugin:dialog|message", [](const Request& r) { show_message_dialog(r.caller, r.args, r.reply); }},
      {"plugin:dialog|open", [](const Request& r) { show_file_dialog(r.caller, r.args, false, r.reply); }},
      {"plugin:dialog|save", [](const Request& r) { show_file_dialog(r.caller, r.args, true, r.reply); }},

      {"plugin:process|exit",
       [](const Request& r) {
         const int code = r.args.contains("code") && r.args["code"].is_number_integer() ? r.args["code"].get<int>() : 0;
         ok(r);
         r.shell.quit(code);
       }},
      {"plugin:process|restart",
       [](const Request& r) {
         ok(r);
         r.shell.restart();
       }},
  };
  return table;
}

}  // namespace

void run_framework_command(Shell& shell, Window& caller, CommandCall call) {
  Json args = call.body.data.empty() ? Json::object() : Json::parse(call.body.data, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    call.reply(Reply{false, error_json("invalid args for command " + call.name)});
    return;
  }
  const Facilities& facilities = shell.config().facilities;
  const bool switched_off = (call.name.starts_with("plugin:dialog|") && !facilities.dialogs) ||
                            (call.name.starts_with("plugin:shell|") && !facilities.opener) ||
                            (call.name.starts_with("plugin:process|") && !facilities.process) ||
                            call.name.starts_with("plugin:updater|");
  const auto& table = handlers();
  const auto it = table.find(call.name);
  if (switched_off || it == table.end()) {
    call.reply(Reply{false, error_json("Command " + call.name + " not found")});
    return;
  }
  it->second(Request{shell, caller, args, call.reply});
}

}  // namespace kestrane::shell
