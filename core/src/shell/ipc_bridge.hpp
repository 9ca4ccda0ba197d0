#pragma once

#include <webkit2/webkit2.h>

#include "lib/dispatch/command_call.hpp"

namespace kestrane::shell {

/// Handler of the "ipc" scheme: one POST per command call from the page.
void answer_ipc(WebKitURISchemeRequest* request, gpointer shell);

/// A reply sink that finishes `request` exactly once, on the main thread,
/// from whichever thread answers. If every copy is dropped unanswered the
/// page still gets an error, so its promise always settles. The answer hands
/// the sink's reference to the main thread, so the request is never released
/// (and perhaps finalised) on the answering thread.
ReplySink reply_sink_for(WebKitURISchemeRequest* request);

}  // namespace kestrane::shell
