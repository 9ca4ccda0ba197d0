/*
 * Turns the exception being handled into an AppError. An AppError passes through unchanged, a
 * system error becomes AppError::io, and a TOML error becomes AppError::toml_parse. Each listed
 * service failure becomes its message after the context. Any other exception is rethrown as it is.
 */
#include "services/app_errors.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "lib/wire/toml_record.hpp"
#include "lib/http/http_client.hpp"
#include "services/publishing/image_host_upload.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/encoding/png_encode.hpp"
#include "services/publishing/publish_request.hpp"
#include "services/watch/recursive_watch.hpp"

namespace kestrane {
namespace {

// The failures whose message is written for the writer: each reads as it
// stands, after the caller's context.
template <class First, class... Rest>
[[noreturn]] void rethrow_message(std::string_view context) {
  // Each type is tried in turn. The recursive call runs inside catch (...), so the original
  // exception is still the one being handled. When the last type does not match, that exception is
  // rethrown unchanged.
  try {
    throw;
  } catch (const First& error) {
    throw AppError::other(std::string(context) + error.what());
  } catch (...) {
    if constexpr (sizeof...(Rest) > 0) {
      rethrow_message<Rest...>(context);
    } else {
      throw;
    }
  }
}

}  // namespace

void rethrow_as_app_error(std::string_view context) {
  try {
    // A bare throw with no exception being handled calls std::terminate, so this may run only
    // inside a catch block.
    throw;
  } catch (const AppError&) {
    // AppError is caught first so it is never wrapped a second time.
    throw;
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  } catch (const wire::TomlError& error) {
    throw AppError::toml_parse(error.what());
  } catch (...) {
    rethrow_message<publish::PublishError, image_host::ImageHostError, plugin_host::SandboxError, png::EncodeError,
                    file_watcher::WatchError, http::NetworkError>(context);
  }
}

}  // namespace kestrane
