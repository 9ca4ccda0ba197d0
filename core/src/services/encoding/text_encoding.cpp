/*
 * Converts file bytes to UTF-8 text and back for a fixed set of encodings, using ICU converters
 * and the uchardet detector. Reading first checks byte-order marks, then UTF-8 validity. If
 * neither settles it, `detect_encoding` runs, `chinese_flavour` refines a GBK answer, and
 * `decode_as` decodes, with an ICU callback that notes replacements. Writing goes through
 * `encode_as`, which resolves a label with `canonical_name` and turns unmappable characters into
 * numeric references. Every alias and every name the detector's mapping gives must be a name in
 * `codecs`, because `encode_as` dereferences the lookup of such a name unchecked.
 */
#include "services/encoding/text_encoding.hpp"

#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/log/logging.hpp"
#include "util/utf8.hpp"

namespace kestrane::encoding {
namespace {

constexpr std::string_view log_target = "kestrane_lib::commands::file";

// Canonical names and the converter each one is decoded and encoded with.
// The converters were chosen to come closest to the web's tables: windows-949
// rather than strict EUC-KR (which cannot read the extended Hangul most Korean
// files hold). GBK and gb18030 both go through the GB18030 converter, the
// superset that also holds the four-byte sequences ("•", "™", rare name
// characters, emoji) a Chinese file may carry; both read a lone 0x80 as the
// euro sign, as Windows writes it. They differ only in how the euro sign is
// written: GBK as that single byte, gb18030 as A2 E3.
struct Codec {
  std::string_view name;
  const char* converter;
  // Read by `to_unicode_replacing` through `DecodeContext`; `writes_euro_as_80` is read by the
  // loop in `encode_as`.
  bool lone_80_is_euro = false;
  bool writes_euro_as_80 = false;
};
// `codec_named` compares names exactly and `canonical_name` compares them case-insensitively, so
// no two names here may differ only in case.
constexpr std::array codecs{
    Codec{"UTF-8", "UTF-8"},
    Codec{"UTF-16LE", "UTF-16LE"},
    Codec{"UTF-16BE", "UTF-16BE"},
    Codec{"ISO-2022-JP", "ISO-2022-JP"},
    Codec{"Shift_JIS", "ibm-943_P15A-2003"},
    Codec{"EUC-JP", "EUC-JP"},
    Codec{"EUC-KR", "windows-949"},
    Codec{"Big5", "windows-950"},
    Codec{"GBK", "gb18030", true, true},
    Codec{"gb18030", "gb18030", true, false},
    Codec{"windows-874", "windows-874"},
    Codec{"windows-1250", "windows-1250"},
    Codec{"windows-1251", "windows-1251"},
    Codec{"windows-1252", "windows-1252"},
    Codec{"windows-1253", "windows-1253"},
    Codec{"windows-1254", "windows-1254"},
    Codec{"windows-1255", "windows-1255"},
    Codec{"windows-1256", "windows-1256"},
    Codec{"windows-1257", "windows-1257"},
    Codec{"windows-1258", "windows-1258"},
    Codec{"ISO-8859-2", "ISO-8859-2"},
    Codec{"ISO-8859-4", "ISO-8859-4"},
    Codec{"ISO-8859-5", "ISO-8859-5"},
    Codec{"ISO-8859-6", "ISO-8859-6"},
    Codec{"ISO-8859-7", "ISO-8859-7"},
    Codec{"ISO-8859-8", "ISO-8859-8"},
    Codec{"ISO-8859-13", "ISO-8859-13"},
    Codec{"KOI8-U", "KOI8-U"},
    Codec{"IBM866", "ibm-866"},
};

// Labels other than the canonical names, lower case, for the encodings the
// detector can answer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 58> aliases{{
    {"unicode-1-1-utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"utf-16", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"x-gbk", "GBK"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"tis-620", "windows-874"},
    {"cp1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"latin5", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"latin2", "ISO-8859-2"},
    {"latin4", "ISO-8859-4"},
    {"cyrillic", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"greek", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"koi8-ru", "KOI8-U"},
    {"cp866", "IBM866"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // Each char is passed to `tolower` as unsigned char, since a negative value other than EOF is
  // undefined there.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Exact and case-sensitive; callers pass canonical names.
const Codec* codec_named(std::string_view name) {
  for (const Codec& codec : codecs)
    if (codec.name == name) return &codec;
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const Codec& codec) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(codec.converter, &status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot open converter ") + codec.converter);
  return converter;
}

struct DecodeContext {
  bool lone_80_is_euro = false;
  bool replaced = false;
};

// Substitutes U+FFFD for malformed input and notes it, except a lone 0x80
// where the encoding reads it as the euro sign.
void to_unicode_replacing(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                          UConverterCallbackReason reason, UErrorCode* status) {
  // ICU also calls this on reset, close and clone; only unassigned, illegal and irregular input
  // gets a replacement.
  if (reason > UCNV_IRREGULAR) return;
  auto& decoding = *static_cast<DecodeContext*>(const_cast<void*>(context));
  UChar replacement = 0xFFFD;
  // A single 0x80 byte, where the codec reads it so, becomes U+20AC and does not count as a
  // replacement.
  if (decoding.lone_80_is_euro && length == 1 && units[0] == '\x80') {
    replacement = 0x20AC;
  } else {
    decoding.replaced = true;
  }
  *status = U_ZERO_ERROR;
  // The unit goes into the output at the place of the bad input.
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Writes "&#<decimal>;" for a character the encoding cannot hold.
void from_unicode_escaping(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                           UChar32 code_point, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  // `code_point` is the whole character, so a surrogate pair gives one escape: U+1F600 becomes
  // "&#128512;".
  const std::string escape = "&#" + std::to_string(code_point) + ";";
  // The escape is ASCII, so each byte widens to one UTF-16 unit.
  std::u16string units(escape.begin(), escape.end());
  *status = U_ZERO_ERROR;
  const UChar* begin = reinterpret_cast<const UChar*>(units.data());
  ucnv_cbFromUWriteUChars(args, &begin, begin + units.size(), 0, status);
}

std::u16string to_utf16(std::string_view utf8_text) {
  // UTF-8 never needs more UTF-16 units than it has bytes (4 bytes give 2 units); the extra unit
  // is for the terminator.
  std::u16string out(utf8_text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                       utf8_text.data(), static_cast<int32_t>(utf8_text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("text is too long to convert");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string to_utf8(std::u16string_view units) {
  // A UTF-16 unit gives at most 3 UTF-8 bytes (a pair gives 4 from 2, and a lone surrogate gives
  // U+FFFD in 3).
  std::string out(units.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) throw std::runtime_error("text is too long to convert");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

struct DetectorCloser {
  void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The detector's names onto the answer set; anything else is no evidence.
std::string_view answer_for(std::string_view detected) {
  // The detector's gb18030 and HZ answers collapse onto GBK; `decode_file_bytes` then lets
  // `chinese_flavour` choose between GBK and gb18030.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> mapped{{
      {"gb18030", "GBK"},
      {"hz-gb-2312", "GBK"},
      {"uhc", "EUC-KR"},
      {"euc-kr", "EUC-KR"},
      {"iso-8859-1", "windows-1252"},
      {"iso-8859-15", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"iso-8859-11", "windows-874"},
      {"koi8-r", "KOI8-U"},
      {"big5", "Big5"},
      {"shift_jis", "Shift_JIS"},
      {"ibm866", "IBM866"},
      {"iso-2022-jp", "ISO-2022-JP"},
  }};
  const std::string key = lower(detected);
  for (const auto& [from, to] : mapped)
    if (key == from) return to;
  // Otherwise a case-insensitive codec name is accepted, except the UTF-16 names and gb18030,
  // which detection never answers directly.
  for (const Codec& codec : codecs)
    if (codec.name != "UTF-16LE" && codec.name != "UTF-16BE" && codec.name != "gb18030" && lower(codec.name) == key)
      return codec.name;
  // An unknown, empty or missing answer.
  return "windows-1252";
}

// Which of the two GB18030 flavours a file detected as GBK is written in.
// Both read alike; they differ in how the euro sign is written back. A lone
// 0x80 is the euro sign as only Windows' GBK writes it: GBK. A four-byte
// sequence or the euro sign as A2 E3 is what only GB18030 writes: gb18030.
// Neither: GBK.
std::string chinese_flavour(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool gb18030_only = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = at(i);
    // A lead byte of 0x80 settles on GBK at once, even after four-byte sequences.
    if (lead == 0x80) return "GBK";
    // ASCII, 0xFF and a final byte stand alone.
    if (lead < 0x80 || lead == 0xFF || i + 1 == bytes.size()) {
      ++i;
      continue;
    }
    const unsigned char second = at(i + 1);
    // A digit as the second byte opens the four-byte form: lead, digit, 0x81–0xFE, digit, as in 81
    // 30 81 30. An incomplete one moves on a single byte.
    if (second >= 0x30 && second <= 0x39) {
      if (i + 3 < bytes.size() && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && at(i + 3) >= 0x30 && at(i + 3) <= 0x39) {
        gb18030_only = true;
        i += 4;
      } else {
        ++i;
      }
      continue;
    }
    if (lead == 0xA2 && second == 0xE3) gb18030_only = true;
    // A valid trail byte (0x40–0xFE, not 0x7F) consumes the pair; any other byte advances one, so
    // the scan regains step.
    i += (second >= 0x40 && second != 0x7F && second != 0xFF) ? 2 : 1;
  }
  return gb18030_only ? "gb18030" : "GBK";
}

}  // namespace

std::optional<std::string> canonical_name(std::string_view label) {
  const auto first = label.find_first_not_of(" \t\n\f\r");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = label.find_last_not_of(" \t\n\f\r");
  const std::string key = lower(label.substr(first, last - first + 1));
  // Canonical names are matched first, so "utf-8" gives "UTF-8"; aliases are stored in lower case
  // and match exactly.
  for (const Codec& codec : codecs)
    if (lower(codec.name) == key) return std::string(codec.name);
  for (const auto& [alias, name] : aliases)
    if (alias == key) return std::string(name);
  return std::nullopt;
}

std::string detect_encoding(std::string_view bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorCloser> detector(uchardet_new());
  // A detector that cannot be created or cannot take the data gets the same answer as no evidence.
  if (!detector) return "windows-1252";
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "windows-1252";
  uchardet_data_end(detector.get());
  const char* answer = uchardet_get_charset(detector.get());
  // A null answer becomes an empty one, which maps to windows-1252.
  return std::string(answer_for(answer ? answer : ""));
}

Decoded decode_as(std::string_view bytes, std::string_view encoding) {
  const Codec* codec = codec_named(encoding);
  if (!codec) throw std::invalid_argument("unknown encoding " + std::string(encoding));
  Decoded decoded;
  // UTF-8 bypasses ICU; `encoding` is left empty, as `Decoded` requires for UTF-8.
  if (codec->name == "UTF-8") {
    decoded.replaced = !utf8::is_valid(bytes);
    decoded.text = decoded.replaced ? utf8::lossy(bytes) : std::string(bytes);
    return decoded;
  }
  Converter converter = open_converter(*codec);
  DecodeContext context{codec->lone_80_is_euro};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), to_unicode_replacing, &context, nullptr, nullptr, &status);
  // This leaves room for two UTF-16 units per input byte plus slack. Overflowing it returns a
  // failure status, which throws below.
  std::u16string units(bytes.size() * 2 + 16, u'\0');
  UChar* target = reinterpret_cast<UChar*>(units.data());
  const char* source = bytes.data();
  status = U_ZERO_ERROR;
  // Flushing at the end reports an incomplete trailing sequence to the callback instead of holding
  // it back.
  ucnv_toUnicode(converter.get(), &target, target + units.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                 &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("decoding failed: ") + u_errorName(status));
  // `target` now points past the last unit written.
  units.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data())));
  decoded.text = to_utf8(units);
  decoded.encoding = codec->name;
  decoded.replaced = context.replaced;
  return decoded;
}

bool reads_as_text(std::string_view start) {
  // The marks decode_file_bytes honours: UTF-16 text holds NUL bytes of its own.
  if (start.substr(0, 3) == "\xEF\xBB\xBF" || start.substr(0, 2) == "\xFE\xFF" || start.substr(0, 2) == "\xFF\xFE")
    return true;
  // Only the first `kTextProbeBytes` are examined; an empty start reads as text.
  return start.substr(0, kTextProbeBytes).find('\0') == std::string_view::npos;
}

Decoded decode_file_bytes(std::string_view bytes) {
  // The UTF-8 mark is dropped from the text, and no encoding is reported.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    Decoded decoded = decode_as(bytes.substr(3), "UTF-8");
    return Decoded{std::move(decoded.text), "", decoded.replaced};
  }
  // FE FF is big-endian and FF FE little-endian. These UTF-16 names are reported, but `encode_as`
  // writes UTF-8 for them.
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFE\xFF" || bytes.substr(0, 2) == "\xFF\xFE"))
    return decode_as(bytes.substr(2), bytes[0] == '\xFE' ? "UTF-16BE" : "UTF-16LE");
  // Valid UTF-8, including empty and pure ASCII input, skips detection.
  if (utf8::is_valid(bytes)) return Decoded{std::string(bytes), "", false};

  std::string encoding = detect_encoding(bytes);
  if (encoding == "GBK") encoding = chinese_flavour(bytes);
  Decoded decoded = decode_as(bytes, encoding);
  if (decoded.replaced)
    log::warn(log_target, "Encoding detection chose " + encoding + " but decoding had replacement characters");
  // The detector may answer UTF-8 for invalid bytes; the text is then decoded lossily, and no
  // encoding is reported.
  if (encoding == "UTF-8") {
    decoded.encoding.clear();
  } else {
    log::info(log_target, "Detected non-UTF-8 encoding: " + encoding);
  }
  return decoded;
}

Decoded decode_owned_file_bytes(std::string&& bytes) {
  const std::string_view view = bytes;
  const bool marked = view.starts_with("\xEF\xBB\xBF") || view.starts_with("\xFE\xFF") || view.starts_with("\xFF\xFE");
  // This fast path applies only to unmarked valid UTF-8, so a file with a mark still goes through
  // `decode_file_bytes`.
  if (!marked && utf8::is_valid(view)) return Decoded{std::move(bytes), "", false};
  // `bytes` has not been moved from on this path, so the view is still valid.
  return decode_file_bytes(view);
}

Encoded encode_as(std::string_view text, std::string_view label) {
  const std::optional<std::string> name = canonical_name(label);
  if (!name) throw AppError::other("Unknown encoding: " + std::string(label));
  // Text for UTF-8 and both UTF-16 names comes back unchanged, never unmappable.
  if (*name == "UTF-8" || *name == "UTF-16LE" || *name == "UTF-16BE") return Encoded{std::string(text), false};

  // `canonical_name` answers only names in `codecs`, so this pointer is not null.
  const Codec& codec = *codec_named(*name);
  Converter converter = open_converter(codec);
  Encoded encoded;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), from_unicode_escaping, &encoded.unmappable, nullptr, nullptr, &status);
  const std::u16string units = to_utf16(text);
  // Every unit may become an escape of at most 10 bytes ("&#1114111;").
  encoded.bytes.resize(units.size() * 10 + 16);
  char* target = encoded.bytes.data();
  char* const end = encoded.bytes.data() + encoded.bytes.size();
  std::u16string_view rest = units;
  while (!rest.empty()) {
    // The euro sign goes out as one byte where the encoding writes it so; the
    // text around it through the converter.
    const std::size_t euro = codec.writes_euro_as_80 ? rest.find(u'\u20AC') : std::u16string_view::npos;
    // With no euro sign, `substr(0, npos)` takes the whole rest.
    const std::u16string_view run = rest.substr(0, euro);
    const UChar* source = reinterpret_cast<const UChar*>(run.data());
    status = U_ZERO_ERROR;
    // Each run is flushed. Only GBK splits the text, at the euro sign, a whole BMP character.
    ucnv_fromUnicode(converter.get(), &target, end, &source, source + run.size(), nullptr, true, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("encoding failed: ") + u_errorName(status));
    if (euro == std::u16string_view::npos) break;
    *target++ = '\x80';
    rest.remove_prefix(euro + 1);
  }
  // Shrinks the buffer to the bytes written.
  encoded.bytes.resize(static_cast<std::size_t>(target - encoded.bytes.data()));
  return encoded;
}

std::string encode_for_write(std::string_view text, std::string_view label) {
  Encoded encoded = encode_as(text, label);
  // The label is logged as the caller gave it, not its canonical name.
  if (encoded.unmappable) log::warn(log_target, "Re-encoding to " + std::string(label) + " had unmappable characters");
  return std::move(encoded.bytes);
}

}  // namespace kestrane::encoding
