#pragma once

#include <webkit2/webkit2.h>

namespace kestrane::shell {

/// "script-dialog" of every window's view: the page's alert and confirm
/// boxes as native dialogs. The page's script waits until the writer answers;
/// the main loop does not.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);

}  // namespace kestrane::shell
