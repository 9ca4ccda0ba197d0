#include "shell/dialogs.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/dispatch/reply.hpp"
#include "shell/dialog_response.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/shell_app.hpp"
#include "util/file_primitives.hpp"
#include "util/unique_fd.hpp"
#include "util/write_all.hpp"

// A message box is a toplevel, held by GTK until its answer destroys it; a
// file chooser is no widget, so its response handler holds it until it has
// answered.

namespace kestrane::shell {
namespace {

using Json = wire::Json;

// The text given, or `fallback` when it is absent or empty.
std::string text_or(const std::optional<wire::NulFreeString>& text, std::string fallback = {}) {
  return text && !text->value.empty() ? text->value : fallback;
}

GtkMessageType message_type(std::optional<framework::MessageKind> kind) {
  switch (kind.value_or(framework::MessageKind::info)) {
    case framework::MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case framework::MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case framework::MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

struct FileNamesDeleter {
  void operator()(GSList* names) const { g_slist_free_full(names, g_free); }
};
using FileNames = std::unique_ptr<GSList, FileNamesDeleter>;

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  const FileNames names(gtk_file_chooser_get_filenames(chooser));
  std::vector<std::string> paths;
  for (GSList* name = names.get(); name != nullptr; name = name->next) {
    paths.emplace_back(static_cast<const char*>(name->data));
  }
  return paths;
}

Json answer_of(const std::vector<std::string>& paths, bool multiple) {
  if (multiple) return Json(paths);
  return paths.empty() ? Json() : Json(paths.front());
}

// Where a save dialog starts when the page names no folder that exists (a
// bare file name): the writer's Documents folder, else the home folder, never
// the program's working folder.
const char* fallback_save_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

#ifdef KESTRANE_TEST_BUILD
// Lets end-to-end tests read what a message box says: one JSON line per box
// (title, message, buttons) appended to the file the variable names.
void log_message_box(const std::string& title, const std::string& message, const std::string& ok,
                     const std::string& cancel) {
  const char* path = std::getenv("KESTRANE_TEST_DIALOG_LOG");
  if (path == nullptr || *path == '\0') return;
  const std::string line = Json{{"title", title}, {"message", message}, {"ok", ok}, {"cancel", cancel}}.dump() + "\n";
  const FilePrimitives files;
  if (UniqueFd file(files.open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666)); file) {
    write_all(file.get(), line);
  }
}
#endif

}  // namespace

void show_message_dialog(Window& parent, const framework::MessageDialog& args, ReplySink reply) {
  const std::string ok_label = text_or(args.ok_button_label, "_OK");
  const std::string cancel_label = text_or(args.cancel_button_label);
#ifdef KESTRANE_TEST_BUILD
  log_message_box(text_or(args.title), args.message.value, ok_label, cancel_label);
#endif
  const bool asks = !cancel_label.empty() || (args.buttons && args.buttons->is_string());
  GtkWidget* dialog = gtk_message_dialog_new(parent.window, GTK_DIALOG_MODAL, message_type(args.kind), GTK_BUTTONS_NONE,
                                             "%s", args.message.value.c_str());
  if (const std::string title = text_or(args.title); !title.empty()) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  }
  if (asks) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.empty() ? "_Cancel" : cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
  on_response(dialog, [dialog, asks, reply = std::move(reply)](int response) {
    reply(ok_reply(asks ? Json(response == GTK_RESPONSE_OK) : Json()));
    gtk_widget_destroy(dialog);
  });
  gtk_widget_show(dialog);
  // A failure or a warning comes when it comes, maybe while the writer types
  // on (a save that failed after Ctrl+S): no button has the focus, so no
  // Return, Space or letter on its way answers it unread. Tab reaches the
  // buttons; Escape closes it as Cancel does.
  const auto kind = args.kind.value_or(framework::MessageKind::info);
  if (kind == framework::MessageKind::warning || kind == framework::MessageKind::error) {
    gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
  }
}

void show_file_dialog(Window& parent, const framework::FileDialog& args, bool save, ReplySink reply,
                      std::function<void(const std::vector<std::string>&)> chosen) {
  const bool directory = args.directory.value_or(false);
  const bool multiple = !save && args.multiple.value_or(false);
  const GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  const std::string title = text_or(args.title);
  auto chooser = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent.window, action, nullptr, nullptr));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(files, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (const std::string path = text_or(args.default_path); !path.empty()) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, path.c_str());
    } else if (save) {
      g_autofree gchar* dir = g_path_get_dirname(path.c_str());
      g_autofree gchar* base = g_path_get_basename(path.c_str());
      const bool named_folder = g_path_is_absolute(dir) && g_file_test(dir, G_FILE_TEST_IS_DIR);
      gtk_file_chooser_set_current_folder(files, named_folder ? dir : fallback_save_folder());
      gtk_file_chooser_set_current_name(files, base);
    } else {
      gtk_file_chooser_set_filename(files, path.c_str());
    }
  } else if (save) {
    gtk_file_chooser_set_current_folder(files, fallback_save_folder());
  }
  for (const auto& filter : args.filters.value_or(std::vector<framework::DialogFilter>{})) {
    GtkFileFilter* file_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(file_filter, filter.name.value.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(file_filter, ("*." + extension.value).c_str());
    }
    gtk_file_chooser_add_filter(files, file_filter);
  }

  GtkNativeDialog* native = GTK_NATIVE_DIALOG(chooser.get());
  // Files picked to open are the writer's choice; places to save are not.
  if (save || directory) chosen = nullptr;
  on_response(native, [chooser = std::move(chooser), multiple, reply = std::move(reply),
                       chosen = std::move(chosen)](int response) mutable {
    // Released when this answer is given: the handler is all that holds it.
    const auto answered = std::move(chooser);
    if (response != GTK_RESPONSE_ACCEPT) return reply(ok_reply(Json()));
    const std::vector<std::string> paths = chosen_files(GTK_FILE_CHOOSER(answered.get()));
    if (chosen) chosen(paths);
    reply(ok_reply(answer_of(paths, multiple)));
  });
  gtk_native_dialog_show(native);
}

}  // namespace kestrane::shell
