#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Answers a custom-scheme request. The content type goes into the headers
/// as well, since scripts only see headers set there.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    const HeaderList& headers, std::string body);

/// Answers with a body WebKit reads from `body` as it goes, `length` bytes
/// long (also sent as Content-Length), so large replies never sit in memory.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                    const HeaderList& headers, GInputStream* body, gint64 length);

/// The reason phrase for the statuses the shell answers with.
const char* reason_phrase(int status);

/// The value of the request header `name`, or empty.
std::string request_header(WebKitURISchemeRequest* request, const char* name);

/// The whole request body; empty when there is none.
std::string request_body(WebKitURISchemeRequest* request);

}  // namespace kestrane::shell
