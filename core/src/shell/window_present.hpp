#pragma once

#include <gtk/gtk.h>

namespace kestrane::shell {

// Brings `window` forward with the keyboard focus. Under a window manager
// this is the toolkit's own request, stamped with the writer's last input so
// that the manager's rules against stolen focus apply. With no window
// manager (a bare X display) nothing else moves the focus, and the X server
// ignores a focus request stamped earlier than the last focus change: the
// last input may be older than a change another client made since, and the
// window would never come forward, so the request carries the server's
// current time. A window not shown yet is shown, as the toolkit's request does.
void present_with_focus(GtkWindow* window);

}  // namespace kestrane::shell
