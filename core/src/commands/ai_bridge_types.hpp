/*
 * Defines the page's request for a streamed AI call and its wire shape, whose field documentation
 * goes into the exported schema.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/wire/wire.hpp"

namespace kestrane::commands {

// start_ai_stream moves these fields into the POST request; headers are ordered name-value pairs,
// copied in order, so a repeated name is sent repeatedly.
struct AiFetchRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // False by default: the response body is buffered and emitted as one chunk.
  bool sse = false;
};

// Unlike StartupPhaseLine's shape, this record sets no rename, so its field names stay as written
// here.
constexpr auto wire_shape(wire::type<AiFetchRequest>) {
  return wire::record<AiFetchRequest>(
      "AiFetchRequest", "kestrane_lib::commands::ai_bridge",
      wire::field("url", &AiFetchRequest::url)
          .doc("Full URL. Must be https; http only for localhost (self-hosted servers,\n"
               "ollama during development)."),
      wire::field("headers", &AiFetchRequest::headers),
      wire::field("body", &AiFetchRequest::body)
          .doc("Raw JSON body. The caller (plugin) owns the shape — we just POST it."),
      wire::field("sse", &AiFetchRequest::sse)
          .doc("When true, parse the response as SSE (split on `\\n\\n`, strip `data: `,\n"
               "skip `[DONE]`). When false, buffer the full body and emit one chunk."));
}

}  // namespace kestrane::commands
