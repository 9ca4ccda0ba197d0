#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane::rope_document {

/// What a rope caches for a stretch of UTF-8 text. A break is LF, VT, FF, CR,
/// NEL, LS or PS, with CR LF counted once; the two flags let two stretches be
/// joined without rescanning when a CR ends one and an LF starts the next.
struct TextMetrics {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t breaks = 0;
  bool starts_with_lf = false;
  bool ends_with_cr = false;
};

/// The metrics of `text` followed by `next`.
TextMetrics operator+(const TextMetrics& text, const TextMetrics& next);

/// Measures well-formed UTF-8.
TextMetrics measure(std::string_view text);

/// The byte offset of character `index` in well-formed UTF-8 (the size when
/// `index` is the character count).
std::size_t byte_of_char(std::string_view text, std::size_t index);

/// Whether the character starting at `text[at]` is a line break, given
/// whether the character before it was a CR (an LF after a CR is not).
bool starts_break(std::string_view text, std::size_t at, bool after_cr);

}  // namespace kestrane::rope_document
