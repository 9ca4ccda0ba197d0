#include "lib/dispatch/reply.hpp"

#include "lib/wire/json_fast_writer.hpp"
#include "util/utf8.hpp"

namespace kestrane {
namespace {

// Compact, with each ill-formed UTF-8 sequence written as U+FFFD (the same
// replacement utf8::lossy makes).
std::string reply_text(const wire::Json& value) {
  std::string text;
  if (wire::write_compact_fast(value, text)) return text;
  return value.dump(-1, ' ', false, wire::Json::error_handler_t::replace);
}

}  // namespace

Reply ok_reply(const wire::Json& value) { return Reply{true, reply_text(value)}; }

Reply error_reply(std::string_view message) { return Reply{false, reply_text(wire::Json(utf8::lossy(message)))}; }

}  // namespace kestrane
