#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/wire/wire.hpp"

namespace kestrane::rope_document {

inline constexpr std::string_view types_module = "kestrane_lib::services::rope_document";

/// What the page learns when it opens a large file as a rope document.
struct RopeDocumentMeta {
  std::string file_id;
  std::size_t total_lines = 0;
  std::size_t total_bytes = 0;
};

constexpr auto wire_shape(wire::type<RopeDocumentMeta>) {
  return wire::record<RopeDocumentMeta>("RopeDocumentMeta", types_module,
                                        wire::field("file_id", &RopeDocumentMeta::file_id),
                                        wire::field("total_lines", &RopeDocumentMeta::total_lines),
                                        wire::field("total_bytes", &RopeDocumentMeta::total_bytes));
}

/// A range of lines of a rope document, after clamping to the document.
struct ViewportContent {
  std::string text;
  std::size_t start_line = 0;
  std::size_t end_line = 0;  // exclusive
  std::size_t total_lines = 0;
};

constexpr auto wire_shape(wire::type<ViewportContent>) {
  return wire::record<ViewportContent>("ViewportContent", types_module, wire::field("text", &ViewportContent::text),
                                       wire::field("start_line", &ViewportContent::start_line),
                                       wire::field("end_line", &ViewportContent::end_line),
                                       wire::field("total_lines", &ViewportContent::total_lines));
}

}  // namespace kestrane::rope_document
