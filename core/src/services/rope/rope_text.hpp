#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane::rope_document {

/// A count or an offset in one of the units a text is measured in: bytes of
/// its UTF-8, characters (Unicode scalar values), or lines. Each unit is its
/// own type, so that one is never passed, compared or added where another
/// belongs; `value` is the plain number (what the page sends and receives).
template <class Unit>
struct Measure {
  std::size_t value = 0;

  constexpr Measure() = default;
  constexpr explicit Measure(std::size_t n) : value(n) {}

  friend constexpr auto operator<=>(const Measure&, const Measure&) = default;
  friend constexpr Measure operator+(Measure a, Measure b) { return Measure(a.value + b.value); }
  friend constexpr Measure operator-(Measure a, Measure b) { return Measure(a.value - b.value); }
  constexpr Measure& operator+=(Measure b) {
    value += b.value;
    return *this;
  }
  constexpr Measure& operator-=(Measure b) {
    value -= b.value;
    return *this;
  }
  constexpr Measure& operator++() {
    ++value;
    return *this;
  }
};

using Bytes = Measure<struct ByteUnit>;
using Chars = Measure<struct CharUnit>;
using Lines = Measure<struct LineUnit>;

/// What a rope caches for a stretch of UTF-8 text. A break is LF, VT, FF, CR,
/// NEL, LS or PS, with CR LF counted once; the two flags let two stretches be
/// joined without rescanning when a CR ends one and an LF starts the next.
struct TextMetrics {
  Bytes bytes;
  Chars chars;
  Lines breaks;
  bool starts_with_lf = false;
  bool ends_with_cr = false;
};

/// The metrics of `text` followed by `next`.
TextMetrics operator+(const TextMetrics& text, const TextMetrics& next);

/// Measures well-formed UTF-8.
TextMetrics measure(std::string_view text);

/// The widest vector instructions copy_if_utf8 may use (the processor's
/// widest by default; the narrower ones for tests).
enum class VectorWidth { none, avx2, widest };

/// When `text` is whole, well-formed UTF-8 (ending with a whole character):
/// copies it to `out` and gives its measure, in one pass over the bytes.
/// Otherwise false, with `out` and `metrics` holding nothing of use. The copy
/// may bypass the cache: copies_done() orders it before what the thread
/// stores next, before another thread may read it.
bool copy_if_utf8(std::string_view text, char* out, TextMetrics& metrics, VectorWidth width = VectorWidth::widest);
void copies_done();

/// The byte offset of character `index` in well-formed UTF-8 (the size when
/// `index` is the character count).
Bytes byte_of_char(std::string_view text, Chars index);

/// Whether the character starting at `text[at]` is a line break, given
/// whether the character before it was a CR (an LF after a CR is not).
bool starts_break(std::string_view text, std::size_t at, bool after_cr);

}  // namespace kestrane::rope_document
