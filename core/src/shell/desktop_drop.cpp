// Files dragged onto a window from another program (a file manager, the
// desktop) are the window's to open, not the web view's: the page only ever
// sees dropped files as nameless file objects, so the shell takes such a
// drop itself and hands the page the paths.
//
// The web view asks for the drag's data when the pointer first moves over
// it; the shell reads the URI list from that answer. Once the list is known
// to name only local files, the shell answers the pointer's moves itself
// (a copy) and, on the drop, sends the page "drag-drop". Drags that name
// anything else, and drags that start inside the program, stay the web
// view's. The page learns which of the paths are folders.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "lib/log/logging.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell::drop";

struct DropContext {
  Shell* shell;
  Window* window;
};

// The local paths of a URI list, or nothing when any entry is not a local
// file or not a path the page can hold as text.
std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    const bool local = path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0 ||
                                           g_strcmp0(host, g_get_host_name()) == 0);
    const bool text = path != nullptr && g_utf8_validate(path, -1, nullptr);
    if (local && text) paths.emplace_back(path);
    if (local && !text) log::warn(kLogTarget, "a dropped file's path is not UTF-8 text; the drop is left alone");
    g_free(host);
    g_free(path);
    if (!local || !text) {
      paths.clear();
      break;
    }
  }
  g_strfreev(uris);
  return paths;
}

bool from_other_program(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

bool is_desktop_file_drag(const Window& window, GdkDragContext* context) {
  return window.desktop_drag.context.get() == context && !window.desktop_drag.paths.empty();
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer user) {
  static const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  Window& window = *static_cast<DropContext*>(user)->window;
  if (gtk_selection_data_get_target(data) != uri_list || !from_other_program(context)) return;
  window.desktop_drag.context = GObjectPtr<GdkDragContext>::ref(context);
  window.desktop_drag.paths = local_paths(data);
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer user) {
  if (!is_desktop_file_drag(*static_cast<DropContext*>(user)->window, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer user) {
  auto& [shell, window] = *static_cast<DropContext*>(user);
  if (!is_desktop_file_drag(*window, context)) return FALSE;
  // Folders are named apart: the page opens them as projects.
  nlohmann::json folders = nlohmann::json::array();
  for (const std::string& path : window->desktop_drag.paths) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) folders.push_back(path);
  }
  const nlohmann::json payload = {{"paths", std::move(window->desktop_drag.paths)},
                                  {"folders", std::move(folders)},
                                  {"position", {{"x", x}, {"y", y}}}};
  window->desktop_drag = {};
  gtk_drag_finish(context, TRUE, FALSE, time);
  if (const auto& chosen = shell->config().files_chosen) chosen(payload["paths"].get<std::vector<std::string>>());
  shell->emit_to(window->label, kDesktopDropEvent, payload.dump());
  return TRUE;
}

}  // namespace

void attach_desktop_drop(Shell& shell, Window& window) {
  auto* context = new DropContext{&shell, &window};
  // Connected before the web view's own handlers run (those are its class's
  // and run last), so a drop the shell takes never reaches the web view.
  g_signal_connect_data(
      window.view, "drag-data-received", G_CALLBACK(on_data_received), context,
      [](gpointer data, GClosure*) { delete static_cast<DropContext*>(data); }, GConnectFlags{});
  g_signal_connect(window.view, "drag-motion", G_CALLBACK(on_motion), context);
  g_signal_connect(window.view, "drag-drop", G_CALLBACK(on_drop), context);
}

}  // namespace kestrane::shell
