// The program told to end by the system (SIGTERM at log-out or shut-down,
// SIGHUP, SIGINT): no question about unsaved text can be answered then, so each page
// keeps that text as its recovery copies, offered at the next start, before
// the program quits. A page that does not answer holds the end only a moment.

#include <string>
#include <vector>

#include "lib/log/logging.hpp"
#include "shell/shell_app.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell";

}  // namespace

void Shell::end_session() {
  // Told again while the pages keep their text (SIGHUP right after SIGTERM
  // at the end of a login session, Ctrl+C pressed twice): the end comes as
  // first told, within the same bound, with the text kept.
  if (session_ending_) return;
  session_ending_ = true;
  for (const auto& [label, window] : windows_) {
    if (!window->page_keeps_text_at_end) continue;
    pages_keeping_text_.insert(label);
    emit_to(label, kSessionEndingEvent, "null");
  }
  if (pages_keeping_text_.empty()) return quit(0);
  const std::vector<std::string> waiting(pages_keeping_text_.begin(), pages_keeping_text_.end());
  log::info(kLogTarget, "told to end: the pages keep their unsaved text first", {log::list("windows", waiting)});
  session_end_limit_ = g_timeout_add(
      static_cast<guint>(kSessionEndLimit.count()),
      [](gpointer self) -> gboolean {
        auto& shell = *static_cast<Shell*>(self);
        shell.session_end_limit_ = 0;
        const std::vector<std::string> silent(shell.pages_keeping_text_.begin(), shell.pages_keeping_text_.end());
        log::warn(kLogTarget, "ending without every page's answer", {log::list("windows", silent)});
        shell.quit(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::session_end_ready(const Window& window) {
  if (!session_ending_ || pages_keeping_text_.erase(window.label) == 0) return;
  if (pages_keeping_text_.empty()) quit(0);
}

void Shell::stop_waiting_for_pages() {
  pages_keeping_text_.clear();
  if (session_end_limit_ != 0) g_source_remove(session_end_limit_);
  session_end_limit_ = 0;
}

}  // namespace kestrane::shell
