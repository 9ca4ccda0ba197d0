// A stand-in for a desktop file manager in the end-to-end tests: a small
// window at a given place that offers the files named on its command line
// as a drag (text/uri-list), the way a file manager offers a selection.
// The test moves the pointer with xdotool from this window onto the
// program's window and lets go.
//
//   kestrane_test_drag_source X Y FILE...
//
// Prints "ready" once the window is on screen and "finished <action>" when
// the drag ends (the action is "none" when nothing took it); then exits.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> uris;
  for (std::string& uri : g_uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer) {
  const GdkDragAction action = gdk_drag_context_get_selected_action(context);
  std::printf("finished %s\n", action == GDK_ACTION_COPY   ? "copy"
                               : action == GDK_ACTION_MOVE ? "move"
                               : action == GDK_ACTION_LINK ? "link"
                                                           : "none");
  std::fflush(stdout);
  gtk_main_quit();
}

// A drag that nobody takes ends with "drag-failed" and no "drag-end" on
// some paths; report it the same way.
gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  std::printf("finished none\n");
  std::fflush(stdout);
  gtk_main_quit();
  return FALSE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
    if (uri == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error->message);
      g_error_free(error);
      return 2;
    }
    g_uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag"));
  gtk_container_add(GTK_CONTAINER(window), box);

  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
