#pragma once

#include <webkit2/webkit2.h>

namespace kestrane::shell {

/// The asset: scheme (`self` is the Shell). Files are opened, checked and
/// sniffed on a worker thread and streamed to WebKit from their descriptor,
/// so no file, however large or slow, holds up the main thread.
void answer_asset(WebKitURISchemeRequest* request, gpointer self);

}  // namespace kestrane::shell
