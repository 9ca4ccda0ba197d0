#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/dispatch/command_call.hpp"
#include "host/framework_args.hpp"

namespace kestrane::shell {

struct Window;

/// A native message box. With a cancel button it answers whether the
/// writer accepted; without, null once dismissed.
void show_message_dialog(Window& parent, const framework::MessageDialog& args, ReplySink reply);

/// A native file chooser: a path, a list of paths (multiple) or null. The
/// files an open dialog answers with go to `chosen` first (when set).
void show_file_dialog(Window& parent, const framework::FileDialog& args, bool save, ReplySink reply,
                      std::function<void(const std::vector<std::string>&)> chosen = {});

}  // namespace kestrane::shell
