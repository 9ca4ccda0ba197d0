#include "shell/script_dialog.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "shell/dialog_response.hpp"
#include "shell/gobject_ptr.hpp"

namespace kestrane::shell {
namespace {

// An alert or confirm the page's script waits on. Closed at the latest when
// this goes (its box destroyed with its window, say): the page then reads
// the engine's default answer instead of waiting forever.
class PendingScriptDialog {
 public:
  PendingScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog)
      : view_(GObjectPtr<WebKitWebView>::ref(view)), dialog_(webkit_script_dialog_ref(dialog)) {}
  PendingScriptDialog(PendingScriptDialog&& other) noexcept
      : view_(std::move(other.view_)), dialog_(std::exchange(other.dialog_, nullptr)) {}
  PendingScriptDialog(const PendingScriptDialog&) = delete;
  PendingScriptDialog& operator=(const PendingScriptDialog&) = delete;
  PendingScriptDialog& operator=(PendingScriptDialog&&) = delete;
  ~PendingScriptDialog() { close(); }

  /// Gives the page the writer's answer; only the first one counts.
  void answer(bool accepted) {
    if (dialog_ == nullptr) return;
    if (webkit_script_dialog_get_dialog_type(dialog_) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog_, accepted);
    }
    close();
  }

 private:
  void close() {
    if (dialog_ == nullptr) return;
    webkit_script_dialog_close(dialog_);
    webkit_script_dialog_unref(std::exchange(dialog_, nullptr));
  }

  GObjectPtr<WebKitWebView> view_;  // the engine answers through the view: it stays until the close
  WebKitScriptDialog* dialog_;
};

// Under automation the driver answers the page's boxes itself, unless a test
// of the native boxes asks for them.
bool driver_answers(WebKitWebView* view) {
  if (!webkit_web_view_is_controlled_by_automation(view)) return false;
#ifdef KESTRANE_TEST_BUILD
  const char* native = std::getenv("KESTRANE_TEST_NATIVE_SCRIPT_DIALOGS");
  if (native != nullptr && std::string_view(native) == "1") return false;
#endif
  return true;
}

}  // namespace

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  if (driver_answers(view)) return FALSE;
  // Prompts and leave-page questions stay with the web view's own boxes.
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // A toplevel, held by GTK until it is destroyed: by its answer, or with its window.
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, flags,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  // Return accepts, Escape declines.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  on_response(box, [box, pending = PendingScriptDialog(view, dialog)](int response) mutable {
    pending.answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(box);
  });
  gtk_widget_show(box);
  return TRUE;
}

}  // namespace kestrane::shell
