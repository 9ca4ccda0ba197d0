// The yardstick for start-up figures: a bare WebKitGTK window of the same size
// with the same kind of web context (persistent data, a custom scheme), whose
// nearly empty page reports twice, as Kestrane's page does: when its module
// runs and in its first animation frame. Given an HTML file, it shows that
// page instead (bench/page_copy.mjs writes a static copy of Kestrane's
// settled screen: what drawing that screen costs without the page's code).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kPage[] =
    "<!doctype html><html><head><meta charset=\"UTF-8\"><title>bare</title>"
    "<script type=\"module\">"
    "fetch('bare://localhost/phase/bare.main.start', {method: 'POST'});"
    "requestAnimationFrame(() => fetch('bare://localhost/phase/bare.first-paint', {method: 'POST'}));"
    "</script>"
    "</head><body><div id=\"app\"></div></body></html>";

std::chrono::steady_clock::time_point g_start;
// The page shown: the nearly empty one, or the file named on the command line.
std::string g_page = kPage;

void answer(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string body = g_page;
  const std::string phase_prefix = "/phase/";
  const bool is_phase = path.rfind(phase_prefix, 0) == 0;
  if (is_phase) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
    std::printf("frontend phase phase=%s since_start_ms=%.1f\n", path.substr(phase_prefix.size()).c_str(), ms);
    std::fflush(stdout);
    body = "null";
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   is_phase ? "application/json" : "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  g_start = std::chrono::steady_clock::now();
  gtk_init(&argc, &argv);
  if (argc > 1) {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    g_page = text.str();
  }
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-window";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-window";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context, "bare", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
