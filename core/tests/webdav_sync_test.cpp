// The WebDAV client and the sync engine, against a real WebDAV server
// (rclone serving a folder on loopback) and, for answers a healthy server
// does not give, a recording stand-in.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/sync.hpp"
#include "lib/dispatch/app_error.hpp"
#include "services/files/stored_record.hpp"
#include "services/sync/sync_collection.hpp"
#include "services/sync/sync_engine.hpp"
#include "services/sync/sync_locks.hpp"
#include "services/sync/webdav.hpp"
#include "support/child_process.hpp"
#include "support/fake_http_server.hpp"
#include "support/file_helpers.hpp"
#include "support/holding_proxy.hpp"
#include "support/recording_app.hpp"
#include "support/scarce_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "support/webdav_server.hpp"
#include "util/blake3_digest.hpp"
#include "util/utf8.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using sync::SyncConfig;
using sync::SyncStatus;
using test::read_all;
using test::TempDir;
using test::write_text_file;

void set_mtime_checked(const fs::path& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string errors_of(const SyncStatus& status) {
  std::string all;
  for (const auto& error : status.errors) all += error + "\n";
  return all;
}

// ---------------------------------------------------------------- client

TEST(WebDavClient, JoinsAndEncodesRemotePaths) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"http://h/dav//", "/kestrane/My Novel"}, "http://h/dav/kestrane/My%20Novel"},
      {{"http://h", "kestrane/x/a?b.md"}, "http://h/kestrane/x/a%3Fb.md"},
      {{"http://h/", "100%.md"}, "http://h/100%25.md"},
      {{"http://h", "章.md"}, "http://h/%E7%AB%A0.md"},
      {{"http://h", "a#b/c:d@e.md"}, "http://h/a%23b/c:d@e.md"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(webdav::join_remote_url(input.first, input.second), expected) << input.second;
  }
}

TEST(WebDavClient, ReadsMultistatusRepliesOfEveryPrefixStyle) {
  // Apache declares the namespace on the response and prefixes live
  // properties lp1:; another server writes attributes on getlastmodified; a
  // third uses a foreign prefix and an entity in the href.
  const std::string apache =
      R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">)"
      R"(<D:response xmlns:lp1="DAV:"><D:href>/dav/kestrane/N/</D:href><D:propstat><D:prop>)"
      R"(<lp1:resourcetype><D:collection/></lp1:resourcetype></D:prop></D:propstat></D:response>)"
      R"(<D:response xmlns:lp1="DAV:"><D:href>/dav/kestrane/N/a.md</D:href><D:propstat><D:prop>)"
      R"(<lp1:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</lp1:getlastmodified><lp1:getetag>"e1"</lp1:getetag>)"
      R"(<lp1:getcontentlength>12</lp1:getcontentlength><lp1:resourcetype/></D:prop></D:propstat></D:response>)"
      R"(</D:multistatus>)";
  const std::string lighttpd =
      R"(<D:multistatus xmlns:D="DAV:" xmlns:ns0="urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/"><D:response>)"
      R"(<D:href> /x/b.md </D:href><D:propstat><D:prop><D:getlastmodified ns0:dt="dateTime.rfc1123">)"
      R"(Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat></D:response></D:multistatus>)";
  const std::string foreign =
      R"(<z:multistatus xmlns:z="DAV:"><z:response><z:href>/x/a&amp;b.md</z:href><z:propstat><z:prop>)"
      R"(<z:resourcetype/></z:prop></z:propstat></z:response><q:response xmlns:q="urn:other"><q:href>/no</q:href>)"
      R"(</q:response></z:multistatus>)";

  const auto a = webdav::parse_multistatus(apache);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].is_collection);
  EXPECT_EQ(a[1].href, "/dav/kestrane/N/a.md");
  EXPECT_FALSE(a[1].is_collection);
  EXPECT_EQ(a[1].last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(a[1].etag, "\"e1\"");
  EXPECT_EQ(a[1].content_length, 12u);

  const auto l = webdav::parse_multistatus(lighttpd);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].href, "/x/b.md");
  EXPECT_EQ(webdav::parse_http_date(*l[0].last_modified), 784111777u);

  const auto f = webdav::parse_multistatus(foreign);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].href, "/x/a&b.md");

  EXPECT_TRUE(webdav::parse_multistatus("not xml <<").empty());
  // An external entity is neither loaded nor expanded.
  const auto xxe = webdav::parse_multistatus(
      R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY e SYSTEM "file:///etc/passwd">]>)"
      R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/x/&e;.md</d:href></d:response></d:multistatus>)");
  for (const auto& entry : xxe) EXPECT_EQ(entry.href.find("root"), std::string::npos);
}

TEST(WebDavClient, ReadsAListingPieceByPieceWithinALimitOfEntries) {
  std::string reply = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)";
  for (int i = 0; i < 5; ++i) {
    reply += "<d:response><d:href>/k/N/" + std::to_string(i) + ".md</d:href><d:propstat><d:prop><d:getetag>\"t" +
             std::to_string(i) + "\"</d:getetag><d:resourcetype/></d:prop></d:propstat></d:response>";
  }
  reply += "</d:multistatus>";
  // Fed a byte at a time, as a slow server sends it.
  webdav::MultistatusReader slow;
  for (char c : reply) slow.feed(std::string_view(&c, 1));
  const auto entries = slow.finish();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4].href, "/k/N/4.md");
  EXPECT_EQ(entries[4].etag, "\"t4\"");

  webdav::MultistatusReader bounded(4);
  EXPECT_THROW(
      {
        bounded.feed(reply);
        bounded.finish();
      },
      webdav::MultistatusReader::TooManyEntries);
}

TEST(WebDavClient, ReadsLockDiscoveriesAndNamesWithoutContent) {
  // As Apache answers a depth-0 PROPFIND for lockdiscovery, owner in a
  // namespace of its own.
  const std::string reply =
      R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">)"
      R"(<D:response xmlns:g0="DAV:"><D:href>/k/N/new.md</D:href><D:propstat><D:prop><D:lockdiscovery>)"
      R"(<D:activelock><D:locktype><D:write/></D:locktype><D:lockscope><D:exclusive/></D:lockscope>)"
      R"(<D:depth>0</D:depth><ns0:owner xmlns:ns0="DAV:">Kestrane sync, device 1f</ns0:owner>)"
      R"(<D:timeout>Second-59</D:timeout><D:locktoken>)"
      "\n<D:href>opaquelocktoken:f792c2c7</D:href>\n"
      R"(</D:locktoken></D:activelock><D:activelock><D:owner><D:href>mailto:x@y</D:href></D:owner>)"
      R"(<D:locktoken><D:href>t2</D:href></D:locktoken><D:lockroot><D:href>/k/</D:href></D:lockroot>)"
      R"(</D:activelock></D:lockdiscovery></D:prop></D:propstat></D:response></D:multistatus>)";
  const auto entries = webdav::parse_multistatus(reply);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].href, "/k/N/new.md");
  ASSERT_EQ(entries[0].locks.size(), 2u);
  EXPECT_EQ(entries[0].locks[0].owner, "Kestrane sync, device 1f");
  EXPECT_EQ(entries[0].locks[0].token, "opaquelocktoken:f792c2c7");
  EXPECT_EQ(entries[0].locks[1].owner, "mailto:x@y");
  EXPECT_EQ(entries[0].locks[1].token, "t2");

  // Apache lists a locked name with no content, its length "Not Found";
  // a file whose length is found, or not asked for, is not one.
  const auto listed = webdav::parse_multistatus(
      R"(<D:multistatus xmlns:D="DAV:"><D:response xmlns:lp1="DAV:" xmlns:g0="DAV:"><D:href>/k/new.md</D:href>)"
      R"(<D:propstat><D:prop><lp1:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>)"
      R"(<D:propstat><D:prop><g0:getetag/><g0:getcontentlength/></D:prop>)"
      R"(<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>)"
      R"(<D:response><D:href>/k/a.md</D:href><D:propstat><D:prop><D:getcontentlength>3</D:getcontentlength>)"
      R"(</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:displayname/>)"
      R"(</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>)"
      R"(<D:response><D:href>/k/b.md</D:href></D:response></D:multistatus>)");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].length_refused);
  EXPECT_FALSE(listed[0].content_length);
  EXPECT_FALSE(listed[1].length_refused);
  EXPECT_EQ(listed[1].content_length, 3u);
  EXPECT_FALSE(listed[2].length_refused);
}

TEST(WebDavClient, DecodesPathsAndDates) {
  EXPECT_EQ(webdav::percent_decode_path("%41%2f"), "A/");
  EXPECT_EQ(webdav::percent_decode_path("%4"), "%4");
  EXPECT_EQ(webdav::percent_decode_path("%zz+"), "%zz+");
  EXPECT_EQ(webdav::percent_decode_path("%C3%28"), "%C3%28");
  EXPECT_EQ(webdav::percent_decode_path("%E7%AB%A0"), "章");
  EXPECT_EQ(webdav::parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777u);
  EXPECT_EQ(webdav::parse_http_date("06 Nov 1994 08:49:37"), 0u);
  EXPECT_EQ(webdav::parse_http_date("Sun, 06 nov 1994 08:49:37 GMT"), 0u);
  EXPECT_EQ(webdav::parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0u);
  EXPECT_EQ(webdav::parse_http_date("Tue, 29 Feb 2000 00:00:01 GMT"), 951782401u);
  EXPECT_EQ(webdav::status_text(507), "507 Insufficient Storage");
  EXPECT_EQ(webdav::status_text(599), "599 <unknown status code>");
}

TEST(SyncCollection, MapsTheServersHrefsToRelativePaths) {
  const auto relative_of = [](const std::string& base, const std::string& href, const std::string& folder) {
    const webdav::Connection connection{base, "", "", std::chrono::milliseconds(1000)};
    return sync::Collection(connection, "kestrane/My Novel").relative_of(href, folder);
  };
  const std::string here = "http://Host:8080/dav/";
  // Absolute URLs of the collection's origin, paths, and paths relative to
  // the folder listed: href, folder listed, the relative path named.
  const std::vector<std::array<std::string, 3>> named{
      {"http://host:8080/dav/kestrane/My%20Novel/ch1.md", "", "ch1.md"},
      {"HTTP://HOST:8080/dav/kestrane/My%20Novel/ch1.md", "", "ch1.md"},
      {"http://host:8080/dav/kestrane/My%20Novel/ch1.md?x=1#top", "", "ch1.md"},
      {"/dav/kestrane/My%20Novel/notes/ch2.md", "", "notes/ch2.md"},
      {"/dav/kestrane/My%20Novel/notes/", "", "notes"},
      {"/dav/kestrane/My%20Novel/%E7%AB%A0.md", "", "章.md"},
      {"/dav/kestrane/My%20Novel/ch1.md?x=1", "notes", "ch1.md"},
      {"ch3.md", "", "ch3.md"},
      {"ch3.md", "notes", "notes/ch3.md"},
      {"", "notes", "notes"}};
  for (const auto& [href, folder, relative] : named) {
    EXPECT_EQ(relative_of(here, href, folder), relative) << href << " in " << folder;
  }
  // Another origin, outside the collection, the collection itself, a hidden
  // name: nothing sync takes.
  for (const std::string href :
       {"http://host/dav/kestrane/My%20Novel/ch1.md", "http://other:8080/dav/kestrane/My%20Novel/ch1.md",
        "https://host:8080/dav/kestrane/My%20Novel/ch1.md", "/dav/kestrane/My%20Novel/", "/dav/kestrane/My%20Novel",
        "/dav/kestrane/My%20Novel%20Two/ch1.md", "/dav/kestrane/Other/ch1.md", "//dav/kestrane/My%20Novel/ch1.md",
        "/dav/kestrane/My%20Novel/.hidden.md", "/dav/kestrane/My%20Novel/%2E%2E/x.md", ""}) {
    EXPECT_EQ(relative_of(here, href, ""), std::nullopt) << href;
  }
  // Dot segments are never resolved into the collection: "../x.md" in the
  // listing of "notes" is not the collection's "x.md" (href, folder listed).
  const std::vector<std::array<std::string, 2>> dotted{{"../x.md", "notes"},
                                                       {"ch.md/../../x.md", "notes/deep"},
                                                       {"./x.md", ""},
                                                       {"notes/.", ""},
                                                       {"/dav/kestrane/My%20Novel/notes/../x.md", ""},
                                                       {"http://host:8080/dav/kestrane/My%20Novel/a/%2e%2E/x.md", ""}};
  for (const auto& [href, folder] : dotted) {
    EXPECT_EQ(relative_of(here, href, folder), std::nullopt) << href << " in " << folder;
  }
  // Other addresses: the default port of https, an IPv6 host, a server at
  // its root.
  EXPECT_EQ(relative_of("https://host/dav", "https://host:443/dav/kestrane/My%20Novel/a.md", ""), "a.md");
  EXPECT_EQ(relative_of("https://host/dav", "/dav/kestrane/My%20Novel/a.md", ""), "a.md");
  EXPECT_EQ(relative_of("http://[::1]:8080/dav", "/dav/kestrane/My%20Novel/a.md", ""), "a.md");
  EXPECT_EQ(relative_of("http://[::1]:8080/dav", "http://[::1]:8080/dav/kestrane/My%20Novel/a.md", ""), "a.md");
  EXPECT_EQ(relative_of("http://host", "/kestrane/My%20Novel/a.md", ""), "a.md");
}

TEST(WebDavClient, ConnectionTestAgainstARealServer) {
  TempDir served("kestrane-dav");
  test::RcloneWebDav server(served.path(), "ana", "s3cret");
  EXPECT_TRUE(webdav::test_connection({server.base_url() + "/", "ana", "s3cret"}));
  EXPECT_FALSE(webdav::test_connection({server.base_url(), "ana", "wrong"}));
  try {
    webdav::test_connection({"not a url", "", ""});
    ADD_FAILURE() << "no error";
  } catch (const AppError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("WebDAV connection test failed: ", 0), 0u) << error.what();
  }
  // MKCOL of an existing collection and of one whose parent is missing.
  webdav::Connection connection{server.base_url(), "ana", "s3cret"};
  webdav::mkcol(connection, "kestrane");
  webdav::mkcol(connection, "kestrane");
  try {
    webdav::mkcol(connection, "missing/child");
    ADD_FAILURE() << "no error";
  } catch (const AppError& error) {
    EXPECT_EQ(std::string(error.what()), "WebDAV MKCOL " + server.base_url() + "/missing/child returned 409 Conflict");
  }
}

// ---------------------------------------------------------------- settings

TEST(SyncConfigFiles, DefaultsMaskingAndPrivateFile) {
  TempDir root("kestrane-sync-root");
  const std::string project = "/home/ana/Novel";
  const SyncConfig defaults = sync::load_sync_config(root.path(), project);
  EXPECT_FALSE(defaults.enabled);
  EXPECT_EQ(defaults.interval_minutes, 30u);

  const fs::path folder = sync::sync_dir(root.path(), project);
  EXPECT_EQ(folder.filename().string(), to_hex(blake3_digest(project)).substr(0, 16));
  EXPECT_NE(sync::sync_dir(root.path(), project + "/"), folder);

  // The masked value on a project without settings stores the empty password.
  sync::save_sync_config(root.path(), project, {true, "http://h", "ana", "****", 5});
  EXPECT_EQ(sync::load_sync_config(root.path(), project).password, "");
  sync::save_sync_config(root.path(), project, {true, "http://h", "ana", "pw", 5});
  sync::save_sync_config(root.path(), project, {true, "http://h2", "ana", "****", 7});
  const SyncConfig kept = sync::load_sync_config(root.path(), project);
  EXPECT_EQ(kept.password, "pw");
  EXPECT_EQ(kept.webdav_url, "http://h2");
  EXPECT_EQ(kept.interval_minutes, 7u);

  struct stat info {};
  ASSERT_EQ(::stat((folder / "config.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // A file missing a key is refused; a malformed one keeps "****" itself.
  write_text_file(folder / "config.json", R"({"enabled": true, "webdav_url": "", "username": "", "password": ""})");
  EXPECT_THROW(sync::load_sync_config(root.path(), project), AppError);
  write_text_file(folder / "config.json", "{");
  sync::save_sync_config(root.path(), project, {false, "", "", "****", 30});
  EXPECT_EQ(sync::load_sync_config(root.path(), project).password, "****");
}

// A damaged settings file is copied aside before a save replaces it, the
// writer hears where, and reading it still fails plainly.
TEST(SyncConfigFiles, ADamagedFileIsCopiedAsideAndToldBeforeASaveReplacesIt) {
  TempDir root("kestrane-sync-root");
  const std::string project = "/home/ana/Novel";
  const fs::path file = sync::sync_dir(root.path(), project) / "config.json";
  const std::string damaged = R"({"enabled": true, "webdav_url": "https://dav.example/ana", "username": "ana",)";
  write_text_file(file, damaged);
  EXPECT_TRUE(test::error_of([&] { sync::load_sync_config(root.path(), project); }).starts_with("JSON error: "));

  stored_file::notices().take();
  sync::save_sync_config(root.path(), project, {true, "http://h", "ana", "****", 5});
  std::vector<stored_file::StoredFileNotice> told;
  for (auto& notice : stored_file::notices().take()) {
    if (notice.path == file.string()) told.push_back(std::move(notice));
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].file, "sync_config");
  ASSERT_TRUE(told[0].copy.has_value());
  EXPECT_EQ(read_all(*told[0].copy), damaged) << "the damaged settings are kept";
  struct stat info {};
  ASSERT_EQ(::stat(told[0].copy->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the copy may hold a password";
  const SyncConfig saved = sync::load_sync_config(root.path(), project);
  EXPECT_EQ(saved.webdav_url, "http://h");
  EXPECT_EQ(saved.password, "****");
}

// ---------------------------------------------------------------- engine

// The journal of a run's transfers: its notes are taken over the state they
// follow, in order; one cut short by the run's end, or of another state, is
// passed over; and the state written at a run's end drops the journal. A
// state written before it kept the files' status-change times still loads.
TEST(SyncConfigFiles, TheJournalOfTransfersIsTakenOverTheStateItFollows) {
  TempDir root("kestrane-sync-root");
  const std::string project = "/books/Novel";
  sync::SyncState stored;
  stored.last_sync_iso = "2026-12-16T10:00:00Z";
  stored.local_versions["ch1.md"] = "1:1";
  stored.remote_versions["ch1.md"] = "\"a\"|1|1";
  sync::save_sync_state(root.path(), project, stored);
  const auto note = [&](std::optional<std::string> after, std::string path, std::string local,
                        std::optional<std::string> remote) {
    sync::note_sync_progress(root.path(), project, {std::move(after), std::move(path), 7, local, "9", remote, "d"});
  };
  note(stored.last_sync_iso, "ch1.md", "2:2", "\"b\"|2|2");
  note(stored.last_sync_iso, "ch1.md", "3:3", "\"c\"|3|3");
  note(std::string("2026-12-15T10:00:00Z"), "other.md", "4:4", "\"d\"|4|4");
  note(stored.last_sync_iso, "ch2.md", "5:5", std::nullopt);
  const fs::path journal = sync::sync_dir(root.path(), project) / "sync-progress.jsonl";
  {
    std::ofstream cut(journal, std::ios::app);
    cut << R"({"after":"2026-12-16T10:00:00Z","path":"ch3.md","seconds":1,"loc)";
  }
  sync::SyncState state = sync::load_sync_state(root.path(), project);
  sync::apply_sync_progress(root.path(), project, state);
  EXPECT_EQ(state.local_versions, (std::map<std::string, std::string>{{"ch1.md", "3:3"}, {"ch2.md", "5:5"}}));
  EXPECT_EQ(state.remote_versions, (std::map<std::string, std::string>{{"ch1.md", "\"c\"|3|3"}}));
  EXPECT_EQ(state.local_stamps, (std::map<std::string, std::string>{{"ch1.md", "9"}, {"ch2.md", "9"}}));
  EXPECT_EQ(state.local_digests, (std::map<std::string, std::string>{{"ch1.md", "d"}, {"ch2.md", "d"}}));
  EXPECT_EQ(state.file_mod_times.at("ch2.md"), 7u);
  sync::save_sync_state(root.path(), project, state);
  EXPECT_FALSE(fs::exists(journal));

  const fs::path file = sync::sync_dir(root.path(), project) / "sync-state.json";
  write_text_file(file, R"({"last_sync_iso":null,"file_mod_times":{"a.md":1},"local_versions":{"a.md":"1:2"}})");
  const sync::SyncState earlier = sync::load_sync_state(root.path(), project);
  EXPECT_EQ(earlier.local_versions.at("a.md"), "1:2");
  EXPECT_TRUE(earlier.local_stamps.empty());
}

// A run killed inside a note leaves its line cut short, maybe inside a
// character of a chapter's name. The notes before it still count, and so
// does the first note of the next run killed in turn: a line of its own, not
// the tail of the cut one.
TEST(SyncConfigFiles, TheNotesAroundALineCutShortAllCount) {
  for (const std::string& cut : {std::string(R"({"after":"2026-12-16T10:00:00Z","path":"第三)"),
                                 std::string(R"({"after":"2026-12-16T10:00:00Z","path":"第)") + "\xE4\xB8"}) {
    SCOPED_TRACE(cut);
    TempDir root("kestrane-sync-root");
    const std::string project = "/books/小说";
    sync::SyncState stored;
    stored.last_sync_iso = "2026-12-16T10:00:00Z";
    sync::save_sync_state(root.path(), project, stored);
    const auto note = [&](std::string path, std::string local) {
      sync::note_sync_progress(root.path(), project,
                               {stored.last_sync_iso, std::move(path), 7, local, "9", "\"e\"|1|1", "d"});
    };
    note("第一章.md", "1:1");
    {
      std::ofstream journal(sync::sync_dir(root.path(), project) / "sync-progress.jsonl", std::ios::app);
      journal << cut;
    }
    // The next run starts from the journal, transfers a chapter and is killed too.
    sync::SyncState second = sync::load_sync_state(root.path(), project);
    sync::apply_sync_progress(root.path(), project, second);
    EXPECT_EQ(second.local_versions, (std::map<std::string, std::string>{{"第一章.md", "1:1"}}));
    note("第二章.md", "2:2");

    sync::SyncState third = sync::load_sync_state(root.path(), project);
    sync::apply_sync_progress(root.path(), project, third);
    EXPECT_EQ(third.local_versions, (std::map<std::string, std::string>{{"第一章.md", "1:1"}, {"第二章.md", "2:2"}}));
  }
}

// Two devices and one real server of the kind the test runs against.
struct SyncWorld {
  TempDir served_parent{"kestrane-dav"};
  TempDir root_a{"kestrane-root-a"};
  TempDir root_b{"kestrane-root-b"};
  TempDir devices{"kestrane-devices"};
  fs::path served = served_parent.path() / "root";
  std::unique_ptr<test::RcloneWebDav> rclone;
  std::unique_ptr<test::ApacheWebDav> apache;
  fs::path a = devices.path() / "a" / "My Novel";
  fs::path b = devices.path() / "b" / "My Novel";
  std::string url;

  explicit SyncWorld(std::string_view server) {
    fs::create_directories(served);
    fs::create_directories(a);
    fs::create_directories(b);
    if (server == "apache") {
      apache = std::make_unique<test::ApacheWebDav>(served, "ana", "pw");
      url = apache->base_url();
    } else {
      rclone = std::make_unique<test::RcloneWebDav>(served, "ana", "pw");
      url = rclone->base_url();
    }
    for (const auto& [root, project] : {std::pair{&root_a, &a}, std::pair{&root_b, &b}}) {
      sync::save_sync_config(root->path(), project->string(), {true, url + "/", "ana", "pw", 30});
    }
  }
  SyncStatus sync_a() { return sync::sync_now(root_a.path(), a.string()); }
  SyncStatus sync_b() { return sync::sync_now(root_b.path(), b.string()); }
  fs::path remote(std::string_view relative) const { return served / "kestrane" / "My Novel" / relative; }
};

// A relay in front of a real server that sets each request's Host header to
// the server's own address, as a reverse proxy does by default (nginx's
// proxy_pass), one request per connection. It keeps what it forwarded: each
// request's method, Host and If headers, and the status of the reply.
class HostRewritingRelay {
 public:
  struct Forwarded {
    std::string method;
    std::string host;
    std::string if_header;
    int status = 0;
  };

  explicit HostRewritingRelay(const std::string& upstream)
      : upstream_host_(upstream.substr(upstream.find("://") + 3)),
        upstream_port_(static_cast<std::uint16_t>(std::stoi(upstream.substr(upstream.rfind(':') + 1)))) {
    listener_ = test::listen_on_loopback(port_);
    acceptor_ = std::thread([this] { accept_all(); });
  }

  ~HostRewritingRelay() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& upstream_host() const { return upstream_host_; }

  std::vector<Forwarded> forwarded() const {
    std::lock_guard lock(mutex_);
    return forwarded_;
  }

 private:
  void accept_all() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) connections_.emplace_back([this, client] { relay(client); });
    }
  }

  // One request: its head rewritten (Host, and Connection: close), the rest
  // of the bytes both ways as they are, until the server closes.
  void relay(int client) {
    std::string head;
    char buffer[64 * 1024];
    std::size_t end = std::string::npos;
    while (end == std::string::npos && !stopping_) {
      pollfd waiting{client, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
      end = head.find("\r\n\r\n");
    }
    const int server = end == std::string::npos ? -1 : test::connect_to_loopback(upstream_port_);
    if (server < 0) {
      ::close(client);
      return;
    }
    Forwarded request;
    std::string rewritten;
    std::size_t start = 0;
    for (std::size_t line_end = head.find("\r\n"); start < end; line_end = head.find("\r\n", start)) {
      const std::string line = head.substr(start, line_end - start);
      start = line_end + 2;
      const std::string name = line.substr(0, line.find(':'));
      const auto is = [&](std::string_view wanted) {
        return strcasecmp(name.c_str(), std::string(wanted).c_str()) == 0;
      };
      if (rewritten.empty()) {
        request.method = line.substr(0, line.find(' '));
      } else if (is("Host")) {
        request.host = upstream_host_;
        rewritten += "Host: " + upstream_host_ + "\r\n";
        continue;
      } else if (is("Connection")) {
        continue;
      } else if (is("If")) {
        request.if_header = line.substr(line.find(':') + 2);
      }
      rewritten += line + "\r\n";
    }
    rewritten += "Connection: close\r\n\r\n";
    std::string reply_start;
    if (test::send_whole(server, rewritten) && test::send_whole(server, std::string_view(head).substr(end + 4))) {
      while (!stopping_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0) continue;
        if (fds[1].revents != 0) {
          const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          if (reply_start.size() < 16) reply_start.append(buffer, static_cast<std::size_t>(got));
          if (!test::send_whole(client, std::string_view(buffer, static_cast<std::size_t>(got)))) break;
        }
        if (fds[0].revents != 0) {
          const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
          if (got <= 0 || !test::send_whole(server, std::string_view(buffer, static_cast<std::size_t>(got)))) break;
        }
      }
    }
    if (reply_start.size() >= 12) request.status = std::atoi(reply_start.substr(9, 3).c_str());
    {
      std::lock_guard lock(mutex_);
      forwarded_.push_back(std::move(request));
    }
    ::close(server);
    ::close(client);
  }

  const std::string upstream_host_;
  const std::uint16_t upstream_port_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // the acceptor's alone until it ends
  mutable std::mutex mutex_;
  std::vector<Forwarded> forwarded_;
};

// The scenarios run against each real server; Apache is skipped where it is not installed.
class SyncEngineOn : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "apache" && !test::apache_available()) GTEST_SKIP() << "apache2 with mod_dav is not installed";
  }
};

INSTANTIATE_TEST_SUITE_P(Servers, SyncEngineOn, ::testing::Values("rclone", "apache"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

TEST_P(SyncEngineOn, NestedFilesTravelBothWaysAndSettle) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  write_text_file(world.a / "part/deep/ch2.md", "two");
  write_text_file(world.a / "a&b.md", "amp");
  write_text_file(world.a / ".kestrane/state.json", "hidden");
  // The chapters' pictures and the writer's boards travel with them.
  const std::string picture("\x89PNG\r\n\x1a\n\0\xff binary", 17);
  write_text_file(world.a / "images/灯塔.png", picture);
  write_text_file(world.a / "plan.kanban", "{\"columns\":[]}");
  write_text_file(world.a / "draft.docx", "not the writer's text files");
  write_text_file(world.b / "notes/idea.txt", "idea");

  SyncStatus first = world.sync_a();
  EXPECT_EQ(errors_of(first), "");
  EXPECT_EQ(first.files_uploaded, 5u);
  EXPECT_EQ(read_all(world.remote("part/deep/ch2.md")), "two");
  EXPECT_EQ(read_all(world.remote("images/灯塔.png")), picture);
  EXPECT_FALSE(fs::exists(world.remote(".kestrane")));
  EXPECT_FALSE(fs::exists(world.remote("draft.docx")));

  SyncStatus other = world.sync_b();
  EXPECT_EQ(errors_of(other), "");
  EXPECT_EQ(other.files_downloaded, 5u);
  EXPECT_EQ(other.files_uploaded, 1u);
  EXPECT_EQ(read_all(world.b / "part/deep/ch2.md"), "two");
  EXPECT_EQ(read_all(world.b / "a&b.md"), "amp");
  EXPECT_EQ(read_all(world.b / "images/灯塔.png"), picture);
  EXPECT_EQ(read_all(world.b / "plan.kanban"), "{\"columns\":[]}");

  world.sync_a();
  EXPECT_EQ(read_all(world.a / "notes/idea.txt"), "idea");
  // Nothing moves any more, on either side, run after run.
  for (int round = 0; round < 3; ++round) {
    for (const SyncStatus& status : {world.sync_a(), world.sync_b()}) {
      EXPECT_EQ(errors_of(status), "");
      EXPECT_EQ(status.files_uploaded + status.files_downloaded, 0u) << "round " << round;
    }
  }
  // An edit on one side arrives on the other.
  write_text_file(world.b / "part/deep/ch2.md", "two, revised");
  EXPECT_EQ(world.sync_b().files_uploaded, 1u);
  EXPECT_EQ(world.sync_a().files_downloaded, 1u);
  EXPECT_EQ(read_all(world.a / "part/deep/ch2.md"), "two, revised");
  EXPECT_EQ(sync::scan_local_files(world.a).size(), 6u);
}

// Names that look like dot segments or escapes but are none are the
// writer's chapters like any other: they travel both ways and settle.
TEST_P(SyncEngineOn, NamesThatLookLikeDotSegmentsOrEscapesTravelBothWays) {
  SyncWorld world(GetParam());
  const std::vector<std::string> names = {"Then....md", "a..b.md", "v..2/ch.md", "x./ch.md", "%2e%2e.md", "%2E./a.md",
                                          "%2e.md", "100%.md", "a#b?.md", "sp ace/中 文.md", "e\u0301.md", "a/%2e/q.md",
                                          "semi;colon.md", "plus+sign.md", "back\\slash.md",
                                          // Names apart only by case or by Unicode normalisation.
                                          "Case.md", "case.md", "\u00e9t\u00e9.md", "e\u0301te\u0301.md"};
  for (const std::string& name : names) write_text_file(world.a / name, "text of " + name);
  SyncStatus first = world.sync_a();
  EXPECT_EQ(errors_of(first), "");
  EXPECT_EQ(first.files_uploaded, names.size());
  SyncStatus other = world.sync_b();
  EXPECT_EQ(errors_of(other), "");
  EXPECT_EQ(other.files_downloaded, names.size());
  for (const std::string& name : names) EXPECT_EQ(read_all(world.b / name), "text of " + name) << name;
  for (int round = 0; round < 2; ++round) {
    for (const SyncStatus& status : {world.sync_a(), world.sync_b()}) {
      EXPECT_EQ(errors_of(status), "");
      EXPECT_EQ(status.files_uploaded + status.files_downloaded, 0u) << "round " << round;
    }
  }
  write_text_file(world.b / "x./ch.md", "revised");
  write_text_file(world.b / "%2e%2e.md", "revised");
  EXPECT_EQ(world.sync_b().files_uploaded, 2u);
  EXPECT_EQ(world.sync_a().files_downloaded, 2u);
  EXPECT_EQ(read_all(world.a / "x./ch.md"), "revised");
  EXPECT_EQ(read_all(world.a / "%2e%2e.md"), "revised");
}

// The other windows with the project open hear of each file a sync
// downloaded, created or replaced, as of a save there, with its new version;
// the window that ran the sync learns them from its answer.
TEST_P(SyncEngineOn, ADownloadIsAnnouncedToTheOtherWindows) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  write_text_file(world.b / "ch1.md", "one");
  write_text_file(world.a / "ch2.md", "two");
  EXPECT_EQ(errors_of(world.sync_a()), "");
  EXPECT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.a / "ch1.md", "one, revised");
  write_text_file(world.a / "part/ch3.md", "three");
  EXPECT_EQ(errors_of(world.sync_a()), "");

  test::RecordingApp app;
  app.labels = {"main", "kestrane-1"};
  const SyncStatus status =
      commands::sync_project(command::CallingWindow{"kestrane-1"}, world.root_b.path(), world.b.string(), app);
  EXPECT_EQ(errors_of(status), "");
  EXPECT_EQ(status.files_downloaded, 2u);
  EXPECT_EQ(read_all(world.b / "part/ch3.md"), "three");
  std::vector<test::RecordingApp::Sent> expected;
  for (const auto& [relative, text] : {std::pair{"ch1.md", "one, revised"}, std::pair{"part/ch3.md", "three"}}) {
    expected.push_back(
        {"main", "file-changed",
         R"({"path":")" + (world.b / relative).string() + R"(","version":")" + to_hex(blake3_digest(text)) + R"("})"});
  }
  std::vector<test::RecordingApp::Sent> announced = app.of("file-changed");
  std::sort(announced.begin(), announced.end(), [](const auto& x, const auto& y) { return x.payload < y.payload; });
  EXPECT_EQ(announced, expected);

  // A run that wrote nothing has nothing to tell.
  app.sent.clear();
  EXPECT_EQ(commands::sync_project(command::CallingWindow{"main"}, world.root_b.path(), world.b.string(), app)
                .files_downloaded,
            0u);
  EXPECT_TRUE(app.of("file-changed").empty());
}

TEST_P(SyncEngineOn, AConflictKeepsBothCopiesSendsTheCopyAndTellsBothSides) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "base");
  world.sync_a();
  world.sync_b();
  write_text_file(world.a / "ch1.md", "from a");
  write_text_file(world.b / "ch1.md", "from b, longer");
  world.sync_a();
  const SyncStatus conflicted = world.sync_b();
  EXPECT_EQ(errors_of(conflicted), "");
  ASSERT_EQ(conflicted.conflicts.size(), 1u);
  const std::string copy = conflicted.conflicts[0].copy;
  EXPECT_EQ(conflicted.conflicts[0].path, "ch1.md");
  EXPECT_TRUE(conflicted.conflicts[0].copy_made_here);
  EXPECT_EQ(copy.rfind("ch1.conflict-", 0), 0u) << copy;
  EXPECT_EQ(conflicted.changed, std::vector<std::string>{world.b.string() + "/" + copy});
  EXPECT_EQ(read_all(world.b / "ch1.md"), "from b, longer");
  EXPECT_EQ(read_all(world.b / copy), "from a");
  // The copy reached the server in the run that made it.
  EXPECT_EQ(read_all(world.remote(copy)), "from a");
  EXPECT_EQ(read_all(world.remote("ch1.md")), "from b, longer");

  // The other side receives b's text and hears where its own went.
  const SyncStatus received = world.sync_a();
  EXPECT_EQ(errors_of(received), "");
  ASSERT_EQ(received.conflicts.size(), 1u);
  EXPECT_EQ(received.conflicts[0].path, "ch1.md");
  EXPECT_EQ(received.conflicts[0].copy, copy);
  EXPECT_FALSE(received.conflicts[0].copy_made_here);
  const std::set<std::string> changed(received.changed.begin(), received.changed.end());
  EXPECT_EQ(changed, (std::set<std::string>{world.a.string() + "/ch1.md", world.a.string() + "/" + copy}));
  EXPECT_EQ(read_all(world.a / "ch1.md"), "from b, longer");
  EXPECT_EQ(read_all(world.a / copy), "from a");
  // Later runs move nothing and keep both texts on both sides.
  for (int round = 0; round < 2; ++round) {
    for (const SyncStatus& status : {world.sync_b(), world.sync_a()}) {
      EXPECT_EQ(status.files_uploaded + status.files_downloaded, 0u);
      EXPECT_TRUE(status.conflicts.empty());
    }
  }
  EXPECT_EQ(read_all(world.b / "ch1.md"), "from b, longer");
  EXPECT_EQ(read_all(world.a / copy), "from a");
}

// Another program saves a chapter while the sync is downloading the other
// computer's text of it (the server's reply held back meanwhile): the saved
// text stays, and the download is kept beside it as a conflict copy.
TEST_P(SyncEngineOn, AChapterSavedWhileItsDownloadArrivesIsKeptAndTheDownloadBecomesACopy) {
  SyncWorld world(GetParam());
  // Device b reaches the server through a relay that can hold a reply back.
  test::HoldingProxy proxy(world.url);
  sync::save_sync_config(world.root_b.path(), world.b.string(), {true, proxy.base_url() + "/", "ana", "pw", 30});
  write_text_file(world.a / "ch1.md", "first");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.a / "ch1.md", "revised on a");
  ASSERT_EQ(errors_of(world.sync_a()), "");

  proxy.hold_reply_to("GET ", "/ch1.md ");
  SyncStatus status;
  std::thread run([&] { status = world.sync_b(); });
  const bool held = proxy.wait_until_held(std::chrono::seconds(60));
  if (held) write_text_file(world.b / "ch1.md", "typed on b while the sync ran");
  proxy.release();
  run.join();
  ASSERT_TRUE(held) << "the download never came";

  EXPECT_EQ(read_all(world.b / "ch1.md"), "typed on b while the sync ran");
  EXPECT_EQ(errors_of(status), "");
  ASSERT_EQ(status.conflicts.size(), 1u);
  const std::string copy = status.conflicts[0].copy;
  EXPECT_EQ(status.conflicts[0].path, "ch1.md");
  EXPECT_TRUE(status.conflicts[0].copy_made_here);
  EXPECT_EQ(read_all(world.b / copy), "revised on a");
  // Both texts reach the other computer.
  EXPECT_EQ(errors_of(world.sync_a()), "");
  EXPECT_EQ(read_all(world.a / "ch1.md"), "typed on b while the sync ran");
  EXPECT_EQ(read_all(world.a / copy), "revised on a");
}

// The other computer sends a newer text between this one's listing and its
// download: the download brings the newer text, and the run remembers that
// text's version, not the one listed. The writer's next edit then goes up
// as an edit, with no conflict copy of the text this side already holds.
TEST_P(SyncEngineOn, ADownloadRemembersTheVersionItBroughtNotTheOneListed) {
  SyncWorld world(GetParam());
  // Device a reaches the server through a relay that can hold a reply back.
  test::HoldingProxy proxy(world.url);
  sync::save_sync_config(world.root_a.path(), world.a.string(), {true, proxy.base_url() + "/", "ana", "pw", 30});
  write_text_file(world.a / "part/ch1.md", "one\n");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.b / "part/ch1.md", "one\ntwo\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");

  // The listing that names the chapter: the whole tree's on rclone, the
  // folder's own on Apache (which lists folder by folder).
  proxy.hold_reply_to("PROPFIND ", GetParam() == "apache" ? "/My%20Novel/part " : "/My%20Novel ");
  SyncStatus listed;
  std::thread run([&] { listed = world.sync_a(); });
  const bool held = proxy.wait_until_held(std::chrono::seconds(60));
  SyncStatus sent;
  if (held) {
    write_text_file(world.b / "part/ch1.md", "one\ntwo\nthree\n");
    sent = world.sync_b();
  }
  proxy.release();
  run.join();
  ASSERT_TRUE(held) << "the listing never came";
  ASSERT_EQ(errors_of(sent), "");
  ASSERT_EQ(sent.files_uploaded, 1u);
  ASSERT_EQ(errors_of(listed), "");
  ASSERT_EQ(read_all(world.a / "part/ch1.md"), "one\ntwo\nthree\n");

  write_text_file(world.a / "part/ch1.md", "one\ntwo\nthree\nfour\n");
  const SyncStatus edited = world.sync_a();
  EXPECT_EQ(errors_of(edited), "");
  EXPECT_TRUE(edited.conflicts.empty()) << edited.conflicts.front().copy;
  EXPECT_EQ(edited.files_uploaded, 1u);
  EXPECT_EQ(sync::scan_local_files(world.a).size(), 1u);
  EXPECT_EQ(read_all(world.remote("part/ch1.md")), "one\ntwo\nthree\nfour\n");
}

// The pictures the program keeps for a project's chapters (pasted or dropped
// into ".kestrane/images") travel with them; what the program keeps for one
// computer (recovery copies, the project's other files of its own) stays.
TEST_P(SyncEngineOn, ThePastedPicturesTravelAndWhatIsKeptPerComputerStays) {
  SyncWorld world(GetParam());
  const std::string picture("\x89PNG\r\n\x1a\n\0pasted", 15);
  write_text_file(world.a / "ch1.md", "![](.kestrane/images/paste-1.png)");
  write_text_file(world.a / ".kestrane/images/paste-1.png", picture);
  write_text_file(world.a / ".kestrane/images/.hidden.png", "hidden");
  write_text_file(world.a / ".kestrane/images/notes.md", "not a picture");
  write_text_file(world.a / ".kestrane/drafts/ch1.md.draft.md", "recovery copy");
  write_text_file(world.a / ".kestrane/project.toml", "[project]\n");
  write_text_file(world.a / ".git/x.png", "not the program's");
  const SyncStatus sent = world.sync_a();
  EXPECT_EQ(errors_of(sent), "");
  EXPECT_EQ(sent.files_uploaded, 2u);
  EXPECT_EQ(read_all(world.remote(".kestrane/images/paste-1.png")), picture);
  EXPECT_FALSE(fs::exists(world.remote(".kestrane/drafts")));
  EXPECT_FALSE(fs::exists(world.remote(".kestrane/project.toml")));
  EXPECT_FALSE(fs::exists(world.remote(".kestrane/images/notes.md")));
  EXPECT_FALSE(fs::exists(world.remote(".kestrane/images/.hidden.png")));
  EXPECT_FALSE(fs::exists(world.remote(".git")));
  // Something another program left on the server beside the pictures stays there.
  write_text_file(world.remote(".kestrane/drafts/other.draft.md"), "another computer's recovery copy");

  const SyncStatus received = world.sync_b();
  EXPECT_EQ(errors_of(received), "");
  EXPECT_EQ(received.files_downloaded, 2u);
  EXPECT_EQ(read_all(world.b / ".kestrane/images/paste-1.png"), picture);
  EXPECT_FALSE(fs::exists(world.b / ".kestrane/drafts"));
  for (const SyncStatus& settled : {world.sync_a(), world.sync_b()}) {
    EXPECT_EQ(errors_of(settled), "");
    EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
  }
}

// A chapter deleted or renamed here after it was synced stays gone while the
// server's copy is unchanged, and comes back when another computer changes it.
TEST_P(SyncEngineOn, AChapterDeletedOrRenamedHereIsNotBroughtBack) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "gone.md", "deleted");
  write_text_file(world.a / "old name.md", "renamed");
  write_text_file(world.a / "sub/kept.md", "kept");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  fs::remove(world.a / "gone.md");
  fs::rename(world.a / "old name.md", world.a / "new name.md");
  for (int round = 0; round < 2; ++round) {
    const SyncStatus status = world.sync_a();
    EXPECT_EQ(errors_of(status), "");
    EXPECT_EQ(status.files_downloaded, 0u);
    EXPECT_TRUE(status.changed.empty());
    EXPECT_FALSE(fs::exists(world.a / "gone.md"));
    EXPECT_FALSE(fs::exists(world.a / "old name.md"));
  }
  // Nothing is deleted on the server.
  EXPECT_EQ(read_all(world.remote("gone.md")), "deleted");
  EXPECT_EQ(read_all(world.remote("new name.md")), "renamed");
  // Another computer revises the deleted chapter: the revision arrives.
  write_text_file(world.b / "gone.md", "deleted, then revised elsewhere");
  world.sync_b();
  EXPECT_EQ(world.sync_a().files_downloaded, 1u);
  EXPECT_EQ(read_all(world.a / "gone.md"), "deleted, then revised elsewhere");
}

TEST_P(SyncEngineOn, FirstContactWithDifferentCopiesLosesNeither) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "a's text");
  set_mtime_checked(world.a / "ch1.md", 1'000'000'000);
  write_text_file(world.b / "ch1.md", "b's older text");
  set_mtime_checked(world.b / "ch1.md", 900'000'000);
  world.sync_a();
  const SyncStatus status = world.sync_b();
  EXPECT_EQ(read_all(world.b / "ch1.md"), "b's older text");
  world.sync_a();
  world.sync_b();
  world.sync_a();
  std::set<std::string> texts;
  for (const auto& [path, file] : sync::scan_local_files(world.a)) texts.insert(read_all(world.a / path));
  EXPECT_TRUE(texts.count("a's text")) << errors_of(status);
  EXPECT_TRUE(texts.count("b's older text")) << errors_of(status);
}

// The address was changed to another server holding another copy of the
// project: what the state remembers of the first server says nothing of the
// second's files. A chapter this side left unchanged since the last run is
// not replaced by the other server's text; the contents decide, as at a
// first contact, and both texts stay.
TEST_P(SyncEngineOn, AStateKeptForAnotherServerSettlesFilesByTheirContents) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "the current text");
  write_text_file(world.a / "ch2.md", "the same on both");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  TempDir other_parent("kestrane-dav-other");
  const fs::path other_served = other_parent.path() / "root";
  write_text_file(other_served / "kestrane" / "My Novel" / "ch1.md", "an older text on the other server");
  write_text_file(other_served / "kestrane" / "My Novel" / "ch2.md", "the same on both");
  test::RcloneWebDav other(other_served, "ana", "pw");
  sync::save_sync_config(world.root_a.path(), world.a.string(), {true, other.base_url(), "ana", "pw", 30});

  const SyncStatus moved = world.sync_a();
  EXPECT_EQ(errors_of(moved), "");
  EXPECT_EQ(read_all(world.a / "ch1.md"), "the current text");
  ASSERT_EQ(moved.conflicts.size(), 1u);
  EXPECT_EQ(moved.conflicts[0].path, "ch1.md");
  EXPECT_EQ(read_all(world.a / moved.conflicts[0].copy), "an older text on the other server");
  EXPECT_EQ(read_all(other_served / "kestrane" / "My Novel" / "ch1.md"), "the current text");
  EXPECT_EQ(sync::scan_local_files(world.a).size(), 3u);
  // From then on the state is the new server's: nothing moves.
  const SyncStatus settled = world.sync_a();
  EXPECT_EQ(errors_of(settled), "");
  EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
  EXPECT_TRUE(settled.conflicts.empty());
}

// A name the server holds a chapter under is, here, a link to a file outside
// the project, a named pipe or a folder: nothing is read or written there, no
// run hangs on the pipe, and no run keeps a copy of the server's text as if
// the writer had changed a chapter (it made one more copy at every run).
TEST_P(SyncEngineOn, ANameHeldHereByNoFileOfTheProjectTakesNothingFromTheServer) {
  SyncWorld world(GetParam());
  for (const std::string name : {"link.md", "pipe.md", "folder.md", "ch.md"}) {
    write_text_file(world.b / name, "b's " + name);
  }
  ASSERT_EQ(errors_of(world.sync_b()), "");
  const fs::path outside = world.devices.path() / "outside.md";
  write_text_file(outside, "private, outside the project");
  fs::create_symlink(outside, world.a / "link.md");
  ASSERT_EQ(::mkfifo((world.a / "pipe.md").c_str(), 0644), 0);
  fs::create_directories(world.a / "folder.md");
  for (int run = 0; run < 2; ++run) {
    const SyncStatus status = world.sync_a();
    EXPECT_TRUE(status.conflicts.empty()) << status.conflicts.front().copy;
    EXPECT_EQ(status.files_uploaded, 0u);
    std::vector<std::string> errors = status.errors;
    std::sort(errors.begin(), errors.end());
    std::vector<std::string> expected;
    for (const std::string name : {"folder.md", "link.md", "pipe.md"}) {
      expected.push_back("Download " + name +
                         ": something other than a file of the project is at that name here; left as it is");
    }
    EXPECT_EQ(errors, expected);
  }
  EXPECT_EQ(read_all(world.a / "ch.md"), "b's ch.md");
  EXPECT_EQ(read_all(outside), "private, outside the project");
  EXPECT_TRUE(fs::is_symlink(world.a / "link.md"));
  EXPECT_TRUE(fs::is_fifo(world.a / "pipe.md"));
  EXPECT_EQ(sync::scan_local_files(world.a).size(), 1u);
  EXPECT_EQ(read_all(world.remote("link.md")), "b's link.md");
  EXPECT_EQ(std::distance(fs::directory_iterator(world.remote("")), fs::directory_iterator()),
            GetParam() == "apache" ? 5 : 4);
}

// A chapter whose name is near the system's limit (a long heading in Chinese)
// changed on both computers: its copy takes a name cut to fit, instead of a
// download that failed at every run and left the chapter unsynced for good.
TEST_P(SyncEngineOn, AConflictOnALongNameKeepsACopyWhoseNameFits) {
  SyncWorld world(GetParam());
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "\u7ae0";  // 240 bytes
  long_name += ".md";
  write_text_file(world.a / long_name, "base");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.a / long_name, "from a");
  write_text_file(world.b / long_name, "from b");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  const SyncStatus conflicted = world.sync_b();
  EXPECT_EQ(errors_of(conflicted), "");
  ASSERT_EQ(conflicted.conflicts.size(), 1u);
  const std::string copy = conflicted.conflicts[0].copy;
  EXPECT_LE(copy.size(), 255u);
  EXPECT_TRUE(utf8::is_valid(copy)) << copy;
  EXPECT_NE(copy.find(".conflict-"), std::string::npos) << copy;
  EXPECT_TRUE(copy.ends_with(".md")) << copy;
  EXPECT_EQ(read_all(world.b / long_name), "from b");
  EXPECT_EQ(read_all(world.b / copy), "from a");
  const SyncStatus received = world.sync_a();
  EXPECT_EQ(errors_of(received), "");
  EXPECT_EQ(read_all(world.a / long_name), "from b");
  EXPECT_EQ(read_all(world.a / copy), "from a");
  // The other side hears of it under the chapter's whole name.
  ASSERT_EQ(received.conflicts.size(), 1u);
  EXPECT_EQ(received.conflicts[0].path, long_name);
  EXPECT_EQ(received.conflicts[0].copy, copy);
  for (const SyncStatus& settled : {world.sync_b(), world.sync_a()}) {
    EXPECT_EQ(errors_of(settled), "");
    EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
  }
}

// A disk that fills up while the run brings files: the file that would not
// leave the room kept free is not kept (nothing of it is left), the run
// names it and brings nothing more, and the next run with room brings the
// rest from where this one stopped.
TEST_P(SyncEngineOn, DownloadsStopBeforeTheDiskFillsAndTheNextRunGoesOn) {
  struct Case {
    const char* name;
    bool grows;  // the file grows on the server after the listing (else the listing announces its size)
  };
  for (const Case& c : {Case{"announced", false}, Case{"grown after the listing", true}}) {
    SCOPED_TRACE(c.name);
    SyncWorld world(GetParam());
    const std::string big(4u << 20, 'x');
    write_text_file(world.a / "a.md", std::string(20'000, 'a'));
    write_text_file(world.a / "b.md", c.grows ? "small for now" : big);
    write_text_file(world.a / "c.md", std::string(20'000, 'c'));
    ASSERT_EQ(errors_of(world.sync_a()), "");

    // A disk of 3 MiB holding the project alone (what a write has begun counts).
    std::uint64_t disk = 3u << 20;
    const auto used = [&] {
      std::uint64_t total = 0;
      for (const auto& entry : fs::recursive_directory_iterator(world.b)) {
        if (entry.is_regular_file()) total += entry.file_size();
      }
      return total;
    };
    sync::RunOptions options;
    options.keep_free_bytes = 512u << 10;
    options.free_space = [&](std::string_view) -> std::optional<std::uint64_t> {
      return disk - std::min(disk, used());
    };
    options.on_transferred = [&](std::string_view path) {
      // Another computer's upload between the listing and the download.
      if (c.grows && path == "a.md")
        webdav::put(webdav::Connection{world.url, "ana", "pw"}, "kestrane/My Novel/b.md", big);
    };
    const SyncStatus stopped = sync::sync_now(world.root_b.path(), world.b.string(), options);
    EXPECT_EQ(errors_of(stopped),
              "Sync stopped: too little free disk space to download b.md. Free some space and sync again.\n");
    EXPECT_EQ(stopped.files_downloaded, 1u);
    EXPECT_EQ(read_all(world.b / "a.md"), std::string(20'000, 'a'));
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(world.b)) {
      left.push_back(fs::relative(entry.path(), world.b).string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"a.md"});

    disk = 64u << 20;
    const SyncStatus next = sync::sync_now(world.root_b.path(), world.b.string(), options);
    EXPECT_EQ(errors_of(next), "");
    EXPECT_EQ(next.files_downloaded, 2u);
    EXPECT_EQ(next.files_uploaded, 0u);
    EXPECT_TRUE(next.conflicts.empty());
    EXPECT_EQ(read_all(world.b / "b.md"), big);
    EXPECT_EQ(read_all(world.b / "c.md"), std::string(20'000, 'c'));
    const SyncStatus settled = world.sync_b();
    EXPECT_EQ(errors_of(settled), "");
    EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
  }
}

// A folder of the project that another, smaller file system is mounted on
// (a memory card, a network share) keeps its own room free: a download into
// it is measured there, not on the project's disk. Run in a mount namespace
// of a child's own, where that is allowed.
TEST_P(SyncEngineOn, DownloadsIntoAFolderOfAnotherFileSystemKeepItsRoom) {
  SyncWorld world(GetParam());
  const std::string big(700u << 10, 'x');
  write_text_file(world.a / "a.md", "# One\n");
  write_text_file(world.a / "card" / "big.md", big);
  ASSERT_EQ(errors_of(world.sync_a()), "");
  fs::create_directories(world.b / "card");

  const int outcome = test::in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (world.b / "card").c_str(), "tmpfs", 0, "size=1m") != 0) {
      ::_exit(2);
    }
    sync::RunOptions options;
    options.keep_free_bytes = 512u << 10;
    const SyncStatus run = sync::sync_now(world.root_b.path(), world.b.string(), options);
    const bool stopped =
        errors_of(run) ==
        "Sync stopped: too little free disk space to download card/big.md. Free some space and sync again.\n";
    if (!stopped) std::fprintf(stderr, "errors: %s", errors_of(run).c_str());
    // Nothing of it is left there, and what came before it (on the project's own disk) is kept.
    return stopped && read_all(world.b / "a.md") == "# One\n" && fs::is_empty(world.b / "card");
  });
  if (outcome == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(outcome, 0);
}

TEST(SyncEngine, DisabledAndUnreachable) {
  TempDir root("kestrane-sync-root");
  TempDir project("kestrane-project");
  const SyncStatus disabled = sync::sync_now(root.path(), project.path().string());
  EXPECT_EQ(disabled.errors, std::vector<std::string>{"Sync is not enabled"});
  EXPECT_FALSE(disabled.last_sync);

  sync::save_sync_config(root.path(), project.path().string(), {true, "http://127.0.0.1:1", "", "", 30});
  const SyncStatus down = sync::sync_now(root.path(), project.path().string());
  ASSERT_EQ(down.errors.size(), 1u);
  EXPECT_EQ(down.errors[0].rfind("Failed to list remote: WebDAV PROPFIND failed: ", 0), 0u) << down.errors[0];
  EXPECT_FALSE(fs::exists(sync::sync_dir(root.path(), project.path().string()) / "sync-state.json"));
}

// The lock file a run holds across programs is the sync folder's own: one
// replaced by a link (to nothing yet, outside the data root) or by a named
// pipe is neither followed nor made, and the run goes on without it.
TEST(SyncEngine, TheRunLockIsNeverMadeOrOpenedThroughALink) {
  TempDir root("kestrane-sync-root");
  TempDir project("kestrane-project");
  TempDir outside("kestrane-outside");
  sync::save_sync_config(root.path(), project.path().string(), {true, "http://127.0.0.1:1", "", "", 30});
  const fs::path lock = sync::sync_dir(root.path(), project.path().string()) / "run.lock";
  const std::vector<std::pair<const char*, std::function<void()>>> swaps = {
      {"a link to nothing outside", [&] { fs::create_symlink(outside.path() / "made.lock", lock); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", lock); }},
  };
  for (const auto& [what, swap] : swaps) {
    fs::remove(lock);
    fs::remove(outside.path() / "made.lock");
    swap();
    const SyncStatus status = sync::sync_now(root.path(), project.path().string());
    ASSERT_EQ(status.errors.size(), 1u) << what;
    EXPECT_TRUE(status.errors[0].starts_with("Failed to list remote: ")) << what << ": " << status.errors[0];
    EXPECT_FALSE(fs::exists(outside.path() / "made.lock")) << what;
  }
}

TEST(SyncEngine, BadServerAnswersGiveErrorsAndLeaveLocalFilesWhole) {
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path project = devices.path() / "N";
  write_text_file(project / "mine.md", "keep me");
  // The listing names a file outside the collection, one on another host,
  // two with "..", a percent-encoded one and a good one; PUT answers 507 and
  // GET of the good file cuts the body short.
  test::FakeHttpServer server([](const test::RecordedRequest& request) {
    test::CannedReply reply;
    if (request.method == "MKCOL") {
      reply.status = 405;
    } else if (request.method == "PROPFIND") {
      reply.status = 207;
      reply.body =
          R"(<?xml version="1.0"?><x:multistatus xmlns:x="DAV:">)"
          R"(<x:response><x:href>/dav/kestrane/N/</x:href><x:propstat><x:prop><x:resourcetype><x:collection/>)"
          R"(</x:resourcetype></x:prop></x:propstat></x:response>)"
          R"(<x:response><x:href>/dav/kestrane/N/../../escape.md</x:href></x:response>)"
          R"(<x:response><x:href>/dav/kestrane/N/sub/../inside.md</x:href></x:response>)"
          R"(<x:response><x:href>http://elsewhere.example/dav/kestrane/N/far.md</x:href></x:response>)"
          R"(<x:response><x:href>/other/kestrane/N/stray.md</x:href></x:response>)"
          R"(<x:response><x:href>/dav/kestrane/N/%E7%AB%A0%201.md</x:href><x:propstat><x:prop>)"
          R"(<x:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</x:getlastmodified></x:prop></x:propstat></x:response>)"
          R"(<x:response><x:href>/dav/kestrane/N/mine.md</x:href><x:propstat><x:prop>)"
          R"(<x:getlastmodified>Sun, 06 Nov 2094 08:49:37 GMT</x:getlastmodified></x:prop></x:propstat></x:response>)"
          R"(</x:multistatus>)";
    } else if (request.method == "PUT") {
      reply.status = 507;
    } else if (request.method == "GET") {
      // The network goes quiet before the reply.
      reply.delay = std::chrono::milliseconds(1500);
      reply.body = "late";
    }
    return reply;
  });
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url() + "/dav", "", "", 30});
  const SyncStatus status = sync::sync_now(root.path(), project.string(), {std::chrono::milliseconds(500)});
  const std::string all = errors_of(status);
  EXPECT_NE(all.find("Download 章 1.md: WebDAV GET failed: "), std::string::npos) << all;
  EXPECT_EQ(read_all(project / "mine.md"), "keep me");
  EXPECT_FALSE(fs::exists(project / "章 1.md"));
  std::set<std::string> asked;
  for (const auto& request : server.requests()) {
    if (request.method == "GET") asked.insert(request.target);
  }
  EXPECT_EQ(all.find("inside.md"), std::string::npos) << all;
  EXPECT_EQ(asked.count("/dav/kestrane/N/escape.md") + asked.count("/escape.md") +
                asked.count("/dav/kestrane/N/inside.md") + asked.count("/dav/kestrane/N/far.md") +
                asked.count("/dav/kestrane/N/other/kestrane/N/stray.md"),
            0u);
  for (const auto& entry : fs::recursive_directory_iterator(devices.path())) {
    EXPECT_EQ(entry.path().filename().string().find("kestrane-tmp"), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(fs::exists(devices.path() / "escape.md"));
}

// The reply of a server whose collection holds nothing: a listing names the
// collection alone, a look at one file finds none.
std::string test_collection_only(const test::RecordedRequest& request) {
  if (request.header("Depth") == "0") return R"(<d:multistatus xmlns:d="DAV:"/>)";
  return R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>)" + request.target +
         R"(/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat>)"
         R"(</d:response></d:multistatus>)";
}

// A password typed into the address never shows in what the writer reads.
TEST(SyncEngine, APutRefusedForSpaceIsAnUploadErrorWithoutTheAddressCredentials) {
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path project = devices.path() / "N";
  write_text_file(project / "a.md", "x");
  test::FakeHttpServer server([](const test::RecordedRequest& request) {
    test::CannedReply reply;
    reply.status = request.method == "PROPFIND" ? 207 : request.method == "PUT" ? 507 : 201;
    if (request.method == "PROPFIND") reply.body = test_collection_only(request);
    return reply;
  });
  const std::string with_password = "http://ana:hunter2@" + server.base_url().substr(std::string("http://").size());
  sync::save_sync_config(root.path(), project.string(), {true, with_password, "", "", 30});
  const SyncStatus status = sync::sync_now(root.path(), project.string());
  EXPECT_EQ(status.errors, std::vector<std::string>{"Upload a.md: WebDAV PUT " + server.base_url() +
                                                    "/kestrane/N/a.md returned 507 Insufficient Storage"});
  EXPECT_EQ(webdav::without_credentials("https://ana:p@ss:w@h:8/x@y"), "https://h:8/x@y");
  EXPECT_EQ(webdav::without_credentials("https://h/a@b"), "https://h/a@b");
}

TEST(SyncEngine, AListingPastItsLimitOfEntriesIsAClearError) {
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path project = devices.path() / "N";
  write_text_file(project / "a.md", "x");
  std::string listing = R"(<d:multistatus xmlns:d="DAV:">)";
  for (std::size_t i = 0; i <= webdav::MultistatusReader::kMaxListingEntries; ++i) {
    listing += "<d:response><d:href>/kestrane/N/f" + std::to_string(i) + ".md</d:href></d:response>";
  }
  listing += "</d:multistatus>";
  test::FakeHttpServer server([&](const test::RecordedRequest& request) {
    test::CannedReply reply;
    reply.status = request.method == "PROPFIND" ? 207 : 201;
    if (request.method == "PROPFIND") reply.body = listing;
    return reply;
  });
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "", "", 30});
  const SyncStatus status = sync::sync_now(root.path(), project.string());
  EXPECT_EQ(status.errors, std::vector<std::string>{"Failed to list remote: WebDAV PROPFIND " + server.base_url() +
                                                    "/kestrane/N listed more than 100000 entries"});
  EXPECT_FALSE(status.last_sync);
}

// A download goes to disk as it arrives, never whole into memory, and one
// past its limit, or a listing past its own, is a clear error that leaves
// nothing behind.
TEST(SyncEngine, DownloadsAndListingsAreStreamedWithinTheirLimits) {
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path project = devices.path() / "N";
  fs::create_directories(project);
  constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;
  bool huge_listing = false;
  test::FakeHttpServer server([&](const test::RecordedRequest& request) {
    test::CannedReply reply;
    reply.status = 201;
    if (request.method == "PROPFIND") {
      reply.status = 207;
      reply.body = R"(<d:multistatus xmlns:d="DAV:">)";
      if (huge_listing) {
        reply.filler = webdav::kMaxListingBytes + 1;
        reply.unannounced = true;
        return reply;
      }
      reply.body +=
          "<d:response><d:href>/kestrane/N/big.md</d:href></d:response>"
          "<d:response><d:href>/kestrane/N/huge.md</d:href></d:response></d:multistatus>";
    } else if (request.method == "GET") {
      reply.status = 200;
      reply.filler = request.target.ends_with("/big.md") ? kLimit - 1024 : kLimit + 1;
      reply.unannounced = true;
    }
    return reply;
  });
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "", "", 30});
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  sync::RunOptions options;
  options.max_file_bytes = kLimit;
  const SyncStatus status = sync::sync_now(root.path(), project.string(), options);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(status.errors, std::vector<std::string>{"Download huge.md: WebDAV GET " + server.base_url() +
                                                    "/kestrane/N/huge.md sent more than 64 MiB"});
  EXPECT_EQ(fs::file_size(project / "big.md"), kLimit - 1024);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB more at the peak";
  EXPECT_FALSE(fs::exists(project / "huge.md"));
  for (const auto& entry : fs::directory_iterator(project)) {
    EXPECT_EQ(entry.path().filename().string().find("kestrane-tmp"), std::string::npos) << entry.path();
  }

  huge_listing = true;
  const SyncStatus listed = sync::sync_now(root.path(), project.string(), options);
  EXPECT_EQ(listed.errors, std::vector<std::string>{"Failed to list remote: WebDAV PROPFIND " + server.base_url() +
                                                    "/kestrane/N sent more than 64 MiB"});
}

// A run short of descriptors cannot list the project's deep folders: it
// stops there and says so. Nothing of those folders passes for deleted here
// (the other computer's newer text would go into a conflict copy, and this
// side's older text over it on the server).
TEST(SyncEngine, ARunThatCannotListTheProjectStopsAndSaysSo) {
  SyncWorld world("rclone");
  std::string deep;
  for (int i = 0; i < 24; ++i) deep += "d" + std::to_string(i) + "/";
  deep += "ch.md";
  write_text_file(world.a / deep, "old\n");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.b / deep, "old\nnew from b\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");

  SyncStatus scarce_run;
  {
    const test::ScarceDescriptors scarce(16);
    scarce_run = world.sync_a();
  }
  EXPECT_EQ(errors_of(scarce_run), "Failed to list the project's files: IO error: Too many open files (os error 24)\n");
  EXPECT_TRUE(scarce_run.conflicts.empty());
  EXPECT_EQ(scarce_run.files_uploaded, 0u);
  EXPECT_EQ(read_all(world.remote(deep)), "old\nnew from b\n");

  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  EXPECT_EQ(next.files_downloaded, 1u);
  EXPECT_TRUE(next.conflicts.empty());
  EXPECT_EQ(read_all(world.a / deep), "old\nnew from b\n");
}

// A project folder that is a link to a folder outside the project is never
// written through by a download, nor read by the scan.
TEST(SyncEngine, ADownloadNeverGoesThroughAFolderLinkedOutOfTheProject) {
  TempDir served_parent("kestrane-dav");
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path served = served_parent.path() / "root";
  write_text_file(served / "kestrane" / "N" / "sub" / "ch.md", "from the server");
  write_text_file(served / "kestrane" / "N" / "top.md", "top");
  const fs::path project = devices.path() / "N";
  const fs::path outside = devices.path() / "outside";
  fs::create_directories(project);
  write_text_file(outside / "private.md", "not part of the project");
  fs::create_directory_symlink(outside, project / "sub");
  test::RcloneWebDav server(served, "ana", "pw");
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "ana", "pw", 30});
  const SyncStatus status = sync::sync_now(root.path(), project.string());
  EXPECT_EQ(read_all(project / "top.md"), "top");
  EXPECT_FALSE(fs::exists(outside / "ch.md"));
  ASSERT_EQ(status.errors.size(), 1u) << errors_of(status);
  EXPECT_EQ(status.errors[0].rfind("Download sub/ch.md: Path not allowed: ", 0), 0u) << status.errors[0];
  EXPECT_FALSE(fs::exists(served / "kestrane" / "N" / "sub" / "private.md"));
}

// A server that answers every LOCK with 423 Locked costs a run one short
// wait, not one for each file: every file goes at the next sync, and no file
// asks for its lock more than twice past the run's few waits.
TEST(SyncEngine, ABusyServerCostsARunOneBoundedWaitNotOneForEachFile) {
  TempDir root("kestrane-sync-root");
  TempDir devices("kestrane-devices");
  const fs::path project = devices.path() / "N";
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) write_text_file(project / ("ch" + std::to_string(i) + ".md"), "text");
  test::FakeHttpServer server([](const test::RecordedRequest& request) {
    test::CannedReply reply;
    if (request.method == "PROPFIND") {
      reply.status = 207;
      reply.body = test_collection_only(request);
    } else if (request.method == "LOCK") {
      reply.status = 423;
    } else {
      reply.status = 201;
    }
    return reply;
  });
  sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "", "", 30});
  const SyncStatus status = sync::sync_now(root.path(), project.string());
  EXPECT_EQ(status.files_uploaded, 0u);
  ASSERT_EQ(status.errors.size(), static_cast<std::size_t>(kFiles)) << errors_of(status);
  for (const std::string& error : status.errors) {
    EXPECT_TRUE(error.ends_with(": another computer is sending this file; it goes at the next sync")) << error;
  }
  std::size_t locks = 0;
  std::size_t puts = 0;
  for (const auto& request : server.requests()) {
    locks += request.method == "LOCK";
    puts += request.method == "PUT";
  }
  EXPECT_EQ(puts, 0u);
  // The batch's lock of the collection, each file's in the batch and on its
  // own, and one more after each of the run's waits.
  const auto waits = static_cast<std::size_t>(sync::LockBook::kWaitBudget / sync::LockBook::kWaitStep);
  EXPECT_LE(locks, 1 + 2 * kFiles + waits);
}

// A PUT answered 207 Multi-Status counts as stored only where the reply
// names the file itself with a success and nothing with a failure: an empty
// or broken body, or a success for another resource, says nothing of the file.
TEST(SyncEngine, APutAnswered207IsStoredOnlyWhenTheReplyNamesTheFile) {
  const auto body = [](const std::string& responses) {
    return R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)" + responses + "</d:multistatus>";
  };
  const auto named = [](const std::string& href, const std::string& status) {
    return "<d:response><d:href>" + href + "</d:href><d:status>HTTP/1.1 " + status + "</d:status></d:response>";
  };
  struct Case {
    std::string name;
    std::string reply;
    std::string refusal;  // the status the upload's error names; none: stored
  };
  const std::vector<Case> cases = {
      {"empty", "", "207 Multi-Status"},
      {"not XML", "<d:multistatus xmlns:d=\"DAV:\"><d:response>", "207 Multi-Status"},
      {"no status", body("<d:response><d:href>/kestrane/N/%E7%AB%A0.md</d:href></d:response>"), "207 Multi-Status"},
      {"a success for another file", body(named("/kestrane/N/other.md", "200 OK")), "207 Multi-Status"},
      {"a success for the collection", body(named("/kestrane/N/", "200 OK")), "207 Multi-Status"},
      {"a success for the file and a failure",
       body(named("/kestrane/N/%E7%AB%A0.md", "200 OK") + named("/kestrane/N/", "424 Failed Dependency")),
       "424 Failed Dependency"},
      {"a success for the file", body(named("/kestrane/N/%E7%AB%A0.md", "201 Created")), ""},
      {"a success for the file at another host", body(named("http://dav.example/kestrane/N/%e7%ab%a0.md", "200 OK")),
       ""},
  };
  for (const Case& c : cases) {
    TempDir root("kestrane-sync-root");
    TempDir devices("kestrane-devices");
    const fs::path project = devices.path() / "N";
    write_text_file(project / "章.md", "text");
    test::FakeHttpServer server([&](const test::RecordedRequest& request) {
      test::CannedReply reply;
      reply.status = 201;
      if (request.method == "PROPFIND") {
        reply.status = 207;
        reply.body = test_collection_only(request);
      } else if (request.method == "LOCK") {
        reply.status = 405;
      } else if (request.method == "PUT") {
        reply.status = 207;
        reply.body = c.reply;
      }
      return reply;
    });
    sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "", "", 30});
    const SyncStatus status = sync::sync_now(root.path(), project.string());
    EXPECT_EQ(status.files_uploaded, c.refusal.empty() ? 1u : 0u) << c.name;
    EXPECT_EQ(errors_of(status), c.refusal.empty() ? ""
                                                   : "Upload 章.md: WebDAV PUT " + server.base_url() +
                                                         "/kestrane/N/%E7%AB%A0.md returned " + c.refusal + "\n")
        << c.name;
  }
}

// The collection is listed in one request where the server lists a whole
// tree; a server that answers such a request as one of depth 1 (every
// sub-collection then looks empty) has those folders listed one by one, and
// one that refuses it, or answers it with no listing (no body, a body cut
// short, a multistatus naming nothing), is listed folder by folder. A
// folder's own listing that names nothing is no empty folder but an error:
// nothing is sent over what the server may hold.
TEST(SyncEngine, TheWholeTreeIsListedAtOnceWhereTheServerCan) {
  struct Kind {
    std::string name;
    std::size_t listings;  // one for the tree, one more for a folder that looked empty, or one for each folder
    std::string error;
  };
  const std::vector<Kind> kinds = {
      {"whole tree", 1, ""},
      {"depth 1 for any depth", 2, ""},
      {"refuses depth infinity", 3, ""},
      {"an empty body for depth infinity", 3, ""},
      {"a cut body for depth infinity", 3, ""},
      {"no entry for depth infinity", 3, ""},
      {"a cut body for every depth", 2,
       "Failed to list remote: WebDAV PROPFIND {url}/kestrane/N returned no listing\n"},
  };
  for (const Kind& kind : kinds) {
    const std::string& server_kind = kind.name;
    TempDir root("kestrane-sync-root");
    TempDir devices("kestrane-devices");
    const fs::path project = devices.path() / "N";
    write_text_file(project / "top.md", "written here");
    const auto response = [](const std::string& href, bool collection) {
      return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" +
             (collection ? "<d:collection/>" : "") + "</d:resourcetype></d:prop></d:propstat></d:response>";
    };
    test::FakeHttpServer server([&](const test::RecordedRequest& request) {
      test::CannedReply reply;
      reply.status = 201;
      if (request.method == "PROPFIND") {
        const bool infinity = request.header("Depth") == "infinity";
        if (infinity && server_kind == "refuses depth infinity") {
          reply.status = 403;
          return reply;
        }
        reply.status = 207;
        if (infinity && server_kind == "an empty body for depth infinity") return reply;
        const bool cut =
            server_kind == "a cut body for every depth" || (infinity && server_kind == "a cut body for depth infinity");
        reply.body = R"(<d:multistatus xmlns:d="DAV:">)";
        if (infinity && server_kind == "no entry for depth infinity") {
        } else if (request.target == "/kestrane/N") {
          reply.body += response("/kestrane/N/", true) + response("/kestrane/N/top.md", false) +
                        response("/kestrane/N/part/", true);
          if (infinity && server_kind == "whole tree") reply.body += response("/kestrane/N/part/deep.md", false);
        } else if (request.target == "/kestrane/N/part") {
          reply.body += response("/kestrane/N/part/", true) + response("/kestrane/N/part/deep.md", false);
        }
        if (cut) {
          reply.body.resize(reply.body.size() - 20);
        } else {
          reply.body += "</d:multistatus>";
        }
      } else if (request.method == "GET") {
        reply.status = 200;
        reply.body = "text of " + request.target;
      }
      return reply;
    });
    sync::save_sync_config(root.path(), project.string(), {true, server.base_url(), "", "", 30});
    const SyncStatus status = sync::sync_now(root.path(), project.string());
    std::string error = kind.error;
    if (const auto at = error.find("{url}"); at != std::string::npos) error.replace(at, 5, server.base_url());
    EXPECT_EQ(errors_of(status), error) << server_kind;
    EXPECT_EQ(read_all(project / "top.md"), "written here") << server_kind;
    std::size_t listings = 0;
    std::size_t sent = 0;
    for (const auto& request : server.requests()) {
      listings += request.method == "PROPFIND" && request.header("Depth") != "0";
      sent += request.method == "PUT";
    }
    EXPECT_EQ(listings, kind.listings) << server_kind;
    if (!error.empty()) {
      EXPECT_EQ(sent, 0u) << server_kind;
      continue;
    }
    EXPECT_EQ(status.files_downloaded, 1u) << server_kind;
    EXPECT_EQ(read_all(project / "part/deep.md"), "text of /kestrane/N/part/deep.md") << server_kind;
  }
}

// A listing of the whole tree that does not arrive within the time of one
// request (a large project on a slow line) costs the run that time, not the
// run: the collection is then listed folder by folder.
TEST(SyncEngine, AWholeTreeListingThatTimesOutIsListedFolderByFolder) {
  SyncWorld world("rclone");
  write_text_file(world.remote("part/ch.md"), "from the server");
  test::HoldingProxy proxy(world.url);
  sync::save_sync_config(world.root_a.path(), world.a.string(), {true, proxy.base_url() + "/", "ana", "pw", 30});
  proxy.hold_reply_to("PROPFIND ", "/My%20Novel ");
  const SyncStatus status = sync::sync_now(world.root_a.path(), world.a.string(), {std::chrono::milliseconds(1500)});
  const bool held = proxy.wait_until_held(std::chrono::seconds(0));
  proxy.release();
  ASSERT_TRUE(held);
  EXPECT_EQ(errors_of(status), "");
  EXPECT_EQ(status.files_downloaded, 1u);
  EXPECT_EQ(read_all(world.a / "part/ch.md"), "from the server");
}

TEST(SyncEngine, AStalledServerTimesOut) {
  TempDir root("kestrane-sync-root");
  TempDir project("kestrane-project");
  test::FakeHttpServer server([](const test::RecordedRequest&) {
    test::CannedReply reply;
    reply.delay = std::chrono::milliseconds(3000);
    return reply;
  });
  sync::save_sync_config(root.path(), project.path().string(), {true, server.base_url(), "", "", 30});
  const auto started = std::chrono::steady_clock::now();
  const SyncStatus status = sync::sync_now(root.path(), project.path().string(), {std::chrono::milliseconds(300)});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900 * 3));
  ASSERT_EQ(status.errors.size(), 1u);
  EXPECT_EQ(status.errors[0].rfind("Failed to list remote: WebDAV PROPFIND failed: ", 0), 0u) << status.errors[0];
}

TEST_P(SyncEngineOn, OverlappingRunsOfOneProjectTakeTurns) {
  SyncWorld world(GetParam());
  for (int i = 0; i < 20; ++i) write_text_file(world.a / ("c" + std::to_string(i) + ".md"), std::string(2000, 'x'));
  std::vector<SyncStatus> results(3);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = world.sync_a(); });
  for (auto& thread : threads) thread.join();
  std::uint32_t uploads = 0;
  for (const auto& result : results) {
    EXPECT_EQ(errors_of(result), "");
    uploads += result.files_uploaded;
  }
  // One run uploads everything; the runs after it find nothing to do.
  EXPECT_EQ(uploads, 20u);
}

// A folder on the server where the project has a file of that name, made
// there by another computer: the file cannot go, and the writer reads why
// in the same words on every server, whether it goes alone or in a batch
// under the lock of the whole collection.
TEST_P(SyncEngineOn, AFileWhoseNameTheServerGivesAFolderIsToldSo) {
  SyncWorld world(GetParam());
  for (const char* folder : {"", "/My Novel", "/My Novel/x.md", "/My Novel/part", "/My Novel/part/y.md"}) {
    webdav::mkcol({world.url, "ana", "pw"}, std::string("kestrane") + folder);
  }
  write_text_file(world.a / "x.md", "file");
  write_text_file(world.a / "part/y.md", "file");
  const std::string told =
      "Upload part/y.md: the server holds a folder of that name\nUpload x.md: the server holds a folder of that name\n";
  const SyncStatus alone = world.sync_a();
  EXPECT_EQ(errors_of(alone), told);
  EXPECT_EQ(alone.files_uploaded, 0u);
  for (int i = 0; i < 8; ++i) write_text_file(world.a / ("c" + std::to_string(i) + ".md"), "text");
  const SyncStatus batch = world.sync_a();
  EXPECT_EQ(errors_of(batch), told);
  EXPECT_EQ(batch.files_uploaded, 8u);
  EXPECT_TRUE(fs::is_directory(world.remote("x.md")));
}

// Another program on this computer (a second instance, or one started
// without the hand-over) syncing the same project waits for the run under
// way, and a holder killed in the middle of its run holds nobody up: the
// waiting run then goes, gives back the lock the killed one left and sends
// the file.
TEST_P(SyncEngineOn, ARunOfAnotherProgramWaitsAndAKilledHolderHoldsNobodyUp) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  write_text_file(world.a / "new.md", "new text");
  int inside[2];
  ASSERT_EQ(::pipe(inside), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(inside[0]);
    sync::RunOptions options;
    options.on_lock_taken = [&](std::string_view) {
      // Holds the run, with the server's lock on the file, until killed.
      (void)!::write(inside[1], "x", 1);
      while (true) ::pause();
    };
    try {
      sync::sync_now(world.root_a.path(), world.a.string(), options);
    } catch (...) {
    }
    ::_exit(0);
  }
  ::close(inside[1]);
  char byte = 0;
  ASSERT_EQ(::read(inside[0], &byte, 1), 1) << "the other program's run never took its lock";
  ::close(inside[0]);

  std::atomic<bool> killed{false};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> finished{false};
  SyncStatus waited;
  std::thread run([&] {
    sync::RunOptions options;
    options.on_lock_taken = [&](std::string_view) {
      if (!killed) overlapped = true;
    };
    waited = sync::sync_now(world.root_a.path(), world.a.string(), options);
    finished = true;
  });
  // Time enough for a run that does not wait to get under way; a run that
  // waits, as it should, cannot end meanwhile whatever the machine's load.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(finished) << "the run did not wait for the other program's";
  killed = true;
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  run.join();
  EXPECT_FALSE(overlapped) << "both runs sent files at once";
  EXPECT_EQ(errors_of(waited), "");
  EXPECT_EQ(waited.files_uploaded, 1u);
  EXPECT_EQ(read_all(world.remote("new.md")), "new text");
  const SyncStatus received = world.sync_b();
  EXPECT_EQ(errors_of(received), "");
  EXPECT_EQ(read_all(world.b / "new.md"), "new text");
}

TEST_P(SyncEngineOn, TwoDevicesOverManyRandomRoundsLoseNothing) {
  SyncWorld world(GetParam());
  const char* seed = std::getenv("KESTRANE_SYNC_SEED");
  std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atoi(seed)) : 37u);
  const std::vector<std::string> files{"a.md", "b.md", "sub/c.md", "sub/deeper/d.txt"};
  std::set<std::string> written;
  int counter = 0;
  auto edit = [&](const fs::path& project) {
    const std::string& file = files[random() % files.size()];
    const std::string line = "line " + std::to_string(++counter) + "\n";
    const std::string before = fs::exists(project / file) ? read_all(project / file) : "";
    write_text_file(project / file, before + line);
    written.insert(line);
  };
  for (int round = 0; round < 25; ++round) {
    if (random() % 3 != 0) edit(world.a);
    if (random() % 3 != 0) edit(world.b);
    if (random() % 2) {
      world.sync_a();
      world.sync_b();
    } else {
      world.sync_b();
      world.sync_a();
    }
  }
  for (int settle = 0; settle < 3; ++settle) {
    world.sync_a();
    world.sync_b();
  }
  std::string everything;
  for (const auto& [path, file] : sync::scan_local_files(world.a)) everything += read_all(world.a / path);
  for (const std::string& line : written) EXPECT_NE(everything.find(line), std::string::npos) << line;
  // Both devices end with the same files and texts.
  const auto on_a = sync::scan_local_files(world.a);
  const auto on_b = sync::scan_local_files(world.b);
  ASSERT_EQ(on_a.size(), on_b.size());
  for (const auto& [path, file] : on_a) EXPECT_EQ(read_all(world.a / path), read_all(world.b / path)) << path;
}

// Two computers whose runs start together, round after round, each having
// edited the same few chapters: no line either one wrote goes missing, and
// after quiet rounds both hold the same files.
TEST_P(SyncEngineOn, TwoDevicesSyncingAtOnceLoseNothing) {
  SyncWorld world(GetParam());
  const char* seed = std::getenv("KESTRANE_SYNC_SEED");
  std::mt19937 random(seed != nullptr ? static_cast<unsigned>(std::atoi(seed)) : 11u);
  const std::vector<std::string> files{"a.md", "b.md", "sub/c.md"};
  std::vector<std::string> written;
  int counter = 0;
  auto edit = [&](const fs::path& project, const std::string& who) {
    const std::string& file = files[random() % files.size()];
    const std::string line = who + " line " + std::to_string(++counter) + "\n";
    const std::string before = fs::exists(project / file) ? read_all(project / file) : "";
    write_text_file(project / file, before + line);
    written.push_back(line);
  };
  for (int round = 0; round < 30; ++round) {
    edit(world.a, "a");
    if (random() % 2) edit(world.a, "a");
    edit(world.b, "b");
    // Both runs start at the same moment.
    std::atomic<int> ready{0};
    std::thread other([&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      world.sync_a();
    });
    ++ready;
    while (ready < 2) std::this_thread::yield();
    world.sync_b();
    other.join();
  }
  for (int settle = 0; settle < 3; ++settle) {
    world.sync_a();
    world.sync_b();
  }
  std::string everything;
  for (const auto& [path, file] : sync::scan_local_files(world.a)) everything += read_all(world.a / path);
  for (const std::string& line : written) EXPECT_NE(everything.find(line), std::string::npos) << "lost: " << line;
  const auto on_a = sync::scan_local_files(world.a);
  const auto on_b = sync::scan_local_files(world.b);
  std::set<std::string> names_a, names_b;
  for (const auto& [path, file] : on_a) names_a.insert(path);
  for (const auto& [path, file] : on_b) names_b.insert(path);
  EXPECT_EQ(names_a, names_b);
  for (const auto& [path, file] : on_a) {
    if (on_b.count(path)) {
      EXPECT_EQ(read_all(world.a / path), read_all(world.b / path)) << path;
    }
  }
}

// A run killed while it holds the lock of a new file's upload: the lock
// stays on the server for a minute (on rclone with an empty file the lock
// made). The other computer takes nothing from that file, and the next run
// of the killed one gives its own lock back and sends the file.
TEST_P(SyncEngineOn, ALockLeftByAKilledRunIsGivenBackAndItsEmptyFileIsNoChapter) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.a / "new.md", "new text");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    sync::RunOptions options;
    options.on_lock_taken = [](std::string_view path) {
      if (path == "new.md") ::raise(SIGKILL);
    };
    try {
      sync::sync_now(world.root_a.path(), world.a.string(), options);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed holding the lock";
  const std::string device = sync::load_sync_state(world.root_a.path(), world.a.string()).device_id;
  ASSERT_FALSE(device.empty());
  if (GetParam() == "apache") {
    // Apache names the lock's owner in its lock discovery: the lock is found
    // there even without the run's own note of it.
    const auto locks = webdav::locks_on({world.url, "ana", "pw"}, "kestrane/My Novel/new.md");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].owner, sync::lock_owner(device));
    fs::remove(sync::sync_dir(world.root_a.path(), world.a.string()) / "held-locks.json");
  } else {
    EXPECT_EQ(fs::file_size(world.remote("new.md")), 0u);
  }

  const SyncStatus meanwhile = world.sync_b();
  EXPECT_EQ(errors_of(meanwhile), "");
  EXPECT_EQ(meanwhile.files_downloaded, 0u);
  EXPECT_TRUE(meanwhile.changed.empty());
  EXPECT_FALSE(fs::exists(world.b / "new.md"));

  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  EXPECT_EQ(next.files_uploaded, 1u);
  EXPECT_TRUE(next.conflicts.empty());
  EXPECT_EQ(read_all(world.remote("new.md")), "new text");
  const SyncStatus received = world.sync_b();
  EXPECT_EQ(errors_of(received), "");
  EXPECT_EQ(received.files_downloaded, 1u);
  EXPECT_EQ(read_all(world.b / "new.md"), "new text");
  // The device keeps its name from run to run.
  EXPECT_EQ(sync::load_sync_state(world.root_a.path(), world.a.string()).device_id, device);
}

// The journal of the locks a run holds is written for a batch of uploads at
// once, not for each file (it was three times a file, each with two syncs):
// as each file goes, the journal names the locks of its whole batch.
TEST_P(SyncEngineOn, TheLockJournalIsWrittenForABatchOfUploadsAtOnce) {
  SyncWorld world(GetParam());
  constexpr int kFiles = 100;
  for (int i = 0; i < kFiles; ++i) write_text_file(world.a / ("part/ch" + std::to_string(i) + ".md"), "text");
  const fs::path journal = sync::sync_dir(world.root_a.path(), world.a.string()) / "held-locks.json";
  // Apache shows locks in its lock discovery: each batch is sent under one
  // lock of the whole collection, not a lock for each file.
  const webdav::Connection connection{world.url, "ana", "pw"};
  int seen_under_collection_lock = 0;
  std::set<std::string> journals;
  sync::RunOptions options;
  options.on_lock_taken = [&](std::string_view path) {
    journals.insert(read_all(journal));
    if (GetParam() != "apache" || path.find("ch1") == std::string_view::npos) return;
    const auto locks = webdav::locks_on(connection, "kestrane/My Novel");
    seen_under_collection_lock += locks.size() == 1;
  };
  const SyncStatus first = sync::sync_now(world.root_a.path(), world.a.string(), options);
  EXPECT_EQ(errors_of(first), "");
  EXPECT_EQ(first.files_uploaded, static_cast<std::uint32_t>(kFiles));
  if (GetParam() == "apache") {
    EXPECT_EQ(seen_under_collection_lock, 11);  // ch1, ch10 .. ch19
  }
  EXPECT_LE(journals.size(), 4u) << "the journal was written anew for each file";
  // Every lock was given back: the other computer takes every file.
  const SyncStatus other = world.sync_b();
  EXPECT_EQ(errors_of(other), "");
  EXPECT_EQ(other.files_downloaded, static_cast<std::uint32_t>(kFiles));
}

// A run killed while a batch holds the lock of the whole collection: the
// next run gives that lock back from its journal and sends what is left, and
// the other computer meanwhile takes only whole files.
TEST_P(SyncEngineOn, ACollectionLockLeftByAKilledRunIsGivenBack) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch0.md", "zero");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  for (int i = 1; i <= 10; ++i)
    write_text_file(world.a / ("ch" + std::to_string(i) + ".md"), "text " + std::to_string(i));
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    sync::RunOptions options;
    options.on_lock_taken = [](std::string_view path) {
      if (path == "ch5.md") ::raise(SIGKILL);
    };
    try {
      sync::sync_now(world.root_a.path(), world.a.string(), options);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed holding the lock";

  const SyncStatus meanwhile = world.sync_b();
  EXPECT_EQ(errors_of(meanwhile), "");
  for (const auto& [path, file] : sync::scan_local_files(world.b)) {
    EXPECT_EQ(read_all(world.b / path), read_all(world.a / path)) << path;
  }
  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  EXPECT_TRUE(next.conflicts.empty());
  EXPECT_EQ(world.sync_b().files_downloaded + meanwhile.files_downloaded, 11u);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(read_all(world.b / ("ch" + std::to_string(i) + ".md")), "text " + std::to_string(i));
  }
}

// In a folder that held many files at the run's listing, a batch looks at
// each file's server copy on its own under the collection's lock: a file
// that appeared there since (written on the server past any lock) is kept
// beside the chapter, not overwritten.
TEST_P(SyncEngineOn, ABatchInALargeFolderLooksAtEachFileUnderTheLock) {
  // rclone keeps what it listed of its folder and never sees a file written
  // there behind its back; a writer through it is held off by the lock.
  if (GetParam() == "rclone") GTEST_SKIP() << "rclone does not see files written behind its back";
  SyncWorld world(GetParam());
  for (int i = 0; i < 300; ++i) write_text_file(world.a / ("big/old" + std::to_string(i) + ".md"), "old");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  for (int i = 0; i < 10; ++i) write_text_file(world.a / ("big/new" + std::to_string(i) + ".md"), "mine");
  sync::RunOptions options;
  bool written = false;
  options.on_lock_taken = [&](std::string_view path) {
    if (path != "big/new5.md" || std::exchange(written, true)) return;
    write_text_file(world.remote("big/new5.md"), "theirs");
  };
  const SyncStatus run = sync::sync_now(world.root_a.path(), world.a.string(), options);
  EXPECT_EQ(errors_of(run), "");
  ASSERT_EQ(run.conflicts.size(), 1u);
  EXPECT_EQ(run.conflicts[0].path, "big/new5.md");
  EXPECT_EQ(read_all(world.a / "big/new5.md"), "mine");
  EXPECT_EQ(read_all(world.a / run.conflicts[0].copy), "theirs");
}

// A batch of uploads while another computer holds the lock of one of its
// files: the batch cannot lock the whole collection, each file is locked on
// its own, and only that one waits for the next sync.
TEST_P(SyncEngineOn, ABatchBesideAnotherComputersLockSendsEveryOtherFile) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch0.md", "zero");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  for (int i = 1; i <= 10; ++i) write_text_file(world.a / ("ch" + std::to_string(i) + ".md"), "text");
  const webdav::Connection connection{world.url, "ana", "pw"};
  const webdav::LockReply theirs = webdav::lock(connection, "kestrane/My Novel/ch5.md", sync::lock_owner("other"));
  ASSERT_EQ(theirs.outcome, webdav::LockReply::Outcome::held);
  const SyncStatus blocked = world.sync_a();
  EXPECT_EQ(errors_of(blocked), "Upload ch5.md: another computer is sending this file; it goes at the next sync\n");
  EXPECT_EQ(blocked.files_uploaded, 9u);
  ASSERT_TRUE(webdav::unlock(connection, "kestrane/My Novel/ch5.md", theirs.token));
  EXPECT_EQ(world.sync_a().files_uploaded, 1u);
  EXPECT_EQ(read_all(world.remote("ch5.md")), "text");
}

// While another computer holds the lock of the whole collection, no upload
// the server did not store is counted (Apache answers the LOCK and the PUT
// of a new file with 207 Multi-Status holding 423 Locked): the files go at
// the next sync.
TEST_P(SyncEngineOn, UploadsUnderAnotherComputersCollectionLockGoAtTheNextSync) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  write_text_file(world.a / "ch1.md", "one, revised");
  write_text_file(world.a / "new.md", "new text");
  const webdav::Connection connection{world.url, "ana", "pw"};
  const webdav::LockReply theirs =
      webdav::lock(connection, "kestrane/My Novel", sync::lock_owner("other"), /*whole_collection=*/true);
  ASSERT_EQ(theirs.outcome, webdav::LockReply::Outcome::held);

  const SyncStatus blocked = world.sync_a();
  EXPECT_EQ(blocked.files_uploaded, 0u);
  EXPECT_EQ(errors_of(blocked),
            "Upload ch1.md: another computer is sending this file; it goes at the next sync\n"
            "Upload new.md: another computer is sending this file; it goes at the next sync\n");
  EXPECT_EQ(read_all(world.remote("ch1.md")), "one");
  EXPECT_FALSE(fs::exists(world.remote("new.md")));

  ASSERT_TRUE(webdav::unlock(connection, "kestrane/My Novel", theirs.token));
  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  EXPECT_EQ(next.files_uploaded, 2u);
  EXPECT_TRUE(next.conflicts.empty());
  EXPECT_EQ(read_all(world.remote("ch1.md")), "one, revised");
  EXPECT_EQ(read_all(world.remote("new.md")), "new text");
}

// Behind a proxy that rewrites the Host header, as nginx does by default, a
// server that checks a lock's tag against the address it was reached at
// refuses the tag (rclone answers 412): the files still go, and no copy of
// the writer's own earlier text is kept as if another computer had written it.
TEST_P(SyncEngineOn, ALockTagAProxyMadeTheServerRefuseIsNoConflict) {
  SyncWorld world(GetParam());
  HostRewritingRelay relay(world.url);
  for (const auto& [root, project] : {std::pair{&world.root_a, &world.a}, std::pair{&world.root_b, &world.b}}) {
    sync::save_sync_config(root->path(), project->string(), {true, relay.base_url(), "ana", "pw", 30});
  }
  constexpr int kFiles = 10;
  const auto chapter = [](int i) { return "ch" + std::to_string(i) + ".md"; };
  for (int i = 0; i < kFiles; ++i) write_text_file(world.a / chapter(i), "first " + std::to_string(i));
  const SyncStatus first = world.sync_a();
  EXPECT_EQ(errors_of(first), "");
  EXPECT_EQ(first.files_uploaded, static_cast<std::uint32_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) write_text_file(world.a / chapter(i), "second " + std::to_string(i));

  const SyncStatus second = world.sync_a();
  EXPECT_EQ(errors_of(second), "");
  EXPECT_EQ(second.files_uploaded, static_cast<std::uint32_t>(kFiles));
  EXPECT_TRUE(second.conflicts.empty());
  EXPECT_EQ(sync::scan_local_files(world.a).size(), static_cast<std::size_t>(kFiles)) << "a copy was kept";
  const SyncStatus other = world.sync_b();
  EXPECT_EQ(errors_of(other), "");
  EXPECT_EQ(other.files_downloaded, static_cast<std::uint32_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(read_all(world.remote(chapter(i))), "second " + std::to_string(i));
    EXPECT_EQ(read_all(world.b / chapter(i)), "second " + std::to_string(i));
  }

  // Every request reached the server with the server's own address as its
  // Host; rclone refused the tag naming the relay's.
  int tags_refused = 0;
  const auto forwarded = relay.forwarded();
  ASSERT_FALSE(forwarded.empty());
  for (const auto& request : forwarded) {
    EXPECT_EQ(request.host, relay.upstream_host()) << request.method;
    tags_refused += request.method == "PUT" && request.if_header.starts_with("<") && request.status == 412;
  }
  if (GetParam() == "rclone") {
    EXPECT_GE(tags_refused, 1);
  }
}

// A lock another computer holds is not taken for this one's: the file goes
// at the next sync, and the empty file that lock made reaches no one.
TEST_P(SyncEngineOn, ALockAnotherComputerHoldsKeepsTheFileForTheNextSync) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "ch1.md", "one");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  write_text_file(world.a / "new.md", "new text");
  const webdav::Connection connection{world.url, "ana", "pw"};
  const webdav::LockReply theirs = webdav::lock(connection, "kestrane/My Novel/new.md", sync::lock_owner("other"));
  ASSERT_EQ(theirs.outcome, webdav::LockReply::Outcome::held);

  const SyncStatus blocked = world.sync_a();
  EXPECT_EQ(errors_of(blocked), "Upload new.md: another computer is sending this file; it goes at the next sync\n");
  const SyncStatus other = world.sync_b();
  EXPECT_EQ(errors_of(other), "");
  EXPECT_EQ(other.files_downloaded, 1u);
  EXPECT_FALSE(fs::exists(world.b / "new.md"));

  ASSERT_TRUE(webdav::unlock(connection, "kestrane/My Novel/new.md", theirs.token));
  EXPECT_EQ(world.sync_a().files_uploaded, 1u);
  EXPECT_EQ(world.sync_b().files_downloaded, 1u);
  EXPECT_EQ(read_all(world.b / "new.md"), "new text");
}

// A run killed half-way (SIGKILL, in a child process of its own) leaves each
// local manuscript with either its old bytes or the server's, never a mix or
// a cut, adds no file that passes for a manuscript, and the next run finishes
// the work without losing an edit on either side.
TEST_P(SyncEngineOn, ARunKilledHalfWayLeavesEveryManuscriptWhole) {
  SyncWorld world(GetParam());
  constexpr int kChanged = 120;  // revised on device b: downloads over a's files
  constexpr int kAdded = 120;    // new on device b: downloads of files a lacks
  constexpr int kMine = 20;      // new on device a: uploads
  auto name = [](std::string_view kind, int i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    return std::string(kind) + "/" + std::string(kind) + number + ".md";
  };
  // Each text is unique and long enough that a cut one could not pass for whole.
  auto text = [](const std::string& path, std::string_view version) {
    std::string body = "# " + path + " (" + std::string(version) + ")\n";
    while (body.size() < 24'000) body += std::string(version) + " line of " + path + "\n";
    return body;
  };
  for (int i = 0; i < kChanged; ++i) write_text_file(world.a / name("changed", i), text(name("changed", i), "old"));
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  for (int i = 0; i < kChanged; ++i) write_text_file(world.b / name("changed", i), text(name("changed", i), "new"));
  for (int i = 0; i < kAdded; ++i) write_text_file(world.b / name("added", i), text(name("added", i), "new"));
  const SyncStatus revised = world.sync_b();
  ASSERT_EQ(errors_of(revised), "");
  ASSERT_EQ(revised.files_uploaded, static_cast<std::uint32_t>(kChanged + kAdded));
  for (int i = 0; i < kMine; ++i) write_text_file(world.a / name("mine", i), text(name("mine", i), "mine"));

  // A download takes the place of the old file, so a revised file has
  // arrived once its name holds another file: a stat each, cheap enough to
  // keep up with the run on a loaded machine (reading every file each round
  // let the run finish before the third was seen).
  std::vector<ino_t> old_files;
  for (int i = 0; i < kChanged; ++i) {
    struct stat info {};
    ASSERT_EQ(::stat((world.a / name("changed", i)).c_str(), &info), 0);
    old_files.push_back(info.st_ino);
  }
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    try {
      sync::sync_now(world.root_a.path(), world.a.string());
    } catch (...) {
    }
    ::_exit(0);
  }
  // Killed once a third of the revised files have arrived: the rest of them
  // and every added file are still to come.
  auto arrived = [&] {
    int count = 0;
    for (int i = 0; i < kChanged; ++i) {
      struct stat info {};
      count += ::stat((world.a / name("changed", i)).c_str(), &info) == 0 && info.st_ino != old_files[i];
    }
    return count;
  };
  int status = 0;
  bool ended_early = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (arrived() < kChanged / 3 && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended_early = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended_early) {
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended before it was killed";

  std::set<std::string> expected;
  int changed_new = 0;
  int added_present = 0;
  for (int i = 0; i < kChanged; ++i) {
    const std::string path = name("changed", i);
    expected.insert(path);
    const std::string now = read_all(world.a / path);
    EXPECT_TRUE(now == text(path, "old") || now == text(path, "new")) << path << " is cut or mixed";
    changed_new += now == text(path, "new");
  }
  for (int i = 0; i < kAdded; ++i) {
    const std::string path = name("added", i);
    expected.insert(path);
    if (!fs::exists(world.a / path)) continue;
    ++added_present;
    EXPECT_EQ(read_all(world.a / path), text(path, "new")) << path << " is cut";
  }
  for (int i = 0; i < kMine; ++i) {
    expected.insert(name("mine", i));
    EXPECT_EQ(read_all(world.a / name("mine", i)), text(name("mine", i), "mine"));
  }
  EXPECT_GE(changed_new, kChanged / 3);
  EXPECT_LT(changed_new + added_present, kChanged + kAdded) << "nothing was left for the next run";
  for (const auto& [path, file] : sync::scan_local_files(world.a)) {
    EXPECT_TRUE(expected.count(path)) << path << " was left behind by the killed run";
  }

  // The next run completes; then both devices hold every text, and nothing
  // moves any more.
  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  for (const fs::path& device : {world.a, world.b}) {
    const auto files = sync::scan_local_files(device);
    EXPECT_EQ(files.size(), expected.size()) << device;
    for (int i = 0; i < kChanged; ++i)
      EXPECT_EQ(read_all(device / name("changed", i)), text(name("changed", i), "new"));
    for (int i = 0; i < kAdded; ++i) EXPECT_EQ(read_all(device / name("added", i)), text(name("added", i), "new"));
    for (int i = 0; i < kMine; ++i) EXPECT_EQ(read_all(device / name("mine", i)), text(name("mine", i), "mine"));
  }
  for (const SyncStatus& settled : {world.sync_a(), world.sync_b()}) {
    EXPECT_EQ(errors_of(settled), "");
    EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
  }
}

// Runs `sync_now` of device a in a child process that is killed (SIGKILL)
// the moment `path` has been sent or brought, before the run's state names it.
void sync_a_killed_after(SyncWorld& world, std::string_view path) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    sync::RunOptions options;
    options.on_transferred = [path](std::string_view done) {
      if (done == path) ::raise(SIGKILL);
    };
    try {
      sync::sync_now(world.root_a.path(), world.a.string(), options);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was not killed after " << path;
}

// A run killed after a transfer reached its end (the server stored the
// upload, or the download took the chapter's place) and before it wrote its
// state: the other computer then takes that text and revises it. The next
// run brings the revision, as if the killed run had finished: no copy of
// the older text is kept beside it, and the older text does not go back
// over the revision on the server.
TEST_P(SyncEngineOn, ARunKilledAfterATransferBeforeItsStateTakesTheOtherComputersRevision) {
  struct Case {
    const char* name;
    bool upload;  // the killed run sent the chapter (else it brought it)
  };
  for (const Case& c : {Case{"upload", true}, Case{"download", false}}) {
    SCOPED_TRACE(c.name);
    SyncWorld world(GetParam());
    write_text_file(world.a / "part/ch1.md", "one\n");
    write_text_file(world.a / "ch2.md", "untouched\n");
    ASSERT_EQ(errors_of(world.sync_a()), "");
    ASSERT_EQ(errors_of(world.sync_b()), "");
    const std::string second = c.upload ? "one\ntwo from a\n" : "one\ntwo from b\n";
    write_text_file((c.upload ? world.a : world.b) / "part/ch1.md", second);
    if (!c.upload) {
      ASSERT_EQ(errors_of(world.sync_b()), "");
    }
    sync_a_killed_after(world, "part/ch1.md");
    ASSERT_EQ(read_all(world.a / "part/ch1.md"), second);
    ASSERT_EQ(read_all(world.remote("part/ch1.md")), second);
    // The lock the killed upload held runs out (within a minute).
    const fs::path journal = sync::sync_dir(world.root_a.path(), world.a.string()) / "held-locks.json";
    sync::LockBook(webdav::Connection{world.url, "ana", "pw"}, journal,
                   sync::lock_owner(sync::load_sync_state(world.root_a.path(), world.a.string()).device_id))
        .release_left_over();

    // The other computer takes that text (it is its own, after a download)
    // and revises it.
    const SyncStatus took = world.sync_b();
    ASSERT_EQ(errors_of(took), "");
    ASSERT_EQ(read_all(world.b / "part/ch1.md"), second);
    const std::string third = second + "three from b\n";
    write_text_file(world.b / "part/ch1.md", third);
    ASSERT_EQ(errors_of(world.sync_b()), "");

    const SyncStatus next = world.sync_a();
    EXPECT_EQ(errors_of(next), "");
    EXPECT_TRUE(next.conflicts.empty()) << next.conflicts.front().copy;
    EXPECT_EQ(next.files_uploaded, 0u);
    EXPECT_EQ(read_all(world.a / "part/ch1.md"), third);
    EXPECT_EQ(read_all(world.remote("part/ch1.md")), third);
    EXPECT_EQ(sync::scan_local_files(world.a).size(), 2u);
    for (const SyncStatus& settled : {world.sync_b(), world.sync_a()}) {
      EXPECT_EQ(errors_of(settled), "");
      EXPECT_EQ(settled.files_uploaded + settled.files_downloaded, 0u);
    }
    EXPECT_EQ(read_all(world.b / "part/ch1.md"), third);
  }
}

// A computer that had only ever brought chapters (its state names no device
// yet) brings one revised elsewhere and sends one of its own in the same run,
// and is killed after the sending: the note of what it brought outlives the
// state the first lock writes, so the other computer's next revision of that
// chapter is taken as such, not kept as a conflict under the older text.
TEST_P(SyncEngineOn, AKilledRunsFirstLockKeepsTheNotesOfWhatItBroughtBefore) {
  SyncWorld world(GetParam());
  write_text_file(world.b / "ch1.md", "one\n");
  write_text_file(world.b / "ch2.md", "untouched\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(sync::load_sync_state(world.root_a.path(), world.a.string()).device_id, "");
  write_text_file(world.b / "ch1.md", "one\ntwo from b\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.a / "ch2.md", "revised on a\n");
  sync_a_killed_after(world, "ch2.md");
  ASSERT_EQ(read_all(world.a / "ch1.md"), "one\ntwo from b\n");
  ASSERT_EQ(read_all(world.remote("ch2.md")), "revised on a\n");
  const fs::path locks = sync::sync_dir(world.root_a.path(), world.a.string()) / "held-locks.json";
  sync::LockBook(webdav::Connection{world.url, "ana", "pw"}, locks,
                 sync::lock_owner(sync::load_sync_state(world.root_a.path(), world.a.string()).device_id))
      .release_left_over();

  const std::string third = "one\ntwo from b\nthree from b\n";
  write_text_file(world.b / "ch1.md", third);
  ASSERT_EQ(errors_of(world.sync_b()), "");
  const SyncStatus next = world.sync_a();
  EXPECT_EQ(errors_of(next), "");
  EXPECT_TRUE(next.conflicts.empty()) << next.conflicts.front().copy;
  EXPECT_EQ(next.files_uploaded, 0u);
  EXPECT_EQ(read_all(world.a / "ch1.md"), third);
  EXPECT_EQ(read_all(world.remote("ch1.md")), third);
  EXPECT_EQ(read_all(world.a / "ch2.md"), "revised on a\n");
}

// A chapter rewritten in place with a text of the same length, its time of
// change put back as it was (a tool that keeps times, or two saves within
// one tick of a coarse clock): it is still a change. It goes to the server,
// and the other computer's later revision does not take its place unseen.
TEST_P(SyncEngineOn, AChangeThatKeepsTheSizeAndTimeOfAChapterIsStillSent) {
  SyncWorld world(GetParam());
  const fs::path chapter = world.a / "ch1.md";
  write_text_file(chapter, "first text\n");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  struct stat before {};
  ASSERT_EQ(::stat(chapter.c_str(), &before), 0);
  write_text_file(chapter, "other text\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, chapter.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(chapter.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  const SyncStatus sent = world.sync_a();
  EXPECT_EQ(errors_of(sent), "");
  EXPECT_EQ(sent.files_uploaded, 1u);
  EXPECT_EQ(read_all(world.remote("ch1.md")), "other text\n");

  // Had it not gone, the other computer's revision would replace it here.
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.b / "ch1.md", read_all(world.b / "ch1.md") + "more from b\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  std::string everything;
  for (const auto& [path, file] : sync::scan_local_files(world.a)) everything += read_all(world.a / path);
  EXPECT_NE(everything.find("other text\n"), std::string::npos) << "lost; a holds: " << everything;
  EXPECT_EQ(read_all(chapter), "other text\nmore from b\n");
}

// A chapter whose text did not change here, only its time (touched, saved
// unchanged, checked out again) or its status (its mode, a backup's hard link
// to it), while the other computer revised it: the revision takes its place,
// with no copy of the older text and without that text going back over the
// revision on the server.
TEST_P(SyncEngineOn, AChapterTouchedButNotChangedHereTakesTheOtherComputersRevision) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> touch;
    bool synced_before_digests = false;  // a state of an earlier version, with no digest of the text
  };
  const std::vector<Case> cases = {
      {"touched", [](const fs::path& file) { set_mtime_checked(file, 2'000'000'000); }},
      {"mode changed",
       [](const fs::path& file) { fs::permissions(file, fs::perms::group_write, fs::perm_options::add); }},
      {"linked",
       [](const fs::path& file) {
         fs::create_hard_link(file, file.parent_path().parent_path().parent_path() / "backup.md");
       }},
      {"linked, synced before digests were kept",
       [](const fs::path& file) {
         fs::create_hard_link(file, file.parent_path().parent_path().parent_path() / "backup.md");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld world(GetParam());
    write_text_file(world.a / "part/ch1.md", "one\n");
    ASSERT_EQ(errors_of(world.sync_a()), "");
    ASSERT_EQ(errors_of(world.sync_b()), "");
    if (c.synced_before_digests) {
      sync::SyncState state = sync::load_sync_state(world.root_a.path(), world.a.string());
      state.local_digests.clear();
      sync::save_sync_state(world.root_a.path(), world.a.string(), state);
    }
    write_text_file(world.b / "part/ch1.md", "one\ntwo from b\n");
    ASSERT_EQ(errors_of(world.sync_b()), "");
    c.touch(world.a / "part/ch1.md");

    const SyncStatus next = world.sync_a();
    EXPECT_EQ(errors_of(next), "");
    EXPECT_TRUE(next.conflicts.empty()) << next.conflicts.front().copy;
    EXPECT_EQ(next.files_uploaded, 0u);
    EXPECT_EQ(read_all(world.a / "part/ch1.md"), "one\ntwo from b\n");
    EXPECT_EQ(read_all(world.remote("part/ch1.md")), "one\ntwo from b\n");
    EXPECT_EQ(sync::scan_local_files(world.a).size(), 1u);
  }
}

// The same while the run goes on: a link made to a chapter between the scan
// and its download (a restore's snapshot of the files it would replace, a
// backup) is no change of its text either.
TEST_P(SyncEngineOn, AChapterLinkedDuringTheRunStillTakesTheOtherComputersRevision) {
  SyncWorld world(GetParam());
  write_text_file(world.a / "a.md", "a\n");
  write_text_file(world.a / "b.md", "b\n");
  ASSERT_EQ(errors_of(world.sync_a()), "");
  ASSERT_EQ(errors_of(world.sync_b()), "");
  write_text_file(world.b / "a.md", "a\ntwo from b\n");
  write_text_file(world.b / "b.md", "b\ntwo from b\n");
  ASSERT_EQ(errors_of(world.sync_b()), "");

  sync::RunOptions options;
  options.on_transferred = [&](std::string_view path) {
    if (path == "a.md") fs::create_hard_link(world.a / "b.md", world.a.parent_path() / "linked-b.md");
  };
  const SyncStatus next = sync::sync_now(world.root_a.path(), world.a.string(), options);
  EXPECT_EQ(errors_of(next), "");
  EXPECT_TRUE(next.conflicts.empty()) << next.conflicts.front().copy;
  EXPECT_EQ(next.files_downloaded, 2u);
  EXPECT_EQ(next.files_uploaded, 0u);
  EXPECT_EQ(read_all(world.a / "b.md"), "b\ntwo from b\n");
  EXPECT_EQ(read_all(world.remote("b.md")), "b\ntwo from b\n");
  EXPECT_EQ(sync::scan_local_files(world.a).size(), 2u);
}

}  // namespace
}  // namespace kestrane
