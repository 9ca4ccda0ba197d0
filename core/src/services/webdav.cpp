#include "services/webdav.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "lib/dispatch/app_error.hpp"
#include "services/atomic_write.hpp"
#include "services/base64.hpp"
#include "services/http_client.hpp"
#include "util/percent_encode.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::webdav {
namespace {

constexpr std::string_view kDepth0Body =
    R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/></d:prop></d:propfind>)";

// The listing asks for the entity tag as well: with the time and the length
// it tells a changed server copy from an unchanged one even when two uploads
// fall in the same second.
constexpr std::string_view kDepth1Body =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop>\n"
    "    <d:getlastmodified/>\n"
    "    <d:getcontentlength/>\n"
    "    <d:getetag/>\n"
    "    <d:resourcetype/>\n"
    "  </d:prop>\n"
    "</d:propfind>";

// The bytes a path segment keeps: the unreserved ones, the sub-delimiters, ":" and "@".
bool keeps_in_segment(unsigned char c) {
  return is_url_unreserved(c) || std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string encode_segment(std::string_view segment) { return percent_encode(segment, keeps_in_segment); }

std::vector<http::Header> auth_headers(const Connection& connection) {
  return {{"Authorization", "Basic " + encode_base64(connection.username + ":" + connection.password)}};
}

http::Response exchange(const Connection& connection, http::Request request, std::string_view what) {
  request.timeout = connection.timeout;
  auto headers = auth_headers(connection);
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  request.headers = std::move(headers);
  try {
    return http::send(std::move(request));
  } catch (const http::NetworkError& error) {
    throw AppError::other("WebDAV " + std::string(what) + " failed: " + error.what());
  }
}

bool success(long status) { return status >= 200 && status <= 299; }

[[noreturn]] void fail_status(std::string_view what, const std::string& url, long status) {
  throw AppError::other("WebDAV " + std::string(what) + " " + url + " returned " + status_text(status));
}

bool is_dav(const xmlNode* node, std::string_view local) {
  return node->type == XML_ELEMENT_NODE && node->ns != nullptr && node->ns->href != nullptr &&
         std::string_view(reinterpret_cast<const char*>(node->ns->href)) == "DAV:" &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == local;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string text_of(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text = trimmed(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

/// The first non-empty text of a DAV: element of that name below `node`.
std::optional<std::string> first_text(const xmlNode* node, std::string_view local) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (is_dav(child, local)) {
      std::string text = text_of(child);
      if (!text.empty()) return text;
      continue;
    }
    if (auto found = first_text(child, local)) return found;
  }
  return std::nullopt;
}

bool has_collection(const xmlNode* node) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (is_dav(child, "collection") || has_collection(child)) return true;
  }
  return false;
}

void collect_responses(const xmlNode* node, std::vector<RemoteEntry>& out) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (is_dav(node, "response")) {
      RemoteEntry entry;
      // The href is a direct child; a nested one would belong to another element.
      for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (is_dav(child, "href")) {
          entry.href = text_of(child);
          if (!entry.href.empty()) break;
        }
      }
      entry.last_modified = first_text(node, "getlastmodified");
      entry.etag = first_text(node, "getetag");
      if (auto length = first_text(node, "getcontentlength")) {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (error == std::errc{} && end == length->data() + length->size()) entry.content_length = value;
      }
      entry.is_collection = has_collection(node);
      out.push_back(std::move(entry));
      continue;
    }
    collect_responses(node->children, out);
  }
}

bool parse_unsigned(std::string_view text, std::uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

bool is_leap(std::uint64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string join_remote_url(std::string_view base_url, std::string_view remote_path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  while (!remote_path.empty() && remote_path.front() == '/') remote_path.remove_prefix(1);
  std::string url(base_url);
  url += '/';
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = remote_path.find('/', start);
    url += encode_segment(remote_path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    url += '/';
    start = slash + 1;
  }
  return url;
}

std::string status_text(long status) {
  static constexpr std::array<std::pair<long, std::string_view>, 40> phrases{{
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"},
      {207, "Multi-Status"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {423, "Locked"}, {424, "Failed Dependency"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {100, "Continue"}, {203, "Non-Authoritative Information"}, {205, "Reset Content"},
  }};
  std::string text = std::to_string(status);
  for (const auto& [code, phrase] : phrases) {
    if (code == status) return text + " " + std::string(phrase);
  }
  return text + " <unknown status code>";
}

std::vector<RemoteEntry> list(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {{"Depth", "1"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kDepth1Body);
  const http::Response response = exchange(connection, std::move(request), "PROPFIND");
  if (!success(response.status)) fail_status("PROPFIND", url, response.status);
  return parse_multistatus(response.body);
}

void mkcol(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "MKCOL";
  request.url = url;
  const http::Response response = exchange(connection, std::move(request), "MKCOL");
  if (!success(response.status) && response.status != 405) fail_status("MKCOL", url, response.status);
}

void put(const Connection& connection, std::string_view remote_path, const std::filesystem::path& local) {
  std::string bytes;
  if (auto failure = read_whole_file(local.string(), bytes)) throw AppError::io_text(failure->text);
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "PUT";
  request.url = url;
  request.body = std::move(bytes);
  const http::Response response = exchange(connection, std::move(request), "PUT");
  if (!success(response.status)) fail_status("PUT", url, response.status);
}

std::string fetch(const Connection& connection, std::string_view remote_path) {
  const std::string url = join_remote_url(connection.base_url, remote_path);
  http::Request request;
  request.method = "GET";
  request.url = url;
  http::Response response = exchange(connection, std::move(request), "GET");
  if (!success(response.status)) fail_status("GET", url, response.status);
  return std::move(response.body);
}

bool get(const Connection& connection, std::string_view remote_path, const std::filesystem::path& local,
         const std::function<bool()>& before_replace) {
  const std::string body = fetch(connection, remote_path);
  std::error_code error;
  if (local.has_parent_path()) {
    std::filesystem::create_directories(local.parent_path(), error);
    if (error) throw AppError::io(error);
  }
  if (before_replace && !before_replace()) return false;
  atomic_write_io(local, body);
  return true;
}

bool test_connection(const Connection& connection) {
  std::string url(connection.base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  http::Request request;
  request.method = "PROPFIND";
  request.url = url;
  request.headers = {{"Depth", "0"}, {"Content-Type", "application/xml"}};
  request.body = std::string(kDepth0Body);
  request.timeout = connection.timeout;
  auto headers = auth_headers(connection);
  headers.insert(headers.end(), request.headers.begin(), request.headers.end());
  request.headers = std::move(headers);
  try {
    return success(http::send(std::move(request)).status);
  } catch (const http::NetworkError& failure) {
    throw AppError::other(std::string("WebDAV connection test failed: ") + failure.what());
  }
}

std::vector<RemoteEntry> parse_multistatus(std::string_view reply) {
  std::vector<RemoteEntry> entries;
  if (reply.empty()) return entries;
  // No entity substitution and no DTD loading: only the predefined and
  // character entities are decoded, nothing outside the reply is read.
  constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDoc* document = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), "reply.xml", nullptr, options);
  if (document == nullptr) return entries;
  collect_responses(xmlDocGetRootElement(document), entries);
  xmlFreeDoc(document);
  return entries;
}

std::string percent_decode_path(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex(text[i + 1]);
      const int low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  if (!utf8::is_valid(out)) return std::string(text);
  return out;
}

std::uint64_t parse_http_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i > start) pieces.push_back(text.substr(start, i - start));
  }
  if (pieces.size() < 5) return 0;
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::uint64_t month = 0;
  for (std::size_t m = 0; m < months.size(); ++m) {
    if (pieces[2] == months[m]) month = m + 1;
  }
  if (month == 0) return 0;
  std::uint64_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!parse_unsigned(pieces[1], day) || !parse_unsigned(pieces[3], year)) return 0;
  std::vector<std::string_view> clock;
  std::string_view rest = pieces[4];
  while (true) {
    const auto colon = rest.find(':');
    clock.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (clock.size() < 3) return 0;
  if (!parse_unsigned(clock[0], hour) || !parse_unsigned(clock[1], minute) || !parse_unsigned(clock[2], second)) {
    return 0;
  }
  std::uint64_t days = 0;
  if (year > 1970) {
    auto leaps_through = [](std::uint64_t y) { return y / 4 - y / 100 + y / 400; };
    days = 365 * (year - 1970) + leaps_through(year - 1) - leaps_through(1969);
  }
  static constexpr std::array<std::uint64_t, 11> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
  for (std::uint64_t m = 1; m < month; ++m) days += (m == 2 && is_leap(year)) ? 29 : lengths[m - 1];
  return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace kestrane::webdav
