/*
 * Provides the response handling that every publishing request shares. exchange sends through the
 * HTTP client (a failure becomes Network), check_publish_response turns a status outside 200..299
 * into AuthRejected, QuotaExceeded or PlatformReturned, and read_json parses the body. Error text
 * is decoded from the reply's charset into UTF-8 and cut to 800 characters. The remaining helpers
 * read strings and unsigned integers out of replies without throwing, and validate media types
 * before they are sent.
 */
#include "services/publishing/publish_request.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

#include "util/utf8.hpp"

namespace kestrane::publish {
namespace {

// This caps how much of a failing reply's body goes into an error message.
constexpr std::size_t kMaxErrorChars = 800;

// Lowers ASCII only, so bytes of multi-byte UTF-8 characters pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

/// The charset parameter of a Content-Type value, lower case, unquoted.
std::optional<std::string> charset_of(std::string_view content_type) {
  // Each parameter runs from one ';' to the next. For "text/html; Charset=\"ISO-8859-1\"", the
  // parameter is trimmed and lowered to charset="iso-8859-1", and the value becomes iso-8859-1.
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    const std::size_t next = rest.find(';');
    std::string parameter = trim_blanks(rest.substr(0, next));
    std::transform(parameter.begin(), parameter.end(), parameter.begin(), lower);
    if (parameter.starts_with("charset=")) {
      std::string value = parameter.substr(8);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    // next is relative to rest, so at + 1 + next moves to the following ';' in the whole value.
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return std::nullopt;
}

struct ConverterDeleter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

/// The body as UTF-8: decoded in the named charset when the decoder knows
/// it, else read as UTF-8; invalid sequences become U+FFFD.
std::string decode_body(const http::Response& response) {
  const auto charset = charset_of(response.header("Content-Type").value_or(""));
  // With no charset, or a UTF-8 one, the body is read as UTF-8 with invalid sequences replaced.
  if (!charset || *charset == "utf-8" || *charset == "utf8") return utf8::lossy(response.body);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterDeleter> from(ucnv_open(charset->c_str(), &status));
  // A charset name the converter does not know falls back to reading the body as UTF-8.
  if (U_FAILURE(status) || !from) return utf8::lossy(response.body);
  // Any failing status from the conversion, including a buffer that turns out too small, also
  // falls back to the UTF-8 reading.
  std::u16string units(response.body.size() * 2 + 16, u'\0');
  status = U_ZERO_ERROR;
  const int32_t count = ucnv_toUChars(from.get(), units.data(), static_cast<int32_t>(units.size()),
                                      response.body.data(), static_cast<int32_t>(response.body.size()), &status);
  if (U_FAILURE(status)) return utf8::lossy(response.body);
  units.resize(static_cast<std::size_t>(count));
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A surrogate without its partner becomes U+FFFD, because it cannot be written as UTF-8.
      code = 0xFFFD;
    }
    utf8::append(out, code);
  }
  return out;
}

// Tests for an RFC 7230 token: digits, letters and the listed symbols, and never empty.
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
  });
}

/// An HTML page where an API reply was expected: a login page that a site
/// or its proxy puts in front of the API, or the address of a web page.
bool is_web_page(const http::Response& response) {
  std::string type = response.header("Content-Type").value_or("");
  std::transform(type.begin(), type.end(), type.begin(), lower);
  if (type.starts_with("text/html") || type.starts_with("application/xhtml")) return true;
  const std::size_t first = response.body.find_first_not_of(" \t\r\n");
  // A reply that sends no HTML type still counts when its first non-blank byte is '<'.
  return first != std::string::npos && response.body[first] == '<';
}

}  // namespace

void check_publish_response(const http::Response& response) {
  if (response.status >= 200 && response.status <= 299) return;
  const std::string text = http::text_excerpt(decode_body(response), response.body_cut, kMaxErrorChars);
  const std::string status = std::to_string(response.status);
  // An empty body leaves just "HTTP 503"; otherwise the text follows a colon.
  const std::string message = text.empty() ? "HTTP " + status : "HTTP " + status + ": " + text;
  if (response.status == 401 || response.status == 403) throw PublishError::auth_rejected(message);
  if (response.status == 429) throw PublishError::quota_exceeded(message);
  // Unlike the two branches above, this one receives the status and the bare text separately, not
  // the combined message.
  throw PublishError::platform_returned(static_cast<std::uint16_t>(response.status), text);
}

nlohmann::json read_json(const http::Response& response) {
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& error) {
    // An HTML page gets a hint about its cause instead of the parser's position message.
    if (is_web_page(response)) {
      throw PublishError::unexpected_response(
          "json: the site answered with a web page instead of its API (a login page, or a wrong site address?)");
    }
    throw PublishError::unexpected_response(std::string("json: ") + error.what());
  }
}

http::Response send_request(http::Request request) {
  try {
    return http::send(std::move(request));
  } catch (const http::NetworkError& error) {
    throw PublishError::network(error.what());
  }
}

nlohmann::json exchange(http::Request request) {
  const http::Response response = send_request(std::move(request));
  check_publish_response(response);
  return read_json(response);
}

std::string web_address_only(std::string url, std::string_view platform, std::string_view what) {
  if (http::is_web_address(url)) return url;
  throw PublishError::unexpected_response(std::string(platform) + " gave " + std::string(what) +
                                          " that is not http or https: " + http::text_excerpt(url, false, 200));
}

// A malformed pointer, a missing path or a non-string value all give nullopt instead of throwing.
std::optional<std::string> string_at(const nlohmann::json& value, std::string_view pointer) {
  try {
    const nlohmann::json::json_pointer at{std::string(pointer)};
    if (!value.contains(at)) return std::nullopt;
    const auto& found = value.at(at);
    if (!found.is_string()) return std::nullopt;
    return found.get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(std::string(key));
  if (found == value.end()) return std::nullopt;
  // A negative integer, a float or any non-number gives nullopt. A value held as a signed integer
  // counts when it is zero or above.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> mime_problem(std::string_view mime) {
  const std::size_t semicolon = mime.find(';');
  // Only the part before the first ';' is checked as type/subtype, with surrounding blanks and
  // tabs trimmed.
  const std::string essence = trim_blanks(mime.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (essence.empty()) return "empty media type";
  if (slash == std::string::npos) return "no \"/\" in " + essence;
  if (!is_token(std::string_view(essence).substr(0, slash)) || !is_token(std::string_view(essence).substr(slash + 1))) {
    return "invalid type or subtype in " + essence;
  }
  if (semicolon == std::string_view::npos) return std::nullopt;
  std::string_view rest = mime.substr(semicolon + 1);
  // Empty parameters such as "image/png; ;" are skipped. Each other parameter needs a token name
  // and a non-empty value: "image/png; q" and "image/png; a=" are both refused. The value itself
  // is not checked further.
  while (!rest.empty()) {
    const std::size_t next = rest.find(';');
    const std::string parameter = trim_blanks(rest.substr(0, next));
    const std::size_t equals = parameter.find('=');
    if (!parameter.empty() &&
        (equals == std::string::npos || !is_token(parameter.substr(0, equals)) || equals + 1 == parameter.size())) {
      return "invalid parameter " + parameter;
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return std::nullopt;
}

}  // namespace kestrane::publish
