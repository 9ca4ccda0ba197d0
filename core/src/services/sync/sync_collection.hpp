#pragma once

// The project's collection on the server: its listing, the sub-collections
// included; how the server's hrefs map to the project's relative paths; and
// the server's files as a listing or a reply names them.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/sync/webdav.hpp"

namespace kestrane::sync {

/// The server's file as a listing or a reply named it.
struct RemoteFile {
  std::uint64_t seconds = 0;
  /// The entity tag without a weak mark ("W/"); empty when the server gives none.
  std::string etag;
  /// The server marked the tag weak: one written within the last second.
  bool weak = false;
  std::optional<std::uint64_t> length;
  /// The server says it has no content length (a locked name with nothing in it).
  bool length_refused = false;
  /// "entity-tag|time|length", as the state remembers it.
  std::string version;
};

RemoteFile remote_file(std::string etag, std::uint64_t seconds, std::optional<std::uint64_t> length);
RemoteFile remote_file(const webdav::RemoteEntry& entry);

/// Whether two remembered versions name the same server file: by the entity
/// tag when both have one (a PUT's reply names the tag alone), else by time
/// and length.
bool same_version(std::string_view a, std::string_view b);

/// Whether a server file has no content a writer made: the empty file a lock
/// leaves on a new name (rclone), or a locked name with no content at all
/// (Apache answers "404 Not Found" for its length).
bool is_placeholder(const RemoteFile& file);

/// A relative path the server may name: not blank, no NUL, not absolute, and
/// no hidden name (".." among them) save the program's pictures folder.
bool is_safe_relative_path(std::string_view path);

struct Listing {
  std::map<std::string, RemoteFile> files;
  std::set<std::string> folders;  // relative paths of sub-collections
};

/// The project's collection on the server, and how its hrefs map to the
/// project's relative paths.
class Collection {
 public:
  Collection(webdav::Connection connection, std::string collection);

  /// Lists the collection and every sub-collection, the writer's files in
  /// them: in one request where the server lists a whole tree, else folder
  /// by folder. Throws AppError.
  Listing list_all();

  /// The server path of a relative path: "<collection>/<relative>".
  std::string remote_path(std::string_view relative) const { return collection_ + "/" + std::string(relative); }

  /// The server's files directly in one folder of the collection ("" for
  /// the collection itself), by relative path, with the names that are
  /// collections there. Throws AppError.
  void list_folder(const std::string& folder, std::map<std::string, RemoteFile>& files,
                   std::set<std::string>& collections) const;

  /// The relative path an href of the listing of `folder` ("" for the
  /// collection itself) names: an absolute URL, a path, or a path relative
  /// to that folder. Nothing when it points elsewhere (another host, outside
  /// the collection, the collection itself), has a "." or ".." segment, or
  /// names a file sync never takes.
  std::optional<std::string> relative_of(const std::string& href, const std::string& folder) const;

 private:
  /// The entries of the listing of `folder` that name a path of the
  /// collection, by that path. Throws AppError.
  std::vector<std::pair<std::string, webdav::RemoteEntry>> listed(const std::string& folder) const;
  /// The path, not decoded, of the URL a listing of `folder` asks for.
  std::string request_path(const std::string& folder) const;
  std::optional<std::string> relative_below(const std::string& href, const std::string& request_path) const;
  void list_into(const std::string& folder, Listing& listing, int depth);
  /// Takes the entries of a listing of the whole tree.
  void take_tree(std::vector<webdav::RemoteEntry> tree, Listing& listing);

  webdav::Connection connection_;
  std::string collection_;
  std::string collection_path_;
  std::optional<std::string> origin_;
};

}  // namespace kestrane::sync
