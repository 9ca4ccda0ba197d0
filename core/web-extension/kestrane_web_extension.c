/* The program's web process extension: it hands a large command reply to the
 * page. The shell writes the reply into a sealed memory file and sends its
 * descriptor to the page in a user message; here the file is mapped and the
 * engine makes the page's string from its UTF-8 once, given to the page's
 * receiver in the top frame. That spares the engine converting and copying
 * the text between its processes, as a script call with the text as its
 * argument does. A reply that is nearly all one string (a chapter in a small
 * record) comes as that string's UTF-16 units with the rest of the reply
 * beside it: the page's string is then a copy of the units, with no
 * conversion, and the page reads only the small rest as JSON. (Measured: a string made here takes a third of the time of
 * a byte array of the page that the page decodes; an array over the mapped
 * file itself is not to be had, the engine ending the web process on any
 * array buffer whose memory it does not own.)
 *
 * It is loaded into the engine's web process, so it is built without the
 * sanitizers and keeps to plain C. It exposes nothing to scripts: only the
 * shell's messages reach it, and it gives the text only to the main world of
 * a top frame showing the program's own origin (passed in at start-up). */
#define _GNU_SOURCE
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "held_reply_message.h"

/* The page's receiver of a held reply: (token, body) -> true when a call of
 * the page was waiting for that token. */
#define RECEIVER "__KESTRANE_HELD_REPLY__"

static char* app_origin = NULL; /* "kestrane://localhost", from the shell */

/* True when the page's top frame shows a document of the program's origin. */
static gboolean shows_own_page(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == NULL || app_origin == NULL) return FALSE;
  const size_t length = strlen(app_origin);
  return strncmp(uri, app_origin, length) == 0 && uri[length] == '/';
}

/* The file must be the sealed memory file the shell made, of the size named:
 * its text cannot change or end early while it is read. */
static gboolean is_sealed_file_of(int fd, guint64 size) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || (guint64)status.st_size != size) return FALSE;
  const int seals = fcntl(fd, F_GET_SEALS);
  const int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  return seals >= 0 && (seals & needed) == needed;
}

/* A string of the page from UTF-8, for the few short arguments. */
static JSValueRef make_string(JSContextRef js, const char* text) {
  JSStringRef string = JSStringCreateWithUTF8CString(text);
  JSValueRef value = JSValueMakeString(js, string);
  JSStringRelease(string);
  return value;
}

/* Gives the page's receiver the longest string of a reply, mapped as UTF-16
 * units, with the rest of the reply: the engine's string is a copy of the
 * units, with no conversion. True when the receiver took it. */
static gboolean hand_units_to_page(WebKitFrame* frame, const char* token, const JSChar* units, size_t count,
                                   const char* rest) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef js = webkit_frame_get_javascript_context_for_script_world(frame, webkit_script_world_get_default());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (js == NULL) return FALSE;
  JSObjectRef global = JSContextGetGlobalObject(js);
  JSStringRef name = JSStringCreateWithUTF8CString(RECEIVER);
  JSValueRef receive = JSObjectGetProperty(js, global, name, NULL);
  JSStringRelease(name);
  if (receive == NULL || !JSValueIsObject(js, receive) || !JSObjectIsFunction(js, (JSObjectRef)receive)) return FALSE;
  JSStringRef text = JSStringCreateWithCharacters(units, count);
  JSValueRef arguments[4] = {make_string(js, token), JSValueMakeString(js, text), make_string(js, "memory-file"),
                             make_string(js, rest)};
  JSStringRelease(text);
  JSValueRef exception = NULL;
  JSValueRef answer = JSObjectCallAsFunction(js, (JSObjectRef)receive, NULL, 4, arguments, &exception);
  return exception == NULL && answer != NULL && JSValueIsBoolean(js, answer) && JSValueToBoolean(js, answer);
}

/* Gives the text in `fd` to the page's receiver; true when it took it. An
 * empty `rest` says the file holds the whole reply as UTF-8, else its longest
 * string as UTF-16 units. */
static gboolean hand_to_page(WebKitWebPage* page, const char* token, guint64 size, const char* rest, int fd) {
  const gboolean as_units = rest[0] != '\0';
  if (size == 0 || size > KESTRANE_HELD_REPLY_MAX_BYTES || (as_units && size % sizeof(JSChar) != 0) ||
      !is_sealed_file_of(fd, size)) {
    return FALSE;
  }
  /* Marked deprecated for the engine's next interface; this one has no other way to the top frame. */
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (frame == NULL || !shows_own_page(frame)) return FALSE;
  void* mapped = mmap(NULL, (size_t)size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return FALSE;
  if (as_units) {
    const gboolean taken = hand_units_to_page(frame, token, mapped, (size_t)size / sizeof(JSChar), rest);
    munmap(mapped, (size_t)size);
    return taken;
  }
  JSCContext* context = webkit_frame_get_js_context(frame);
  gboolean taken = FALSE;
  JSCValue* receive = context != NULL ? jsc_context_get_value(context, RECEIVER) : NULL;
  if (receive != NULL && jsc_value_is_function(receive)) {
    /* The engine makes its string straight from the mapped UTF-8: one
     * conversion, quicker than a byte array the page then decodes. Text that
     * is not UTF-8 makes no string, and the page refuses what it gets. */
    GBytes* bytes = g_bytes_new_static(mapped, (gsize)size);
    JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    JSCValue* answer = jsc_value_function_call(receive, G_TYPE_STRING, token, JSC_TYPE_VALUE, text, G_TYPE_STRING,
                                               "memory-file", G_TYPE_NONE);
    taken = answer != NULL && jsc_context_get_exception(context) == NULL && jsc_value_is_boolean(answer) &&
            jsc_value_to_boolean(answer);
    g_clear_object(&answer);
    g_clear_object(&text);
  }
  if (context != NULL) jsc_context_clear_exception(context);
  g_clear_object(&receive);
  g_clear_object(&context);
  munmap(mapped, (size_t)size);
  return taken;
}

static gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer unused) {
  (void)unused;
  if (g_strcmp0(webkit_user_message_get_name(message), KESTRANE_HELD_REPLY_MESSAGE) != 0) return FALSE;
  gboolean taken = FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters != NULL && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sts)")) && fds != NULL &&
      g_unix_fd_list_get_length(fds) == 1) {
    const char* token = NULL;
    guint64 size = 0;
    const char* rest = NULL;
    g_variant_get(parameters, "(&st&s)", &token, &size, &rest);
    /* A duplicate of the message's descriptor, closed here on every path;
     * the message closes its own when it goes. */
    const int fd = g_unix_fd_list_get(fds, 0, NULL);
    if (fd >= 0) {
      taken = hand_to_page(page, token, size, rest, fd);
      close(fd);
    }
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(KESTRANE_HELD_REPLY_MESSAGE, g_variant_new_boolean(taken)));
  return TRUE;
}

/* The program told to end is often told so together with every process it
 * runs: Ctrl+C in a terminal reaches the whole process group, and the end of
 * the desktop session signals every process of the program's group of
 * processes. The shell then waits a moment for the page to keep its unsaved
 * text, which it cannot do once its web process is gone: the web process
 * outlives such a signal by a few seconds, more than the shell waits, and ends
 * with the shell or, failing that, by itself (the alarm's default action). */
#define END_GRACE_SECONDS 5

static volatile sig_atomic_t end_armed = 0;

static void on_end_signal(int signal_number) {
  (void)signal_number;
  if (end_armed) return;
  end_armed = 1;
  alarm(END_GRACE_SECONDS);
}

static void outlive_end_signals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGHUP, &action, NULL);
  signal(SIGALRM, SIG_DFL);
}

static void on_page_created(WebKitWebExtension* extension, WebKitWebPage* page, gpointer unused) {
  (void)extension;
  (void)unused;
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                      const GVariant* user_data) {
  outlive_end_signals();
  /* Without the program's origin the extension gives nothing to any page,
   * and the shell falls back to its script call. */
  if (user_data == NULL || !g_variant_is_of_type((GVariant*)user_data, G_VARIANT_TYPE_STRING)) return;
  app_origin = g_variant_dup_string((GVariant*)user_data, NULL);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
