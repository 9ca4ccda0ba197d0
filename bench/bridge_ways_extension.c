// The web process side of bench/bridge_ways.cpp: takes a reply handed over as
// a memory file (a user message carrying its descriptor), reads it into a
// fresh byte array of the page and gives that to the page's receiver.
// (An array over the mapped file itself would spare the copy, but the engine
// ends the web process on any array buffer whose memory it does not own.)
#include <webkit2/webkit-web-extension.h>

#include <sys/mman.h>
#include <unistd.h>

// The same, the text given to the page as a string the extension makes from
// the mapped file's UTF-8 (the engine converts it once).
static gboolean on_string_message(WebKitWebPage* page, WebKitUserMessage* message) {
  const char* token = NULL;
  guint64 size = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(&st)", &token, &size);
  int fd = g_unix_fd_list_get(webkit_user_message_get_fd_list(message), 0, NULL);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  void* mapped = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  gboolean ok = FALSE;
  if (mapped != MAP_FAILED) {
    GBytes* bytes = g_bytes_new_static(mapped, size);
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    JSCValue* receive = jsc_context_evaluate(context, "window.__receiveText", -1);
    JSCValue* taken = jsc_value_function_call(receive, G_TYPE_STRING, token, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    ok = jsc_value_to_boolean(taken);
    g_object_unref(taken);
    g_object_unref(receive);
    g_object_unref(text);
    g_bytes_unref(bytes);
    munmap(mapped, size);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new("held", g_variant_new_boolean(ok)));
  g_object_unref(context);
  return TRUE;
}

static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer unused) {
  (void)unused;
  if (g_strcmp0(webkit_user_message_get_name(message), "held-string") == 0) return on_string_message(page, message);
  if (g_strcmp0(webkit_user_message_get_name(message), "held") != 0) return FALSE;
  const char* token = NULL;
  guint64 size = 0;
  g_variant_get(webkit_user_message_get_parameters(message), "(&st)", &token, &size);
  int fd = g_unix_fd_list_get(webkit_user_message_get_fd_list(message), 0, NULL);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  char* data = jsc_value_typed_array_get_data(bytes, &length);
  gsize done = 0;
  while (done < length) {
    ssize_t n = pread(fd, data + done, length - done, (off_t)done);
    if (n <= 0) break;
    done += (gsize)n;
  }
  close(fd);
  JSCValue* receive = jsc_context_evaluate(context, "window.__receiveBytes", -1);
  JSCValue* taken = jsc_value_function_call(receive, G_TYPE_STRING, token, JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
  webkit_user_message_send_reply(message,
                                 webkit_user_message_new("held", g_variant_new_boolean(done == length && jsc_value_to_boolean(taken))));
  g_object_unref(taken);
  g_object_unref(receive);
  g_object_unref(bytes);
  g_object_unref(context);
  return TRUE;
}

static void on_page(WebKitWebExtension* extension, WebKitWebPage* page, gpointer unused) {
  (void)extension;
  (void)unused;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page), NULL);
}
