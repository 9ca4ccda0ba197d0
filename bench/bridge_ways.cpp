// The ways a large reply can reach a page, side by side in a bare WebKitGTK
// window (run by bench/bridge_ways.mjs, which says what each way is). Usage:
//   bridge_ways <reply.json> <extension-folder> <rounds> <back-end command...>
// Each round first runs the back-end command (its output, one time in ms a
// line, is kept), then every way once, each taking each place in turn; one
// JSON line a round on standard output.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The page runs the whole benchmark itself. Each round first asks for the back-end time, then runs
// every way, starting at offset `round` in the list, so that over enough rounds each way takes
// each place. For each way it records the time until the text arrived and the time including
// `JSON.parse`, then posts the round as one JSON line. The two `__receive` functions only park the
// text in `handed`. The native side answers the way's POST only after that function has returned,
// so `handed` is set when the fetch resolves.
const char kPage[] = R"(<!doctype html><meta charset="utf-8"><script type="module">
const post = (path, body = '') => fetch('ways://localhost/' + path, { method: 'POST', body });
let handed;
window.__receiveText = (token, text) => { handed = text; return true; };
let decoding = 0;
window.__receiveBytes = (token, bytes) => {
  const start = performance.now();
  handed = new TextDecoder().decode(bytes);
  decoding = performance.now() - start;
  return true;
};
let kept;
const ways = {
  // The scheme's body, 8 KiB a read, from a memory stream: as text, and as bytes decoded here.
  schemeText: async () => (await post('memory')).text(),
  schemeBytes: async () => new TextDecoder().decode(await (await post('memory')).arrayBuffer()),
  // The same with no length given for the body.
  schemeNoLength: async () => new TextDecoder().decode(await (await post('memory-no-length')).arrayBuffer()),
  // The same from a stream that answers each read at once, without a turn of the main loop.
  schemeAtOnce: async () => new TextDecoder().decode(await (await post('at-once')).arrayBuffer()),
  // One script call with the text as its string argument (the program's held replies).
  scriptCall: async () => { await post('script-call'); return handed; },
  // A memory file handed to a web process extension, read into a byte array, decoded here.
  memoryFile: async () => { await post('memory-file'); return handed; },
  // The same, the extension making a string of the mapped file's UTF-8 itself.
  memoryFileString: async () => { await post('memory-file-string'); return handed; },
};
(async () => {
  const rounds = Number(new URLSearchParams(location.search).get('rounds'));
  const names = Object.keys(ways);
  for (let round = 0; round < rounds; round++) {
    const result = { round, backend: Number(await (await post('back-end')).text()) };
    for (let i = 0; i < names.length; i++) {
      const name = names[(i + round) % names.length];
      const start = performance.now();
      const text = await ways[name]();
      const got = performance.now();
      kept = JSON.parse(text);
      result[name] = got - start;
      result[name + 'Parsed'] = performance.now() - start;
    }
    result.memoryFileDecoding = decoding;
    // The floor: reading the reply's JSON once it is in the page.
    const text = await ways.schemeText();
    const start = performance.now();
    JSON.parse(text);
    result.parseAlone = performance.now() - start;
    result.characters = typeof kept === 'string' ? kept.length : null;
    await post('report', JSON.stringify(result));
  }
  await post('done');
})().catch((error) => post('report', JSON.stringify({ error: String(error) })).then(() => post('done')));
</script>)";

// The reply file's bytes, loaded once in main and shared by every way. The buffer ends in a nul,
// so `g_variant_new_string` can read it as a C string.
GBytes* g_reply = nullptr;
// The view that script calls and user messages go to. It is set in main before the page loads, so
// every request handler sees it.
WebKitWebView* g_view = nullptr;
// The back-end command and its arguments, taken from argv[4] onwards. They become the spawn argv
// in run_backend.
std::vector<std::string> g_backend;

// A stream that answers a read at once, within the caller's call, so the
// engine reads the next piece without waiting for a turn of the main loop.
struct AtOnceStream {
  // Must stay the first member, so that the reinterpret_casts between GInputStream, GObject and
  // AtOnceStream point at the same object.
  GInputStream parent;
  // One reference to the reply, taken by the creator and dropped in at_once_finalize.
  GBytes* bytes;
  // Offset of the next unread byte. It starts at 0 because g_object_new zero-fills the instance.
  gsize position;
};
struct AtOnceStreamClass {
  GInputStreamClass parent;
};
G_DEFINE_TYPE(AtOnceStream, at_once_stream, G_TYPE_INPUT_STREAM)

gssize at_once_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  auto* self = reinterpret_cast<AtOnceStream*>(stream);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
  const gsize n = std::min(count, size - self->position);
  std::memcpy(buffer, data + self->position, n);
  self->position += n;
  return static_cast<gssize>(n);
}
// Completes inside the call. The task carries the synchronous count, and the callback runs before
// read_async returns, not on a later main-loop turn. The priority argument is ignored and
// cancellation is never checked.
void at_once_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                        GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, nullptr, nullptr);
  g_task_return_int(task, at_once_read(stream, buffer, count, nullptr, nullptr));
  callback(G_OBJECT(stream), G_ASYNC_RESULT(task), data);
  g_object_unref(task);
}
// at_once_read never sets an error, so this only unwraps the count.
gssize at_once_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}
// Nothing to release on close; the bytes are freed when the object is finalized.
gboolean at_once_close(GInputStream*, GCancellable*, GError**) { return TRUE; }
void at_once_finalize(GObject* object) {
  g_bytes_unref(reinterpret_cast<AtOnceStream*>(object)->bytes);
  G_OBJECT_CLASS(at_once_stream_parent_class)->finalize(object);
}
void at_once_stream_class_init(AtOnceStreamClass* klass) {
  auto* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = at_once_read;
  stream->read_async = at_once_read_async;
  stream->read_finish = at_once_read_finish;
  stream->close_fn = at_once_close;
  G_OBJECT_CLASS(klass)->finalize = at_once_finalize;
}
void at_once_stream_init(AtOnceStream*) {}

// Takes over the caller's reference to `stream`: the response keeps what it needs, and the stream
// reference is dropped here. A `length` of -1 sends the body with no length.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, const char* type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The text is copied with g_strdup, so the memory stream owns a buffer that outlives `text`.
// g_free releases it when the stream goes.
void finish_text(WebKitURISchemeRequest* request, const std::string& text, const char* type = "text/plain") {
  finish(request, g_memory_input_stream_new_from_data(g_strdup(text.c_str()), static_cast<gssize>(text.size()), g_free),
         static_cast<gint64>(text.size()), type);
}

// Reads the POST body synchronously in 64 KiB pieces until end or error (-1). It returns an empty
// string when the request carries no body.
std::string request_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char buffer[65536];
  for (gssize n; (n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
    body.append(buffer, n);
  g_object_unref(stream);
  return body;
}

// The back-end command's median time.
std::string run_backend() {
  // The spawn runs synchronously on the main loop, so the page's `back-end` fetch waits for the
  // whole command. Stdout lines go through atof; strtok skips empty lines. The result is the upper
  // median: times 3, 1, 2, 5 sort to 1, 2, 3, 5, and index 4/2 = 2 gives 3. If the spawn fails or
  // prints nothing, the result is "0".
  std::vector<char*> argv;
  for (auto& arg : g_backend) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, nullptr,
                    nullptr))
    return "0";
  std::vector<double> times;
  for (char* line = std::strtok(out, "\n"); line != nullptr; line = std::strtok(nullptr, "\n"))
    times.push_back(std::atof(line));
  g_free(out);
  if (times.empty()) return "0";
  std::sort(times.begin(), times.end());
  return std::to_string(times[times.size() / 2]);
}

// Answers the page's pending POST with "ok" or "lost", then drops the reference taken when the
// asynchronous hand-over began.
void handed_over(WebKitURISchemeRequest* request, bool taken) {
  finish_text(request, taken ? "ok" : "lost");
  g_object_unref(request);
}

// Dispatches on the request path. The reply's data and size are looked up for every request,
// though only some paths use them.
void answer(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(g_reply, &size));
  if (path == "/") {
    finish_text(request, kPage, "text/html");
  } else if (path == "/back-end") {
    finish_text(request, run_backend());
  } else if (path == "/memory") {
    // The memory stream takes its own reference to g_reply instead of copying it. The body is
    // given with its full length.
    finish(request, g_memory_input_stream_new_from_bytes(g_reply), static_cast<gint64>(size), "application/json");
  } else if (path == "/memory-no-length") {
    // The same stream, but with length -1, so the body is sent without a length.
    finish(request, g_memory_input_stream_new_from_bytes(g_reply), -1, "application/json");
  } else if (path == "/at-once") {
    // The stream takes its own reference to the reply. Its position is already 0 from
    // zero-filling.
    auto* stream = static_cast<AtOnceStream*>(g_object_new(at_once_stream_get_type(), nullptr));
    stream->bytes = g_bytes_ref(g_reply);
    finish(request, G_INPUT_STREAM(stream), static_cast<gint64>(size), "application/json");
  } else if (path == "/script-call") {
    // The dictionary's keys become the named parameters `token` and `body` of the function body
    // below. `g_variant_new_string` copies the whole reply into the variant.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "token", g_variant_new_string("token"));
    g_variant_builder_add(&builder, "{sv}", "body", g_variant_new_string(data));
    webkit_web_view_call_async_javascript_function(
        g_view, "return window.__receiveText(token, body);", -1, g_variant_builder_end(&builder), nullptr, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, gpointer request) {
          JSCValue* taken =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // Counts as delivered only when the call succeeded and `__receiveText` returned a truthy
          // value. A failed call leaves `taken` null and gives "lost".
          handed_over(static_cast<WebKitURISchemeRequest*>(request), taken != nullptr && jsc_value_to_boolean(taken));
          if (taken != nullptr) g_object_unref(taken);
        },
        g_object_ref(request));
  } else if (path == "/memory-file" || path == "/memory-file-string") {
    // The extension makes a byte array of the page ("held") or a string of its own ("held-string").
    const char* name = path == "/memory-file" ? "held" : "held-string";
    // The reply is written into an anonymous memory file, retrying after partial writes and
    // stopping at the first error. The descriptor then goes to the fd list, which takes it over,
    // so it is not closed here.
    const int fd = memfd_create("reply", MFD_CLOEXEC);
    for (gsize done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<gsize>(n);
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(name, g_variant_new("(st)", "token", static_cast<guint64>(size)), fds);
    g_object_unref(fds);
    webkit_web_view_send_message_to_page(
        g_view, message, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer request) {
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // The extension replies with a single boolean saying whether the page took the text. A
          // missing reply counts as lost.
          handed_over(static_cast<WebKitURISchemeRequest*>(request),
                      reply != nullptr && g_variant_get_boolean(webkit_user_message_get_parameters(reply)));
          if (reply != nullptr) g_object_unref(reply);
        },
        g_object_ref(request));
  } else if (path == "/report") {
    // Each report body is printed as one line: the round's JSON, or an error object.
    std::printf("%s\n", request_body(request).c_str());
    std::fflush(stdout);
    finish_text(request, "");
  } else if (path == "/done") {
    // The request is answered before the main loop is asked to stop, so the page's last fetch
    // completes; main then returns 0.
    finish_text(request, "");
    gtk_main_quit();
  } else {
    // Unknown paths get an empty body rather than an error.
    finish_text(request, "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Needs the reply file, the extension folder, the rounds and at least one back-end word.
  // Otherwise it prints the usage line and exits with code 2.
  if (argc < 5) {
    std::fprintf(stderr, "usage: bridge_ways <reply.json> <extension-folder> <rounds> <back-end command...>\n");
    return 2;
  }
  gchar* contents = nullptr;
  gsize size = 0;
  // Exits with code 1 when the reply file cannot be read.
  if (!g_file_get_contents(argv[1], &contents, &size, nullptr)) return 1;
  g_reply = g_bytes_new_take(contents, size);  // nul-terminated by GLib, as the string argument needs
  // Static so that the lambda below, which captures nothing and is turned into a plain function
  // pointer by `+`, can still reach it.
  static std::string extensions = argv[2];
  for (int i = 4; i < argc; i++) g_backend.emplace_back(argv[i]);

  // The default context, with the handler connected before any view exists, so the extension
  // folder is set before the first web process starts.
  WebKitWebContext* context = webkit_web_context_get_default();
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     webkit_web_context_set_web_extensions_directory(c, extensions.c_str());
                   }),
                   nullptr);
  webkit_web_context_register_uri_scheme(context, "ways", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ways");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ways");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  // The page reads `rounds` with URLSearchParams. A value that is not a number becomes NaN, which
  // runs no rounds and goes straight to `done`.
  const std::string uri = std::string("ways://localhost/?rounds=") + argv[3];
  webkit_web_view_load_uri(g_view, uri.c_str());
  gtk_main();
  return 0;
}
