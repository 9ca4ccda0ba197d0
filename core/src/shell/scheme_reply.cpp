/*
 * Builds WebKit's replies to custom-scheme requests and reads those requests. Both finish_request
 * overloads end in respond, which wraps a body stream in a WebKitURISchemeResponse, sets its
 * status, reason phrase and content type, and attaches a libsoup header set before finishing the
 * request. The string overload turns its body into such a stream; the stream overload adds
 * Content-Length. request_header and request_body read what the page sent.
 */
#include "shell/scheme_reply.hpp"

#include <libsoup/soup.h>

#include "shell/gobject_ptr.hpp"

namespace kestrane::shell {

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      // A status without an entry gets an empty phrase.
      return "";
  }
}

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, const HeaderList& headers,
             GInputStream* body, gint64 length) {
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason_phrase(status));
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content_type.empty()) {
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    soup_message_headers_replace(soup_headers, "Content-Type", type.c_str());
  }
  // The Content-Type from `headers` replaces the one set from `content_type`, so the list's wins;
  // other headers are appended, so repeated names are all sent.
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      soup_message_headers_replace(soup_headers, name.c_str(), value.c_str());
    } else {
      soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    const HeaderList& headers, std::string body) {
  const gsize size = body.size();
  // The string moves to the heap and the GBytes free function deletes it when the last reference
  // goes, so the text outlives this call while WebKit reads the stream.
  auto* bytes_copy = new std::string(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      bytes_copy->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, bytes_copy);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  respond(request, status, content_type, headers, stream.get(), static_cast<gint64>(size));
}

void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    const HeaderList& headers, GInputStream* body, gint64 length) {
  // A copy, so the caller's list stays unchanged.
  HeaderList with_length = headers;
  with_length.emplace_back("Content-Length", std::to_string(length));
  respond(request, status, content_type, with_length, body, length);
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // Requests without a header set read as if the header were absent.
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value != nullptr ? value : "";
}

std::string request_body(WebKitURISchemeRequest* request) {
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  std::string body;
  if (!stream) return body;
  char buffer[65536];
  for (;;) {
    const gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    // Stops at the end of the stream (0) or on an error (-1), keeping what was read so far.
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

}  // namespace kestrane::shell
