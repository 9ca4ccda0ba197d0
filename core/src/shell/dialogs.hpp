#pragma once

#include "lib/dispatch/command_call.hpp"
#include "lib/host/framework_args.hpp"

namespace kestrane::shell {

struct Window;

/// A native message box. With a cancel button it answers whether the
/// writer accepted; without, null once dismissed.
void show_message_dialog(Window& parent, const framework::MessageDialog& args, ReplySink reply);

/// A native file chooser: a path, a list of paths (multiple) or null.
void show_file_dialog(Window& parent, const framework::FileDialog& args, bool save, ReplySink reply);

}  // namespace kestrane::shell
