#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::encoding {

/// What reading a file's bytes gave: the text, the name of the encoding to
/// remember (empty for UTF-8, with or without a byte-order mark) and whether
/// any malformed input was replaced by U+FFFD.
struct Decoded {
  std::string text;
  std::string encoding;
  bool replaced = false;
};

/// Byte-order marks first, then UTF-8, then the statistical detector.
/// Logs the detector's choice. A file the detector takes for GBK is read as
/// GB18030, and remembered as gb18030 when it holds what only GB18030 writes
/// (a four-byte sequence, the euro sign as A2 E3), so that saving it writes
/// its euro signs as it had them.
Decoded decode_file_bytes(std::string_view bytes);

/// The same, taking the bytes as the text when they are UTF-8 without a
/// byte-order mark (the usual case), so a large file is not copied.
Decoded decode_owned_file_bytes(std::string&& bytes);

/// How much of a file's start decides whether it reads as text.
inline constexpr std::size_t kTextProbeBytes = 8192;

/// Whether a file whose first bytes are `start` (at most kTextProbeBytes)
/// reads as text: it begins with a byte-order mark, or it holds no NUL byte
/// (UTF-8 and every legacy encoding the reader knows never write one for
/// text, while pictures, archives and programs nearly always do).
bool reads_as_text(std::string_view start);

/// The detector's answer for bytes that are not UTF-8, always one of the
/// names it may answer; windows-1252 when it finds no evidence.
std::string detect_encoding(std::string_view bytes);

/// The canonical name of an encoding label (case-insensitive, surrounding
/// white space ignored); none for an unknown label.
std::optional<std::string> canonical_name(std::string_view label);

/// Decodes `bytes` in the named encoding (a canonical name), malformed input
/// becoming U+FFFD. Throws std::invalid_argument for an unknown name.
Decoded decode_as(std::string_view bytes, std::string_view encoding);

struct Encoded {
  std::string bytes;
  bool unmappable = false;
};

/// Encodes UTF-8 text in the encoding named by `label`; characters it cannot
/// hold become "&#<decimal>;". UTF-16 names produce UTF-8 without a mark.
/// Throws AppError::other("Unknown encoding: …") for an unknown label.
Encoded encode_as(std::string_view text, std::string_view label);

/// encode_as, logging the warning for unmappable characters.
std::string encode_for_write(std::string_view text, std::string_view label);

}  // namespace kestrane::encoding
