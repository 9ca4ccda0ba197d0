// The one translation of the services' failures into the replies' AppError.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "lib/wire/toml_record.hpp"
#include "services/app_errors.hpp"
#include "lib/http/http_client.hpp"
#include "services/publishing/image_host_upload.hpp"
#include "services/plugins/plugin_host_state.hpp"
#include "services/encoding/png_encode.hpp"
#include "services/publishing/publish_request.hpp"
#include "services/watch/recursive_watch.hpp"

namespace kestrane {
namespace {

// Runs `failing` through as_app_errors and returns the message of the AppError it throws. "no
// AppError" marks a call that returned normally. Any exception as_app_errors lets through escapes
// this helper uncaught.
std::string reply_of(const std::function<void()>& failing, std::string_view context = {}) {
  try {
    as_app_errors(failing, context);
  } catch (const AppError& error) {
    return error.message();
  }
  return "no AppError";
}

// Service errors keep their own text, including any prefix such as "Bad config: ".
// std::system_error reads like an errno IO error.
TEST(AppErrors, EachServiceFailureReadsAsItsMessage) {
  struct Case {
    std::string name;
    std::function<void()> failing;
    std::string reply;
  };
  const Case cases[] = {
      {"AppError", [] { throw AppError::invalid_input("bad"); }, AppError::invalid_input("bad").message()},
      {"publishing", [] { throw publish::PublishError::bad_config("no URL"); }, "Bad config: no URL"},
      {"image host", [] { throw image_host::ImageHostError::network("refused"); }, "Network error: refused"},
      {"sandbox", [] { throw plugin_host::SandboxError("plug-in stopped"); }, "plug-in stopped"},
      {"picture", [] { throw png::EncodeError("png data: short"); }, "png data: short"},
      {"watch", [] { throw file_watcher::WatchError("no watches left"); }, "no watches left"},
      {"network", [] { throw http::NetworkError("timed out"); }, "timed out"},
      {"system", [] { throw std::system_error(ENOSPC, std::generic_category()); },
       AppError::io_errno(ENOSPC).message()},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_of(c.failing), c.reply) << c.name;

  // The context passed to as_app_errors is put in front of the service's message.
  EXPECT_EQ(reply_of([] { throw file_watcher::WatchError("no watches left"); }, "Failed to watch directory: "),
            "Failed to watch directory: no watches left");
  // A TomlError becomes a TOML parse error built from its first argument only. The second argument
  // does not appear in the reply.
  EXPECT_EQ(reply_of([] { throw wire::TomlError("expected a value at line 1", "expected a value"); }),
            AppError::toml_parse("expected a value at line 1").message());
}

// Exceptions outside the known kinds are rethrown unchanged, and a normal return value passes
// through as_app_errors.
TEST(AppErrors, OtherExceptionsAndValuesPassThrough) {
  EXPECT_THROW(as_app_errors([] { throw std::logic_error("a fault"); }), std::logic_error);
  EXPECT_EQ(as_app_errors([] { return 7; }), 7);
}

}  // namespace
}  // namespace kestrane
