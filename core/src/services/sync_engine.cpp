#include "services/sync_engine.hpp"

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "lib/dispatch/app_error.hpp"
#include "lib/log/logging.hpp"
#include "lib/wire/wire_codec.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/atomic_write.hpp"
#include "services/http_client.hpp"
#include "services/stored_file.hpp"
#include "services/webdav.hpp"
#include "util/blake3_digest.hpp"
#include "util/file_types.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace kestrane::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kestrane_lib::services::sync";
constexpr mode_t kPrivateFile = 0600;
constexpr std::string_view kMasked = "****";
// A server whose collections nest deeper than this is not followed further.
constexpr int kMaxDepth = 64;

fs::path config_path(const fs::path& data_root, std::string_view project_dir) {
  return sync_dir(data_root, project_dir) / "config.json";
}
fs::path state_path(const fs::path& data_root, std::string_view project_dir) {
  return sync_dir(data_root, project_dir) / "sync-state.json";
}

void make_private_folder(const fs::path& folder) {
  stored_file::create_folders(folder, stored_file::private_folder_mode);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

/// One lock per project key: runs of a project wait for each other.
std::shared_ptr<std::mutex> run_lock(const std::string& key) {
  static std::mutex guard;
  static auto* const locks = new std::map<std::string, std::shared_ptr<std::mutex>>();  // never destroyed: workers may outlive main
  std::lock_guard hold(guard);
  auto& lock = (*locks)[key];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

std::string project_name(std::string project_dir) {
  while (project_dir.size() > 1 && project_dir.back() == '/') project_dir.pop_back();
  std::string name = fs::path(project_dir).filename().string();
  if (name.empty() || name == "/" || !utf8::is_valid(name)) return "project";
  return name;
}

std::string iso_now(std::time_t now) {
  if (now < 0) now = 0;
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string compact_now(std::time_t now) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<LocalFile> stat_file(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  LocalFile file;
  file.seconds = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  const long long nanos = static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
  file.version = std::to_string(nanos) + ":" + std::to_string(info.st_size);
  return file;
}

/// The path of a URL ("/dav/kestrane/x"), without query or fragment; the
/// whole text when it is already a path.
std::string url_path(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const auto slash = url.find('/', scheme + 3);
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  const auto end = url.find_first_of("?#");
  return std::string(url.substr(0, end));
}

struct RemoteFile {
  std::uint64_t seconds = 0;
  std::string version;
};

struct Listing {
  std::map<std::string, RemoteFile> files;
  std::set<std::string> folders;  // relative paths of sub-collections
};

class Run {
 public:
  Run(webdav::Connection connection, std::string collection)
      : connection_(std::move(connection)), collection_(std::move(collection)) {
    collection_path_ = trimmed_path(webdav::percent_decode_path(url_path(webdav::join_remote_url(
        connection_.base_url, collection_))));
    origin_ = http::origin_of(webdav::join_remote_url(connection_.base_url, collection_));
  }

  /// Lists the collection and every sub-collection. Throws AppError.
  Listing list_all() {
    Listing listing;
    list_into("", listing, 0);
    return listing;
  }

  std::string remote_path(std::string_view relative) const { return collection_ + "/" + std::string(relative); }

 private:
  static std::string trimmed_path(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
  }

  /// The path of an href relative to the project collection; nothing when it
  /// points elsewhere (another host, outside the collection, the collection).
  std::optional<std::string> relative_of(const std::string& href, const std::string& request_path) const {
    std::string path;
    if (href.find("://") != std::string::npos) {
      if (http::origin_of(href) != origin_ || !origin_) return std::nullopt;
      path = url_path(href);
    } else if (!href.empty() && href.front() == '/') {
      path = url_path(href);
    } else {
      path = request_path + "/" + url_path(href);
    }
    path = trimmed_path(webdav::percent_decode_path(path));
    const std::string prefix = collection_path_ + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string relative = path.substr(prefix.size());
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty() || !is_safe_relative_path(relative)) return std::nullopt;
    return relative;
  }

  void list_into(const std::string& folder, Listing& listing, int depth) {
    const std::string remote = folder.empty() ? collection_ : remote_path(folder);
    const std::string request_path = trimmed_path(url_path(webdav::join_remote_url(connection_.base_url, remote)));
    for (const webdav::RemoteEntry& entry : webdav::list(connection_, remote)) {
      const auto relative = relative_of(entry.href, request_path);
      if (!relative) continue;
      if (entry.is_collection) {
        // Only collections directly below the listed one; the listing of a
        // collection that names itself or a stranger is not followed.
        const std::string parent = folder.empty() ? "" : folder + "/";
        if (relative->compare(0, parent.size(), parent) != 0 || *relative == folder) continue;
        if (relative->find('/', parent.size()) != std::string::npos) continue;
        if (depth < kMaxDepth && listing.folders.insert(*relative).second) list_into(*relative, listing, depth + 1);
        continue;
      }
      if (!is_syncable_file(*relative)) continue;
      RemoteFile file;
      file.seconds = entry.last_modified ? webdav::parse_http_date(*entry.last_modified) : 0;
      // A server may mark the tag of a file written a moment ago as weak
      // ("W/") and the same tag strong a second later: the file is the same.
      std::string etag = entry.etag.value_or("");
      if (etag.rfind("W/", 0) == 0) etag.erase(0, 2);
      file.version = etag + "|" + std::to_string(file.seconds) + "|" +
                     (entry.content_length ? std::to_string(*entry.content_length) : "");
      listing.files[*relative] = std::move(file);
    }
  }

  webdav::Connection connection_;
  std::string collection_;
  std::string collection_path_;
  std::optional<std::string> origin_;
};

std::string error_text(const std::exception& error) { return error.what(); }

}  // namespace

fs::path sync_dir(const fs::path& data_root, std::string_view project_dir) {
  return data_root / "sync" / to_hex(blake3_digest(project_dir)).substr(0, 16);
}

SyncConfig default_sync_config() {
  SyncConfig config;
  config.interval_minutes = 30;
  return config;
}

SyncConfig load_sync_config(const fs::path& data_root, std::string_view project_dir) {
  const fs::path path = config_path(data_root, project_dir);
  std::string text;
  if (auto failure = read_whole_file(path.string(), text)) {
    if (failure->kind == FileReadFailure::Kind::system && failure->error_number == ENOENT) return default_sync_config();
    throw AppError::io_text(failure->text);
  }
  try {
    return wire::from_text<SyncConfig>(text);
  } catch (const wire::Error& error) {
    throw AppError::json(error);
  }
}

void save_sync_config(const fs::path& data_root, std::string_view project_dir, SyncConfig config) {
  if (config.password == kMasked) {
    try {
      config.password = load_sync_config(data_root, project_dir).password;
    } catch (const AppError&) {
      // The stored file is unreadable: the masked text is all there is.
    }
  }
  try {
    make_private_folder(sync_dir(data_root, project_dir));
    atomic_write_file(config_path(data_root, project_dir), wire::write_pretty(wire::encode(config)), kPrivateFile);
  } catch (const std::system_error& error) {
    throw AppError::io(error.code());
  }
}

SyncState load_sync_state(const fs::path& data_root, std::string_view project_dir) {
  std::string text;
  if (read_whole_file(state_path(data_root, project_dir).string(), text)) return {};
  try {
    return wire::from_text<SyncState>(text);
  } catch (const std::exception&) {
    return {};
  }
}

bool is_syncable_file(std::string_view path) { return file_types::is_kind(path, file_types::Kind::text); }

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!part.empty() && part != "." && part.front() == '.') return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::map<std::string, LocalFile> scan_local_files(const fs::path& project) {
  std::map<std::string, LocalFile> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(project, fs::directory_options::skip_permission_denied, error);
  if (error) return files;
  for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) {
      error.clear();
      continue;
    }
    const fs::path& path = walk->path();
    const std::string name = path.filename().string();
    if (!name.empty() && name.front() == '.') {
      if (walk->is_directory(error)) walk.disable_recursion_pending();
      error.clear();
      continue;
    }
    std::string relative = path.lexically_relative(project).generic_string();
    if (!utf8::is_valid(relative) || !is_syncable_file(relative)) continue;
    if (auto file = stat_file(path)) files[relative] = std::move(*file);
  }
  return files;
}

SyncStatus sync_now(const fs::path& data_root, const std::string& project_dir, const RunOptions& options) {
  const SyncConfig config = load_sync_config(data_root, project_dir);
  SyncStatus status;
  if (!config.enabled) {
    status.errors.emplace_back("Sync is not enabled");
    return status;
  }
  const std::string key = sync_dir(data_root, project_dir).filename().string();
  const std::shared_ptr<std::mutex> lock = run_lock(key);
  std::lock_guard one_at_a_time(*lock);

  webdav::Connection connection{config.webdav_url, config.username, config.password, options.request_timeout};
  const std::string collection = "kestrane/" + project_name(project_dir);
  const fs::path project(project_dir);

  try {
    webdav::mkcol(connection, "kestrane");
  } catch (const std::exception& error) {
    log::warn(kLogTarget, "Failed to create kestrane collection: " + error_text(error));
  }
  try {
    webdav::mkcol(connection, collection);
  } catch (const std::exception& error) {
    log::warn(kLogTarget, "Failed to create project collection: " + error_text(error));
  }

  const SyncState stored = load_sync_state(data_root, project_dir);
  const std::map<std::string, LocalFile> local = scan_local_files(project);
  Run run(connection, collection);
  Listing remote;
  try {
    remote = run.list_all();
  } catch (const std::exception& error) {
    status.errors.push_back("Failed to list remote: " + error_text(error));
    return status;
  }

  SyncState next;
  std::set<std::string> uploaded;
  std::set<std::string> known_folders = remote.folders;
  const std::time_t started = std::time(nullptr);

  // Keeps what the last run remembered of a path whose transfer failed, so
  // the next run sees the same difference and tries again.
  auto keep_stored = [&](const std::string& path) {
    if (auto it = stored.file_mod_times.find(path); it != stored.file_mod_times.end()) {
      next.file_mod_times[path] = it->second;
    }
    if (auto it = stored.local_versions.find(path); it != stored.local_versions.end()) {
      next.local_versions[path] = it->second;
    }
    if (auto it = stored.remote_versions.find(path); it != stored.remote_versions.end()) {
      next.remote_versions[path] = it->second;
    }
  };
  auto record_local = [&](const std::string& path, const LocalFile& file) {
    next.file_mod_times[path] = file.seconds;
    next.local_versions[path] = file.version;
  };

  auto upload = [&](const std::string& path, const LocalFile& file, bool make_folders) {
    if (make_folders) {
      // Every missing ancestor, outermost first; a failure shows in the PUT.
      std::string folder;
      std::size_t start = 0;
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        folder = path.substr(0, slash);
        start = slash + 1;
        if (known_folders.count(folder)) continue;
        try {
          webdav::mkcol(connection, run.remote_path(folder));
          known_folders.insert(folder);
        } catch (const std::exception&) {
        }
      }
    }
    try {
      webdav::put(connection, run.remote_path(path), project / path);
      ++status.files_uploaded;
      uploaded.insert(path);
      record_local(path, file);
    } catch (const std::exception& error) {
      status.errors.push_back("Upload " + path + ": " + error_text(error));
      keep_stored(path);
    }
  };

  // Downloads into `target` unless the local file changed since the scan
  // (`expected` is its scanned version, or nothing when it did not exist).
  auto fetch = [&](const std::string& path, const fs::path& target, const std::optional<std::string>& expected) {
    return webdav::get(connection, run.remote_path(path), target, [&] {
      const auto now = stat_file(target);
      if (!expected) return !now && !fs::exists(fs::symlink_status(target));
      return now && now->version == *expected;
    });
  };

  auto download = [&](const std::string& path, const RemoteFile& file, const std::optional<std::string>& expected) {
    try {
      if (!fetch(path, project / path, expected)) {
        status.errors.push_back("Download " + path + ": the local file changed during the sync; kept local");
        keep_stored(path);
        return;
      }
      ++status.files_downloaded;
      if (auto now = stat_file(project / path)) record_local(path, *now);
      next.remote_versions[path] = file.version;
    } catch (const std::exception& error) {
      status.errors.push_back("Download " + path + ": " + error_text(error));
      keep_stored(path);
    }
  };

  // Both sides changed: the server's copy goes beside the local file (or,
  // when it holds the same bytes, nowhere) and the local file is uploaded.
  auto resolve_conflict = [&](const std::string& path, const LocalFile& file, const RemoteFile& remote_file) {
    const auto dot = path.rfind('.');
    const std::string stem = path.substr(0, dot) + ".conflict-" + compact_now(started);
    std::string copy = stem + path.substr(dot);
    // A name no file has here or on the server (another device may have
    // kept a copy of the same second).
    for (int n = 2; fs::exists(fs::symlink_status(project / copy)) || remote.files.count(copy); ++n) {
      copy = stem + "-" + std::to_string(n) + path.substr(dot);
    }
    std::string theirs;
    try {
      theirs = webdav::fetch(connection, run.remote_path(path));
    } catch (const std::exception& error) {
      status.errors.push_back("Download " + path + ": " + error_text(error));
      keep_stored(path);
      return;
    }
    std::string mine;
    if (!read_whole_file((project / path).string(), mine) && mine == theirs) {
      record_local(path, file);
      next.remote_versions[path] = remote_file.version;
      return;
    }
    try {
      atomic_write_io(project / copy, theirs);
    } catch (const std::exception& error) {
      status.errors.push_back("Download " + path + ": " + error_text(error));
      keep_stored(path);
      return;
    }
    log::info(kLogTarget, "Conflict for " + path + ": both local and remote modified. Keeping local.");
    status.errors.push_back("Conflict " + path + ": both local and remote modified; kept local, the server's copy is in " +
                            copy);
    upload(path, file, false);
  };

  for (const auto& [path, file] : local) {
    const auto remote_it = remote.files.find(path);
    if (remote_it == remote.files.end()) {
      upload(path, file, true);
      continue;
    }
    const RemoteFile& remote_file = remote_it->second;
    const auto stored_remote = stored.remote_versions.find(path);
    if (stored_remote == stored.remote_versions.end()) {
      // No memory of the server's copy (a first run, or a file made on both
      // sides): equal times prove nothing within a second, so the contents
      // decide.
      resolve_conflict(path, file, remote_file);
      continue;
    }
    bool local_changed = false;
    if (auto it = stored.local_versions.find(path); it != stored.local_versions.end()) {
      local_changed = it->second != file.version;
    } else {
      auto seconds = stored.file_mod_times.find(path);
      local_changed = file.seconds > (seconds == stored.file_mod_times.end() ? 0 : seconds->second);
    }
    const bool remote_changed = stored_remote->second != remote_file.version;
    if (local_changed && remote_changed) {
      resolve_conflict(path, file, remote_file);
    } else if (local_changed) {
      upload(path, file, false);
    } else if (remote_changed) {
      download(path, remote_file, file.version);
    } else {
      record_local(path, file);
      next.remote_versions[path] = remote_file.version;
    }
  }
  for (const auto& [path, file] : remote.files) {
    if (!local.count(path)) download(path, file, std::nullopt);
  }

  // The server stamps what it receives: its versions of the uploads are
  // remembered from a listing after them, so they are not fetched back.
  if (!uploaded.empty()) {
    std::optional<Listing> after;
    try {
      after = run.list_all();
    } catch (const std::exception&) {
    }
    for (const std::string& path : uploaded) {
      const RemoteFile* seen = nullptr;
      if (after) {
        if (auto it = after->files.find(path); it != after->files.end()) seen = &it->second;
      }
      if (seen != nullptr) {
        next.remote_versions[path] = seen->version;
      } else {
        next.remote_versions.erase(path);
      }
    }
  }

  const std::string finished = iso_now(std::time(nullptr));
  next.last_sync_iso = finished;
  try {
    const fs::path folder = sync_dir(data_root, project_dir);
    make_private_folder(folder);
    atomic_write_file(folder / "sync-state.json", wire::write_pretty(wire::encode(next)), kPrivateFile);
  } catch (const std::exception&) {
    // The next run starts from the older memory; nothing is lost by it.
  }
  status.last_sync = finished;
  return status;
}

}  // namespace kestrane::sync
