#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "lib/dispatch/command_call.hpp"
#include "shell/held_replies.hpp"

namespace kestrane::shell {

/// Handler of the "ipc" scheme: one POST per command call from the page.
void answer_ipc(WebKitURISchemeRequest* request, gpointer shell);

/// A reply sink that finishes `request` exactly once, on the main thread,
/// from whichever thread answers. If every copy is dropped unanswered the
/// page still gets an error, so its promise always settles. A large reply is
/// held in `held` for `page` (the document that made the call), and the
/// request answered with the token to claim it with. The answer hands the
/// sink's reference to the main thread, so the request is never released (and
/// perhaps finalised) on the answering thread.
ReplySink reply_sink_for(WebKitURISchemeRequest* request, std::shared_ptr<HeldReplies> held, std::uint64_t page);

}  // namespace kestrane::shell
