// The publishing commands over their inputs: the channel settings, the image
// reader of the publish flow and the texts the page receives.

#include "commands/publish.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "commands/catalog/publish.hpp"
#include "commands/export.hpp"
#include "commands/export_state.hpp"
#include "commands/settings_file.hpp"
#include "program/command_bindings.hpp"
#include "lib/wire/wire_text.hpp"
#include "services/files/read_scope.hpp"
#include "support/dispatch_harness.hpp"
#include "support/fake_http_server.hpp"
#include "services/export/pandoc.hpp"
#include "support/child_process.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace kestrane {
namespace {

TEST(PublishCommands, OnlyImageFilesAreRead) {
  test::TempDir dir;
  read_scope::ReadScope scope;
  scope.open_project("main", dir.path().string());
  const auto read_image_file = [&](const std::string& path) {
    return commands::read_image_file(path, scope, {"main"});
  };
  const std::string png_bytes("\x89PNG\r\n\x1a\n\0", 9);
  const auto png = dir.write_file("pics/a.PNG", png_bytes);
  EXPECT_EQ(read_image_file(png.string()), std::vector<std::uint8_t>(png_bytes.begin(), png_bytes.end()));
  // Each kind by its content, whatever the picture's name says.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"b.jpg", "\xFF\xD8\xFF\xE0"},
           {"c.gif", "GIF89a.."},
           {"d.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)},
           {"e.svg", "\xEF\xBB\xBF\n <?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
           {"png-named.jpeg", png_bytes}}) {
    const auto path = dir.write_file(name, content);
    EXPECT_EQ(read_image_file(path.string()).size(), content.size()) << name;
  }
  const auto key = dir.write_file("id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----");
  const auto notes = dir.write_file("notes.md", "secret");
  // A file dressed as a picture is not one: a key renamed, an empty file, text.
  const auto dressed = dir.write_file("cover.png", "-----BEGIN OPENSSH PRIVATE KEY-----");
  const auto empty = dir.write_file("blank.png", "");
  const auto text = dir.write_file("page.svg", "<html><body>not a picture</body></html>");
  for (const auto& path : {key, notes, dir.path() / ".png", dressed, empty, text}) {
    EXPECT_EQ(test::error_of([&] { read_image_file(path.string()); }),
              "Invalid input: not an image file: " + path.string());
  }
  const std::string missing = (dir.path() / "missing.jpg").string();
  EXPECT_EQ(test::error_of([&] { read_image_file(missing); }), "File not found: " + missing);
}

// A picture reaches the page as a list of numbers: one larger than a picture
// needs is refused by its size before anything is read, saying the bound.
TEST(PublishCommands, APictureOverTheBoundIsRefusedSayingSo) {
  test::TempDir dir;
  read_scope::ReadScope scope;
  scope.open_project("main", dir.path().string());
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  for (const std::uint64_t size : {commands::kImageReadLimit, commands::kImageReadLimit + 1}) {
    const auto path = dir.write_file("big-" + std::to_string(size) + ".png", png);
    std::filesystem::resize_file(path, size);
    const std::string error = test::error_of([&] { commands::read_image_file(path.string(), scope, {"main"}); });
    EXPECT_EQ(error, size > commands::kImageReadLimit ? "IO error: File too large (over 32 MiB): " + path.string()
                                                      : "(no error)");
  }
}

// Where a picture may be read from: a project open in a window, or a file the
// writer chose; judged where the name leads once links and ".." are followed.
TEST(PublishCommands, PicturesAreReadOnlyInsideAnOpenProjectOrWhereTheWriterChose) {
  test::TempDir project;
  test::TempDir elsewhere;
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  const std::string inside = project.write_file("img/a.png", png).string();
  const std::string outside = elsewhere.write_file("private.png", png).string();
  const std::string beside = elsewhere.write_file("beside.png", png).string();
  const std::string link = (project.path() / "img" / "link.png").string();
  std::filesystem::create_symlink(outside, link);
  const std::string up = project.path().string() + "/img/../../" + elsewhere.path().filename().string();

  read_scope::ReadScope scope;
  scope.open_project("main", project.path().string());
  struct Case {
    std::string path;
    std::vector<std::string> windows;
    bool allowed;
  };
  const auto check = [&](const std::vector<Case>& cases, const char* when) {
    for (const Case& c : cases) {
      const std::string error = test::error_of([&] { commands::read_image_file(c.path, scope, c.windows); });
      EXPECT_EQ(error, c.allowed ? "(no error)" : "Path not allowed: " + c.path) << when << ": " << c.path;
    }
  };
  check({{inside, {"main"}, true},
         {project.path().string() + "/img/../img/a.png", {"main"}, true},
         {inside, {"other"}, false},  // the project's window has gone
         {outside, {"main"}, false},
         {link, {"main"}, false},  // a link inside leading out counts as outside
         {up + "/private.png", {"main"}, false}},
        "before a choice");

  scope.add_chosen({outside});
  check({{outside, {"main"}, true},
         {outside, {}, true},
         {link, {"main"}, true},  // the same chosen picture, by a link
         {up + "/private.png", {"main"}, true},
         {beside, {"main"}, false}},  // the folder of a chosen file is not chosen
        "after a choice");

  scope.close_project("main");
  check({{inside, {"main"}, false}, {outside, {"main"}, true}}, "after the project closed");
  // A missing picture says so wherever it would be.
  EXPECT_EQ(test::error_of([&] { commands::read_image_file(inside + ".gone.png", scope, {}); }),
            "File not found: " + inside + ".gone.png");
}

// What is no regular file under a picture's name is refused at once, saying
// what it is; nothing waits on a named pipe.
TEST(PublishCommands, APipeOrAFolderNamedAsAPictureIsRefusedAtOnce) {
  test::TempDir dir;
  read_scope::ReadScope scope;
  scope.open_project("main", dir.path().string());
  const std::string pipe = (dir.path() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (dir.path() / "folder.png").string();
  std::filesystem::create_directory(folder);
  EXPECT_EQ(test::error_of([&] { commands::read_image_file(pipe, scope, {"main"}); }),
            "IO error: Not a regular file (named pipe): " + pipe);
  EXPECT_EQ(test::error_of([&] { commands::read_image_file(folder, scope, {"main"}); }),
            "IO error: Is a directory (os error 21)");
}

// A folder of the project swapped for a link to another place while pictures
// are read from it: the picture read is the project's, or none, never the
// one the link leads to, however the swap falls between the judging of the
// name and the read.
TEST(PublishCommands, AFolderSwappedForALinkNeverGivesAPictureFromOutside) {
  namespace fs = std::filesystem;
  test::TempDir temp;
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  const fs::path swap = temp.path() / "project" / "swap";
  const fs::path spare = temp.path() / "spare";
  temp.write_file("project/swap/a.png", png + "inside");
  temp.write_file("outside/a.png", png + "OUTSIDE");
  fs::create_directory_symlink(temp.path() / "outside", spare);
  read_scope::ReadScope scope;
  scope.open_project("main", (temp.path() / "project").string());
  const std::string picture = (swap / "a.png").string();

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
  });
  long inside = 0;
  long outside = 0;
  long refused = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (long i = 0; outside == 0 && std::chrono::steady_clock::now() < until; ++i) {
    if (i >= 20'000 && inside >= 100 && refused >= 100) break;
    try {
      const std::vector<std::uint8_t> bytes = commands::read_image_file(picture, scope, {"main"});
      const std::string text(bytes.begin(), bytes.end());
      ++(text.ends_with("OUTSIDE") ? outside : inside);
    } catch (const AppError&) {
      ++refused;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
  EXPECT_GT(refused, 0);
}

// The page's calls: the watcher makes the calling window's project readable.
TEST(PublishCommands, TheWatchedProjectOfTheCallingWindowIsReadable) {
  test::TempDir project;
  test::TempDir elsewhere;
  const std::string png("\x89PNG\r\n\x1a\n\0", 9);
  const std::string inside = project.write_file("a.png", png).string();
  const std::string outside = elsewhere.write_file("b.png", png).string();
  test::DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  const auto call = [&](const std::string& name, const std::string& body) {
    test::ReplyRecorder recorder;
    EXPECT_TRUE(harness.call(name, body, recorder));
    EXPECT_TRUE(recorder.wait_for(1));
    return recorder.replies().at(0).json;
  };
  const auto read = [&](const std::string& path) {
    return call("read_image_bytes", R"({"path":)" + wire::write_compact(wire::Json(path)) + "}");
  };
  const std::string refused_inside = wire::write_compact(wire::Json("Path not allowed: " + inside));
  EXPECT_EQ(read(inside), refused_inside);
  EXPECT_EQ(
      call("start_file_watcher", R"({"dirPath":)" + wire::write_compact(wire::Json(project.path().string())) + "}"),
      "null");
  EXPECT_EQ(read(inside), "[137,80,78,71,13,10,26,10,0]");
  EXPECT_EQ(read(outside), wire::write_compact(wire::Json("Path not allowed: " + outside)));
  EXPECT_EQ(call("stop_file_watcher", ""), "null");
  EXPECT_EQ(read(inside), refused_inside);
}

TEST(PublishCommands, TheConversionUsesTheStoredPandocPath) {
  test::TempDir root;
  test::TempDir tools;
  const auto fake = tools.write_file("my-pandoc",
                                     "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'pandoc 0'; exit 0; fi\n"
                                     "cat >/dev/null; printf '<p>from override</p>'\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  settings::update_global_settings(root.path(), [&](models::GlobalSettings& s) { s.pandoc_path = fake.string(); });
  EXPECT_EQ(commands::convert_markdown_with_settings(root.path(), "x"), "<p>from override</p>");
}

/// A child of this process running Pandoc's conversion of a post, once one
/// runs; 0 when none does within `limit`.
int conversion_running(std::chrono::seconds limit) {
  const std::string parent = std::to_string(::getpid());
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = test::read_all(entry.path() / "stat");
      const auto closing = stat.rfind(')');
      if (closing == std::string::npos) continue;
      std::istringstream fields(stat.substr(closing + 2));
      std::string state;
      std::string ppid;
      fields >> state >> ppid;
      if (ppid != parent) continue;
      if (test::read_all(entry.path() / "cmdline").find(std::string(pandoc::kPostMarkdown)) != std::string::npos) {
        return std::stoi(name);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// A post whose footnote cites itself sends the installed Pandoc into a loop
// that would last until the conversion's limit. The window's Stop, and its
// closing, end it at once.
TEST(PublishCommands, TheWindowsStopAndItsClosingEndARunawayConversion) {
  ASSERT_TRUE(pandoc::find(std::nullopt));
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the window closes" : "Stop");
    test::TempDir root;
    test::DispatchHarness harness;
    commands::bind_export_commands(*harness.table);
    harness.table->bind(catalog::convert_markdown_to_html,
                        [&](std::string markdown, const command::CallingWindow& window, commands::ExportState& runs) {
                          return commands::convert_markdown_for_window(root.path(), markdown, window.label, runs);
                        });
    test::ReplyRecorder converted;
    ASSERT_TRUE(
        harness.call("convert_markdown_to_html", R"({"markdown":"Text[^1].\n\n[^1]: See [^1].\n"})", converted));
    const int pid = conversion_running(std::chrono::seconds(60));
    ASSERT_GT(pid, 0) << "pandoc never started";
    // A Stop from another window is not this one's.
    test::ReplyRecorder elsewhere;
    ASSERT_TRUE(harness.call("cancel_export", "", elsewhere, {"other", true}));
    ASSERT_TRUE(elsewhere.wait_for(1));
    EXPECT_EQ(converted.count(), 0u);
    if (closing) {
      harness.states.find<commands::ExportState>()->stop("main");
    } else {
      EXPECT_EQ(harness.reply_to("cancel_export", "").json, "null");
    }
    const bool ended = converted.wait_for(1, std::chrono::seconds(30));
    if (!ended) {
      ::kill(pid, SIGKILL);  // so that the failure does not wait for the conversion's limit
      converted.wait_for(1);
    }
    ASSERT_TRUE(ended) << "the conversion went on";
    EXPECT_EQ(converted.replies().at(0).json,
              test::json_text("Pandoc conversion failed: stopped before Pandoc finished"));
    EXPECT_TRUE(test::wait_for_end(pid, std::chrono::seconds(10)));
  }
}

/// Calls a command through the program's own table; its reply as JSON text.
std::string call_command(const std::string& name, const std::string& body) {
  test::DispatchHarness harness;
  harness.table = std::const_pointer_cast<command::CommandTable>(program_command_table());
  test::ReplyRecorder recorder;
  EXPECT_TRUE(harness.call(name, body, recorder));
  EXPECT_TRUE(recorder.wait_for(1)) << name;
  return recorder.replies().at(0).json;
}

// A Ghost and a self-hosted WordPress site that answer a new post with a
// redirect to an old one, which they would show to a GET: nothing is
// published, and the writer learns where the site points.
TEST(PublishCommands, APostAnsweredWithARedirectIsNotRepeatedAsAGet) {
  for (const int status : {301, 302, 303}) {
    for (const std::string platform : {"ghost", "wordpress_self_hosted"}) {
      const std::string old_post = platform == "ghost" ? "/ghost/api/admin/posts/old/" : "/wp-json/wp/v2/posts/1";
      test::FakeHttpServer site([&](const test::RecordedRequest& request) {
        if (request.method == "POST") return test::CannedReply{status, {{"Location", old_post}}, "", {}};
        return test::json_reply(
            R"({"posts":[{"id":"old","url":"https://blog/old/"}],"id":1,"link":"https://blog/old/"})");
      });
      const std::string config =
          platform == "ghost" ? R"({"platform":"ghost","admin_url":")" + site.base_url() + R"(","api_key":"ab:0f0f"})"
                              : R"({"platform":"wordpress_self_hosted","site_url":")" + site.base_url() +
                                    R"(","username":"ann","app_password":"pw"})";
      const std::string reply = call_command(
          "publish_to_" + platform,
          R"({"input":{"title":"New","body":"<p>new</p>","body_format":"html","status":"draft","tags":[]},)"
          R"("config":)" +
              config + "}");
      EXPECT_EQ(reply, wire::write_compact(
                           wire::Json("Network error: the POST was redirected to " + site.base_url() + old_post +
                                      "; it is not sent again there (check the address in the settings)")))
          << platform << " " << status;
      const auto seen = site.requests();
      ASSERT_EQ(seen.size(), 1u) << platform << " " << status;
      EXPECT_EQ(seen[0].method, "POST");
    }
  }
}

TEST(PublishCommands, OnlyWebAddressesOfPostsAndImagesComeBack) {
  std::string address;
  test::FakeHttpServer site([&](const test::RecordedRequest& request) {
    if (request.target.ends_with("/media"))
      return test::json_reply(R"({"id":4,"source_url":")" + address + R"("})", 201);
    return test::json_reply(R"({"id":5,"link":")" + address + R"("})", 201);
  });
  const std::string config = R"({"platform":"wordpress_self_hosted","site_url":")" + site.base_url() +
                             R"(","username":"ann","app_password":"pw"})";
  const std::string post =
      R"({"input":{"title":"T","body":"b","body_format":"html","status":"draft","tags":[]},"config":)" + config + "}";
  const std::string image = R"({"bytes":[137,80],"filename":"a.png","mime":"image/png","config":)" + config + "}";
  address = "https://blog.example/?p=5";
  EXPECT_EQ(call_command("publish_to_wordpress_self_hosted", post),
            R"({"url":"https://blog.example/?p=5","remote_id":"5"})");
  for (const std::string bad : {"javascript:alert(1)", "data:text/html,x", "/relative/?p=5", ""}) {
    address = bad;
    EXPECT_EQ(call_command("publish_to_wordpress_self_hosted", post),
              wire::write_compact(
                  wire::Json("Unexpected response: WordPress gave a post address that is not http or https: " + bad)));
    EXPECT_EQ(call_command("upload_post_image_wordpress_self_hosted", image),
              wire::write_compact(wire::Json(
                  "Unexpected response: WordPress gave an image address that is not http or https: " + bad)));
  }
}

}  // namespace
}  // namespace kestrane
