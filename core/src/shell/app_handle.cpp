/*
 * Forwards calls from any thread to the one running Shell, and builds clipboard image reads. One
 * never-destroyed ForwardingHandle holds the Shell pointer under a mutex: attach_app_handle sets
 * or clears it, and app_handle and running_shell reach it. Event and window calls run under the
 * lock on the caller's thread. Menu installs and clipboard reads are posted to the GLib main
 * context through run_on_main, and the caller blocks on a promise that the posted task fulfils.
 */
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

// The pixels of a clipboard image as tight RGBA rows; a pixbuf without alpha
// is made opaque, and row padding is dropped.
ClipboardImageRead pixels_of(GdkPixbuf* pixbuf) {
  ClipboardImageRead read;
  if (pixbuf == nullptr) {
    read.error = "the clipboard holds no image";
    return read;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  // Only 8-bit samples with at least RGB are copied; a negative size is rejected before it is cast
  // to unsigned.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < 3 || width < 0 || height < 0) {
    read.error = "unsupported pixel format";
    return read;
  }
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  read.width = static_cast<std::uint32_t>(width);
  read.height = static_cast<std::uint32_t>(height);
  read.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows are found by rowstride, not width times channels, so padding is skipped: at width 2, 3
    // channels and stride 8, row 1 starts at byte 8, and pixel 1 of a row sits 3 bytes in.
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      read.rgba.push_back(static_cast<char>(pixel[0]));
      read.rgba.push_back(static_cast<char>(pixel[1]));
      read.rgba.push_back(static_cast<char>(pixel[2]));
      // With 3 channels, or no alpha, each pixel gets alpha 0xFF, so 2×1 pixels give 8 output
      // bytes.
      read.rgba.push_back(static_cast<char>(alpha && channels >= 4 ? pixel[3] : 0xFF));
    }
  }
  read.found = true;
  return read;
}

// Forwards to the shell while it exists; the lock keeps the shell from going
// away in the middle of a call.
class ForwardingHandle final : public AppHandle {
 public:
  // Passing nullptr detaches. Each forwarding method holds the lock for its whole call, so attach
  // waits for calls in progress to return.
  void attach(Shell* shell) {
    const std::lock_guard guard(lock_);
    shell_ = shell;
  }

  Shell* attached() const {
    const std::lock_guard guard(lock_);
    return shell_;
  }

  void emit_all(std::string_view event, std::string payload_json) override {
    const std::lock_guard guard(lock_);
    if (shell_ != nullptr) shell_->emit_all(event, std::move(payload_json));
  }

  bool emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    const std::lock_guard guard(lock_);
    return shell_ != nullptr && shell_->emit_to(label, event, std::move(payload_json));
  }

  std::vector<std::string> window_labels() const override {
    const std::lock_guard guard(lock_);
    return shell_ != nullptr ? shell_->window_labels() : std::vector<std::string>{};
  }

  bool present_window(std::string_view label) override {
    const std::lock_guard guard(lock_);
    return shell_ != nullptr && shell_->present_window(label);
  }

  std::optional<std::string> install_menu(const menu::MenuBar& bar) override {
    // The main thread applies the menu directly and returns without any promise.
    if (g_main_context_is_owner(nullptr)) {
      Shell* shell = attached();
      if (shell == nullptr) return not_running();
      shell->apply_menu(bar);
      return std::nullopt;
    }
    // A shell detached after this check is caught again inside the posted task.
    if (attached() == nullptr) return not_running();
    // The shell lives and dies on the main thread, so a task there finds it
    // whole or not at all.
    auto done = std::make_shared<std::promise<bool>>();
    run_on_main([this, done, bar] {
      Shell* shell = attached();
      if (shell != nullptr) shell->apply_menu(bar);
      done->set_value(shell != nullptr);
    });
    try {
      if (done->get_future().get()) return std::nullopt;
    } catch (const std::future_error&) {
      // the task was dropped unrun: the main loop is gone
    }
    return not_running();
  }

  ClipboardImageRead read_clipboard_image() override {
    ClipboardImageRead read;
    // The callback of gtk_clipboard_request_image is delivered by the main loop. Blocking that
    // loop on the future would keep the answer from arriving, so the main thread is refused.
    if (g_main_context_is_owner(nullptr) || attached() == nullptr) {
      read.unavailable = true;
      read.error = g_main_context_is_owner(nullptr) ? "asked on the main thread" : "the application is not running";
      return read;
    }
    // GTK's clipboard belongs to the main thread: the image is asked for
    // there and its pixels copied out before the answer comes back here.
    auto answer = std::make_shared<std::promise<ClipboardImageRead>>();
    run_on_main([answer] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      if (clipboard == nullptr) {
        ClipboardImageRead none;
        none.unavailable = true;
        none.error = "no clipboard on this display";
        answer->set_value(std::move(none));
        return;
      }
      // A heap copy of the shared pointer passes through the C callback's data pointer. The
      // callback takes it back into a unique_ptr, which deletes it after the value is set.
      auto* kept = new std::shared_ptr<std::promise<ClipboardImageRead>>(answer);
      gtk_clipboard_request_image(
          clipboard,
          [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<ClipboardImageRead>>> promise(
                static_cast<std::shared_ptr<std::promise<ClipboardImageRead>>*>(data));
            (*promise)->set_value(pixels_of(pixbuf));
          },
          kept);
    });
    auto future = answer->get_future();
    // After ten seconds the caller gives up. A late answer still goes into the promise the
    // callback's copy keeps alive, and is then discarded.
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      read.error = "the clipboard did not answer in time";
      return read;
    }
    try {
      return future.get();
    } catch (const std::future_error&) {
      read.unavailable = true;
      read.error = "the application is not running";
      return read;
    }
  }

  void run_on_main(std::function<void()> task) override {
    // The boxed function is deleted by the destroy notifier once the source has run or been
    // dropped. With the default context already owned by the caller, GLib runs it at once.
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  static std::string not_running() { return "the menu bar cannot be installed: the application is not running"; }

  mutable std::mutex lock_;
  Shell* shell_ = nullptr;
};

ForwardingHandle& forwarding_handle() {
  static ForwardingHandle* handle = new ForwardingHandle();  // never destroyed: workers may outlive main
  return *handle;
}

}  // namespace

// Each public accessor reaches the one process-wide handle, so a Shell attached here is what every
// AppHandle user sees.
AppHandle& app_handle() { return forwarding_handle(); }

void attach_app_handle(Shell* shell) { forwarding_handle().attach(shell); }

Shell* running_shell() { return forwarding_handle().attached(); }

}  // namespace kestrane::shell
