#include "shell/ipc_bridge.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "config/shell_command_acl.hpp"
#include "held_reply_message.h"
#include "lib/dispatch/reply.hpp"
#include "lib/log/logging.hpp"
#include "shell/framework_commands.hpp"
#include "shell/held_reply_text.hpp"
#include "shell/scheme_reply.hpp"
#include "shell/sealed_file.hpp"
#include "shell/shell_app.hpp"
#include "util/media_type.hpp"
#include "util/percent_decode.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell::ipc";

HeaderList cors_headers() { return {{"Access-Control-Allow-Origin", std::string(Shell::kAppOrigin)}}; }

// From this size on a reply is held for its page to claim (HeldReplies) rather
// than read by the engine through the scheme. Measured (the page's read of a
// reply, both ways): at 256 KiB the two cost the same, below it the claim's
// extra round trip costs more than the hand-over saves, and from 512 KiB on
// the hand-over takes 0.6 to 0.75 of the time.
constexpr std::size_t kHoldFrom = std::size_t{256} << 10;
// The header (readable by the page) of a scheme reply that carries a token
// in place of the reply ("held"), and the address under which the page claims
// it.
constexpr const char* kHeldHeader = "Kestrane-Reply";
constexpr std::string_view kClaimPath = "held-reply/";

// The page's receiver of a held reply, run in the main world of the window's
// top frame with the arguments `token` and `body`. It answers true when a call
// of the page was waiting for that token.
constexpr std::string_view kReceiveScript =
    "const receive = window.__KESTRANE_HELD_REPLY__;"
    "return typeof receive === 'function' && receive(token, body) === true;";

void finish_reply(WebKitURISchemeRequest* request, Reply reply, HeldReplies* held, std::uint64_t page) {
  const int status = reply.ok ? 200 : 400;
  if (held != nullptr && reply.json.size() >= kHoldFrom) {
    if (std::optional<std::string> token = held->hold(page, std::move(reply.json))) {
      HeaderList headers = cors_headers();
      headers.emplace_back(kHeldHeader, "held");
      headers.emplace_back("Access-Control-Expose-Headers", kHeldHeader);
      finish_request(request, status, "text/plain; charset=utf-8", headers, std::move(*token));
      return;
    }
  }
  finish_request(request, status, "application/json", cors_headers(), std::move(reply.json));
}

struct PendingReply {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::shared_ptr<HeldReplies> held;
  std::uint64_t page = 0;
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
      std::shared_ptr<HeldReplies> held;
      std::uint64_t page;
    };
    auto* finish = new Finish{std::move(request), std::move(reply), std::move(held), page};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<Finish*>(data);
          finish_reply(f->request.get(), std::move(f->reply), f->held.get(), f->page);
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

// The body as a string argument of a script call, without copying it again.
GVariant* string_variant(std::string body) {
  body.push_back('\0');
  auto* kept = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, kept);
  // Not trusted: GLib checks it is UTF-8 without a nul inside before the engine reads it.
  return g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, FALSE);
}

using ClaimRequest = GObjectPtr<WebKitURISchemeRequest>;

void on_handed_over(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<ClaimRequest> claim(static_cast<ClaimRequest*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) taken =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (taken != nullptr && jsc_value_is_boolean(taken) && jsc_value_to_boolean(taken)) {
    finish_request(claim->get(), 204, "", cors_headers(), "");
    return;
  }
  log::warn(kLogTarget, "a held reply did not reach its page");
  refuse(claim->get(), 500);
}

// Hands `body` to the page's receiver in one script call into the main world
// of the window's top frame, then answers the claim.
void call_receiver(WebKitWebView* view, WebKitURISchemeRequest* request, std::string_view token, std::string body) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "token", g_variant_new_take_string(g_strndup(token.data(), token.size())));
  g_variant_builder_add(&builder, "{sv}", "body", string_variant(std::move(body)));
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(
      view, kReceiveScript.data(), static_cast<gssize>(kReceiveScript.size()), arguments, nullptr, nullptr, nullptr,
      on_handed_over, new ClaimRequest(ClaimRequest::ref(request)));
}

// A claim whose reply went to the web process extension in a memory file. The
// body stays here until the extension answers: a web process without the
// extension (it failed to load) leaves the message unhandled, and the body
// then goes by the script call.
struct FileHandOver {
  ClaimRequest request;
  GObjectPtr<WebKitWebView> view;
  std::string token;
  std::string body;
};

void on_file_handed_over(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<FileHandOver> hand_over(static_cast<FileHandOver*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) answer =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (answer == nullptr && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
    log::warn(kLogTarget, "the web process extension is not loaded; a held reply goes by a script call");
    return call_receiver(hand_over->view.get(), hand_over->request.get(), hand_over->token, std::move(hand_over->body));
  }
  GVariant* taken = answer != nullptr ? webkit_user_message_get_parameters(answer) : nullptr;
  if (taken != nullptr && g_variant_is_of_type(taken, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(taken)) {
    finish_request(hand_over->request.get(), 204, "", cors_headers(), "");
    return;
  }
  log::warn(kLogTarget, "a held reply did not reach its page");
  refuse(hand_over->request.get(), 500);
}

// A reply whose bytes are nearly all one string goes split: that string's
// value as the engine's string units, and the rest of the reply beside it
// with the token in the string's place (the page puts the string back). The
// page then makes no conversion and reads no JSON of megabytes. A rest larger
// than this goes whole, as UTF-8.
constexpr std::size_t kSplitRestMax = std::size_t{64} << 10;

// Sends `body` to the web process extension of the window's page as a sealed
// memory file. False (nothing sent, `body` untouched) when no such file could
// be made.
bool send_as_file(WebKitWebView* view, WebKitURISchemeRequest* request, std::string_view token, std::string& body) {
  std::string error;
  UniqueFd file;
  std::uint64_t size = 0;
  std::string rest;  // empty: the file holds the whole reply
  const std::optional<JsonStringSpan> longest = longest_json_string_value(body);
  // Its units take at most twice its bytes, and the extension takes no larger file.
  if (longest && body.size() - (longest->end - longest->begin) <= kSplitRestMax &&
      (longest->end - longest->begin) * sizeof(char16_t) <= KESTRANE_HELD_REPLY_MAX_BYTES) {
    std::size_t units = 0;
    const std::string_view content = std::string_view(body).substr(longest->begin, longest->end - longest->begin);
    file = sealed_utf16_memory_file("kestrane-reply", content, units, &error);
    // The rest travels as a message's text, which must be UTF-8.
    if (file && units > 0 && g_utf8_validate(body.data(), static_cast<gssize>(longest->begin), nullptr) &&
        g_utf8_validate(body.data() + longest->end, static_cast<gssize>(body.size() - longest->end), nullptr)) {
      size = units * sizeof(char16_t);
      rest.reserve(body.size() - content.size() + token.size());
      rest.append(body, 0, longest->begin).append(token).append(body, longest->end);
    } else {
      file = UniqueFd();
    }
  }
  if (!file) {
    if (!error.empty()) {
      log::warn(kLogTarget, "a held reply could not be put in a memory file", {log::display("error", error)});
      return false;
    }
    file = sealed_memory_file("kestrane-reply", body, &error);
    size = body.size();
  }
  if (!file) {
    log::warn(kLogTarget, "a held reply could not be put in a memory file", {log::display("error", error)});
    return false;
  }
  // The list owns the descriptor from here on, and the message the list:
  // the descriptor is closed when the message has gone.
  const int fd = file.release();
  g_autoptr(GUnixFDList) files = g_unix_fd_list_new_from_array(&fd, 1);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      KESTRANE_HELD_REPLY_MESSAGE,
      g_variant_new("(sts)", std::string(token).c_str(), static_cast<guint64>(size), rest.c_str()), files);
  auto* hand_over = new FileHandOver{ClaimRequest::ref(request), GObjectPtr<WebKitWebView>::ref(view),
                                     std::string(token), std::move(body)};
  webkit_web_view_send_message_to_page(view, message, nullptr, on_file_handed_over, hand_over);
  return true;
}

// The page claims the reply held for it under `token`: the body goes to that
// page alone, into the main world of its window's top frame (by the web
// process extension when there is one, else by a script call), and the claim
// is answered once the page's receiver has it.
void hand_over_held_reply(Shell& shell, const Window& window, WebKitURISchemeRequest* request, std::string_view token) {
  std::optional<std::string> body = shell.held_replies()->claim(window.page, token);
  if (!body) return refuse(request, 404);
  if (shell.web_extension_found() && body->size() <= KESTRANE_HELD_REPLY_MAX_BYTES &&
      send_as_file(window.view, request, token, *body)) {
    return;
  }
  call_receiver(window.view, request, token, std::move(*body));
}

}  // namespace

ReplySink reply_sink_for(WebKitURISchemeRequest* request, std::shared_ptr<HeldReplies> held, std::uint64_t page) {
  auto pending = std::make_shared<PendingReply>();
  pending->request = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  pending->held = std::move(held);
  pending->page = page;
  return [pending](Reply reply) { pending->answer(std::move(reply)); };
}

void answer_ipc(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  shell.count_page_call();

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
  // No command's address holds a "/" unescaped.
  if (escaped.starts_with(kClaimPath)) {
    shell.count_command("held-reply");
    escaped.remove_prefix(kClaimPath.size());
    return hand_over_held_reply(shell, *window, request, escaped);
  }
  const auto name = percent_decode_strict(escaped);
  // Not 400: that status carries a command's own error value.
  if (!name) return refuse(request, 404);
  shell.count_command(*name);

  CommandCall call;
  call.name = *name;
  call.body.data = request_body(request);
  const std::string type = request_header(request, "Content-Type");
  call.body.kind =
      call.body.data.empty() || is_media_type(type, "application/json") ? CallBody::Kind::Json : CallBody::Kind::Bytes;
  call.caller = Caller{window->label, true};
  // A caller may ask for the whole reply in the scheme's body whatever its
  // size (the bridge's benchmark compares the two ways).
  const bool whole = request_header(request, kHeldHeader) == "whole";
  call.reply = reply_sink_for(request, whole ? nullptr : shell.held_replies(), window->page);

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
