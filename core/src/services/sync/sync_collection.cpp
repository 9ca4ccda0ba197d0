#include "services/sync/sync_collection.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/http/http_client.hpp"
#include "util/project_own_files.hpp"

namespace kestrane::sync {
namespace {

// A server whose collections nest deeper than this is not followed further.
constexpr int kSyncCollectionMaxDepth = 64;

/// The path of an absolute URL ("/dav/kestrane/x"), without query or
/// fragment, as the program's URL parser reads it; nothing when the parser
/// refuses the URL.
std::optional<std::string> sync_collection_url_path(const std::string& url) {
  http::ParsedUrl parsed = http::split_url(url);
  if (!parsed.parts) return std::nullopt;
  return std::move(parsed.parts->path);
}

std::string sync_collection_trimmed(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

/// Whether the path of `href` (after the authority of an absolute URL, up to
/// its query or fragment) has a "." or ".." segment, as written or
/// percent-encoded. The URL parser resolves such segments, which would make
/// "../x" in a sub-collection's listing a file of the collection itself.
bool sync_collection_dotted(std::string_view href) {
  if (const auto scheme = href.find("://"); scheme != std::string_view::npos) {
    const auto path = href.find('/', scheme + 3);
    href = path == std::string_view::npos ? std::string_view() : href.substr(path);
  }
  href = href.substr(0, href.find_first_of("?#"));
  for (std::size_t start = 0; start <= href.size();) {
    const std::size_t end = std::min(href.find('/', start), href.size());
    const std::string segment = webdav::percent_decode_path(href.substr(start, end - start));
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

RemoteFile remote_file(std::string etag, std::uint64_t seconds, std::optional<std::uint64_t> length) {
  RemoteFile file;
  file.seconds = seconds;
  // A server may mark the tag of a file written a moment ago as weak ("W/")
  // and the same tag strong a second later: the file is the same.
  if (etag.rfind("W/", 0) == 0) {
    etag.erase(0, 2);
    file.weak = true;
  }
  file.etag = std::move(etag);
  file.length = length;
  file.version = file.etag + "|" + std::to_string(seconds) + "|" + (length ? std::to_string(*length) : "");
  return file;
}

RemoteFile remote_file(const webdav::RemoteEntry& entry) {
  RemoteFile file =
      remote_file(entry.etag.value_or(""), entry.last_modified ? webdav::parse_http_date(*entry.last_modified) : 0,
                  entry.content_length);
  file.length_refused = entry.length_refused && !entry.content_length;
  return file;
}

bool same_version(std::string_view a, std::string_view b) {
  const std::string_view tag_a = a.substr(0, a.find('|'));
  const std::string_view tag_b = b.substr(0, b.find('|'));
  if (!tag_a.empty() && !tag_b.empty()) return tag_a == tag_b;
  return a == b;
}

bool is_placeholder(const RemoteFile& file) {
  if (file.length) return *file.length == 0;
  return file.length_refused;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos || path.front() == '/') return false;
  // No hidden name (".." among them), save the program's pictures folder.
  return project_own_files::is_carried_folder(path);
}

Collection::Collection(webdav::Connection connection, std::string collection)
    : connection_(std::move(connection)), collection_(std::move(collection)) {
  const std::string url = webdav::join_remote_url(connection_.base_url, collection_);
  collection_path_ =
      sync_collection_trimmed(webdav::percent_decode_path(sync_collection_url_path(url).value_or(std::string())));
  origin_ = http::origin_of(url);
}

Listing Collection::list_all() {
  Listing listing;
  if (std::optional<std::vector<webdav::RemoteEntry>> tree = webdav::list_tree(connection_, collection_)) {
    take_tree(std::move(*tree), listing);
  } else {
    list_into("", listing, 0);
  }
  return listing;
}

void Collection::take_tree(std::vector<webdav::RemoteEntry> tree, Listing& listing) {
  const std::string asked = request_path("");
  // Folders that hold something in the listing: a server that answered
  // depth 1 for infinity shows every sub-collection empty.
  std::set<std::string> holding;
  for (webdav::RemoteEntry& entry : tree) {
    std::optional<std::string> relative = relative_below(entry.href, asked);
    if (!relative) continue;
    if (std::count(relative->begin(), relative->end(), '/') >= kSyncCollectionMaxDepth) continue;
    if (const auto slash = relative->rfind('/'); slash != std::string::npos) holding.insert(relative->substr(0, slash));
    if (entry.is_collection) {
      listing.folders.insert(std::move(*relative));
    } else if (project_own_files::is_carried_file(*relative)) {
      listing.files[std::move(*relative)] = remote_file(entry);
    }
  }
  // A folder that looks empty is listed on its own, and so is what it holds.
  std::vector<std::string> unlisted;
  for (const std::string& folder : listing.folders) {
    if (!holding.contains(folder)) unlisted.push_back(folder);
  }
  for (const std::string& folder : unlisted) {
    list_into(folder, listing, static_cast<int>(std::count(folder.begin(), folder.end(), '/')) + 1);
  }
}

void Collection::list_folder(const std::string& folder, std::map<std::string, RemoteFile>& files,
                             std::set<std::string>& collections) const {
  for (const auto& [relative, entry] : listed(folder)) {
    if (entry.is_collection) {
      collections.insert(relative);
    } else {
      files[relative] = remote_file(entry);
    }
  }
}

std::vector<std::pair<std::string, webdav::RemoteEntry>> Collection::listed(const std::string& folder) const {
  std::vector<std::pair<std::string, webdav::RemoteEntry>> named;
  const std::string asked = request_path(folder);
  for (webdav::RemoteEntry& entry : webdav::list(connection_, folder.empty() ? collection_ : remote_path(folder))) {
    if (auto relative = relative_below(entry.href, asked)) named.emplace_back(std::move(*relative), std::move(entry));
  }
  return named;
}

std::optional<std::string> Collection::relative_of(const std::string& href, const std::string& folder) const {
  return relative_below(href, request_path(folder));
}

std::string Collection::request_path(const std::string& folder) const {
  const std::string remote = folder.empty() ? collection_ : remote_path(folder);
  return sync_collection_trimmed(
      sync_collection_url_path(webdav::join_remote_url(connection_.base_url, remote)).value_or(std::string()));
}

std::optional<std::string> Collection::relative_below(const std::string& href, const std::string& request_path) const {
  if (!origin_ || sync_collection_dotted(href)) return std::nullopt;
  // An href that is only a path, or a path relative to the folder listed,
  // is read as a URL of the collection's own origin.
  std::string url;
  if (href.find("://") != std::string::npos) {
    if (http::origin_of(href) != origin_) return std::nullopt;
    url = href;
  } else if (!href.empty() && href.front() == '/') {
    url = *origin_ + href;
  } else {
    url = *origin_ + request_path + "/" + href;
  }
  const std::optional<std::string> path = sync_collection_url_path(url);
  if (!path) return std::nullopt;
  const std::string decoded = sync_collection_trimmed(webdav::percent_decode_path(*path));
  const std::string prefix = collection_path_ + "/";
  if (decoded.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string relative = decoded.substr(prefix.size());
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  if (relative.empty() || !is_safe_relative_path(relative)) return std::nullopt;
  return relative;
}

void Collection::list_into(const std::string& folder, Listing& listing, int depth) {
  for (const auto& [relative, entry] : listed(folder)) {
    if (entry.is_collection) {
      // Only collections directly below the listed one; the listing of a
      // collection that names itself or a stranger is not followed.
      const std::string parent = folder.empty() ? "" : folder + "/";
      if (relative.compare(0, parent.size(), parent) != 0 || relative == folder) continue;
      if (relative.find('/', parent.size()) != std::string::npos) continue;
      if (depth < kSyncCollectionMaxDepth && listing.folders.insert(relative).second) {
        list_into(relative, listing, depth + 1);
      }
      continue;
    }
    if (!project_own_files::is_carried_file(relative)) continue;
    listing.files[relative] = remote_file(entry);
  }
}

}  // namespace kestrane::sync
