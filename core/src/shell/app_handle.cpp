#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

// Forwards to the shell while it exists; the lock keeps the shell from going
// away in the middle of a call.
class ForwardingHandle final : public AppHandle {
 public:
  void attach(Shell* shell) {
    const std::lock_guard guard(lock_);
    shell_ = shell;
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
    if (g_main_context_is_owner(nullptr)) {
      Shell* shell = attached();
      if (shell == nullptr) return not_running();
      shell->apply_menu(bar);
      return std::nullopt;
    }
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

  void run_on_main(std::function<void()> task) override {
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
  Shell* attached() const {
    const std::lock_guard guard(lock_);
    return shell_;
  }

  static std::string not_running() {
    return "the menu bar cannot be installed: the application is not running";
  }

  mutable std::mutex lock_;
  Shell* shell_ = nullptr;
};

ForwardingHandle& forwarding_handle() {
  static ForwardingHandle* handle = new ForwardingHandle();  // never destroyed: workers may outlive main
  return *handle;
}

}  // namespace

AppHandle& app_handle() { return forwarding_handle(); }

void attach_app_handle(Shell* shell) { forwarding_handle().attach(shell); }

}  // namespace kestrane::shell
