#pragma once

// The one translation of the services' failures into the AppError a command
// replies with. A handler that calls a service wraps the call:
//
//   return as_app_errors([&] { return publish::create_post(...); });
//
// and the page reads the same message whichever service failed.

#include <string_view>
#include <utility>

#include "lib/dispatch/app_error.hpp"

namespace kestrane {

/// Throws the exception being handled as the AppError the page reads: an
/// AppError as it is; a publishing, image-host, plug-in sandbox, picture
/// encoding, file watching or network failure as its message (after
/// `context`, when given); a std::system_error as the system's error
/// ("… (os error N)"); a TOML document that does not read as the reader's
/// report. Anything else is thrown on unchanged. Call it only in a catch
/// block.
[[noreturn]] void rethrow_as_app_error(std::string_view context = {});

/// Runs `work`; what it throws reaches the caller as rethrow_as_app_error
/// makes it.
template <class Work>
decltype(auto) as_app_errors(Work&& work, std::string_view context = {}) {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    rethrow_as_app_error(context);
  }
}

}  // namespace kestrane
