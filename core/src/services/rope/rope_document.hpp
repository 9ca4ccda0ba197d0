#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "services/rope/rope_text.hpp"

namespace kestrane::rope_document {

/// A text held as a balanced tree of UTF-8 chunks, so that edits, line
/// lookups and slices cost the logarithm of its size rather than the size.
/// Positions are characters (Unicode scalar values) and 0-based lines; a line
/// ends at LF, VT, FF, CR, CR LF (one break), NEL, LS or PS, and there is one
/// line more than there are breaks. Every position given must lie within the
/// text: callers clamp first.
class Rope {
 public:
  /// An empty text (one empty line).
  Rope();
  /// `text` must be well-formed UTF-8.
  explicit Rope(std::string_view text);
  ~Rope();
  Rope(Rope&&) noexcept;
  Rope& operator=(Rope&&) noexcept;
  Rope(const Rope&) = delete;
  Rope& operator=(const Rope&) = delete;

  Bytes bytes() const;
  Chars chars() const;
  Lines lines() const;

  /// The character offset at which `line` (below lines()) starts.
  Chars line_start(Lines line) const;
  /// The characters [from, to), from <= to <= chars().
  std::string slice(Chars from, Chars to) const;
  /// The whole text.
  std::string text() const;

  /// Removes the characters [from, to), from <= to <= chars().
  void remove(Chars from, Chars to);
  /// Inserts well-formed UTF-8 at character offset `at` <= chars().
  void insert(Chars at, std::string_view text);

  /// Whether every node keeps the tree's shape and its cached counts (for
  /// tests).
  bool well_formed() const;

  /// Builds a rope from pieces of well-formed UTF-8 appended in order,
  /// without holding the whole text twice.
  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    /// Appends well-formed UTF-8.
    void append(std::string_view text);
    /// Appends the longest prefix of `bytes` made of whole, well-formed
    /// characters and returns its length (utf8::valid_prefix's), checking,
    /// copying and counting the bytes in one pass.
    std::size_t append_utf8(std::string_view bytes);
    Rope finish();

   private:
    struct Leaves;
    std::unique_ptr<Leaves> leaves_;
  };

  struct Node;

 private:
  explicit Rope(std::unique_ptr<Node> root);
  std::unique_ptr<Node> root_;
};

}  // namespace kestrane::rope_document
