#include "shell/dialogs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatch/reply.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

using Json = wire::Json;

// The text given, or `fallback` when it is absent or empty.
std::string text_or(const std::optional<wire::NulFreeString>& text, std::string fallback = {}) {
  return text && !text->value.empty() ? text->value : fallback;
}

GtkMessageType message_type(std::optional<framework::MessageKind> kind) {
  switch (kind.value_or(framework::MessageKind::info)) {
    case framework::MessageKind::warning: return GTK_MESSAGE_WARNING;
    case framework::MessageKind::error: return GTK_MESSAGE_ERROR;
    case framework::MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void show_message_dialog(Window& parent, const framework::MessageDialog& args, ReplySink reply) {
  const std::string ok_label = text_or(args.ok_button_label, "_OK");
  const std::string cancel_label = text_or(args.cancel_button_label);
  const bool asks = !cancel_label.empty() || (args.buttons && args.buttons->is_string());
  GtkWidget* dialog = gtk_message_dialog_new(parent.window, GTK_DIALOG_MODAL, message_type(args.kind),
                                             GTK_BUTTONS_NONE, "%s", args.message.value.c_str());
  if (const std::string title = text_or(args.title); !title.empty()) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  }
  if (asks) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.empty() ? "_Cancel" : cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
  auto* pending = new ReplySink(std::move(reply));
  g_object_set_data_full(G_OBJECT(dialog), "kestrane-asks", GINT_TO_POINTER(asks ? 1 : 0), nullptr);
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        const bool ask = g_object_get_data(G_OBJECT(d), "kestrane-asks") != nullptr;
        const Json value = ask ? Json(response == GTK_RESPONSE_OK) : Json();
        (*static_cast<ReplySink*>(data))(ok_reply(value));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<ReplySink*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

void show_file_dialog(Window& parent, const framework::FileDialog& args, bool save, ReplySink reply) {
  const bool directory = args.directory.value_or(false);
  const bool multiple = !save && args.multiple.value_or(false);
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN);
  const std::string title = text_or(args.title);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent.window, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (const std::string path = text_or(args.default_path); !path.empty()) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, path.c_str());
    } else if (save) {
      std::unique_ptr<gchar, GFreeDeleter> dir(g_path_get_dirname(path.c_str()));
      std::unique_ptr<gchar, GFreeDeleter> base(g_path_get_basename(path.c_str()));
      if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(files, dir.get());
      gtk_file_chooser_set_current_name(files, base.get());
    } else {
      gtk_file_chooser_set_filename(files, path.c_str());
    }
  }
  for (const auto& filter : args.filters.value_or(std::vector<framework::DialogFilter>{})) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.value.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(file_filter, ("*." + extension.value).c_str());
    }
    gtk_file_chooser_add_filter(files, file_filter);
  }

  struct Pending {
    ReplySink reply;
    bool multiple;
  };
  auto* pending = new Pending{std::move(reply), multiple};
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        Json value;
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          Json paths = Json::array();
          for (GSList* n = names; n != nullptr; n = n->next) paths.push_back(static_cast<const char*>(n->data));
          g_slist_free_full(names, g_free);
          if (p->multiple) {
            value = paths;
          } else if (!paths.empty()) {
            value = paths.front();
          }
        }
        p->reply(ok_reply(value));
        g_object_unref(native);
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, G_CONNECT_DEFAULT);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  // Under automation the driver answers the page's boxes itself.
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* box = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL,
                                          "%s", webkit_script_dialog_get_message(dialog));
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

}  // namespace kestrane::shell
