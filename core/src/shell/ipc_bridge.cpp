#include "shell/ipc_bridge.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "config/capabilities.hpp"
#include "lib/dispatch/reply.hpp"
#include "lib/log/logging.hpp"
#include "shell/framework_commands.hpp"
#include "shell/scheme_reply.hpp"
#include "shell/shell_app.hpp"
#include "util/media_type.hpp"
#include "util/percent_decode.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell::ipc";

HeaderList cors_headers() { return {{"Access-Control-Allow-Origin", std::string(Shell::kAppOrigin)}}; }

struct PendingReply {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::atomic<bool> answered{false};

  // Hands the request over to the main thread, which alone may release it:
  // the engine's request (and what it holds of the page) must never be
  // finalised on the worker that answered, the last to let go of it once the
  // main thread has finished it.
  void answer(Reply reply) {
    if (answered.exchange(true)) return;
    struct Finish {
      GObjectPtr<WebKitURISchemeRequest> request;
      Reply reply;
    };
    auto* finish = new Finish{std::move(request), std::move(reply)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<Finish*>(data);
          finish_request(f->request.get(), f->reply.ok ? 200 : 400, "application/json", cors_headers(),
                         std::move(f->reply.json));
          return G_SOURCE_REMOVE;
        },
        finish, [](gpointer data) { delete static_cast<Finish*>(data); });
  }

  ~PendingReply() {
    if (!answered) answer(error_reply("the command ended without a reply"));
  }
};

// A refusal names our own origin too, so the page sees why its call failed
// instead of a bare network error; other callers still read nothing.
void refuse(WebKitURISchemeRequest* request, int status) {
  finish_request(request, status, "text/plain; charset=utf-8", cors_headers(), reason_phrase(status));
}

}  // namespace

ReplySink reply_sink_for(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingReply>();
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  return [pending](Reply reply) { pending->answer(std::move(reply)); };
}

void answer_ipc(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);

  // Who is calling is settled before anything else happens. The engine sets
  // Origin itself; only our own page in a window's top frame carries ours
  // (the navigation guard keeps it out of sub-frames). No-cors requests omit
  // it and sandboxed or data: frames send "null": both are refused.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") return refuse(request, 405);
  if (request_header(request, "Origin") != Shell::kAppOrigin) return refuse(request, 403);
  Window* window = shell.window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (window == nullptr) return refuse(request, 403);

  const char* uri_path = webkit_uri_scheme_request_get_path(request);
  std::string_view escaped = uri_path != nullptr ? uri_path : "";
  if (escaped.starts_with("/")) escaped.remove_prefix(1);
  const auto name = percent_decode_strict(escaped);
  // Not 400: that status carries a command's own error value.
  if (!name) return refuse(request, 404);

  CommandCall call;
  call.name = *name;
  call.body.data = request_body(request);
  const std::string type = request_header(request, "Content-Type");
  call.body.kind = call.body.data.empty() || is_media_type(type, "application/json") ? CallBody::Kind::Json
                                                                                     : CallBody::Kind::Bytes;
  call.caller = Caller{window->label, true};
  call.reply = reply_sink_for(request);

  if (call.name.starts_with("plugin:")) {
    if (!shell.context().command_allowed || !shell.context().command_allowed(call.name, window->label)) {
      call.reply(error_reply(config::command_not_allowed_message(call.name)));
      return;
    }
  }

  const std::string command = call.name;
  const ReplySink reply = call.reply;
  // Nothing may escape into the engine's callback: that would end the process.
  try {
    if (command.starts_with("plugin:")) {
      run_framework_command(shell, *window, std::move(call));
    } else if (!shell.config().commands || !shell.config().commands(std::move(call))) {
      reply(error_reply("Command " + command + " not found"));
    }
  } catch (const std::exception& error) {
    log::warn(kLogTarget, "command failed", {log::text("command", command), log::display("error", error.what())});
    reply(error_reply(error.what()));
  }
}

}  // namespace kestrane::shell
