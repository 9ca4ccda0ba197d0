#pragma once

#include <webkit2/webkit2.h>

#include <chrono>

#include "shell/gobject_ptr.hpp"

namespace kestrane::shell {

/// Drops the last reference to `context` and keeps the main loop turning
/// until WebKit's helper processes have ended or `limit` has passed. The
/// network process writes out what pages stored only as it ends, and it is
/// orphaned and may be killed (or raced by the next launch) if the program
/// exits first. Call with every web view already destroyed.
void end_web_processes(GObjectPtr<WebKitWebContext> context, std::chrono::milliseconds limit);

}  // namespace kestrane::shell
