/*
 * Runs the page's updater commands: a check looks for a newer release on a background thread and
 * hands the page a numeric id ("rid") for it, and an install takes that id back, downloads the
 * release and replaces the file this process runs from. A check must come before an install, since
 * only a check fills the process-wide registry of found releases that ids are looked up in. A
 * shared atomic flag admits one install at a time. Download progress goes to the calling window as
 * events, found through the process-wide handle by the window's label.
 */
#include "shell/updater_commands.hpp"

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "lib/dispatch/background_threads.hpp"
#include "lib/dispatch/reply.hpp"
#include "lib/log/logging.hpp"
#include "shell/shell_app.hpp"
#include "lib/update/updater.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::updater";
constexpr std::string_view kProgressEvent = "updater://download-progress";
constexpr long kDefaultCheckTimeoutMs = 30'000;
// Chunks are summed before they go to the page: one event per network read
// would flood it on a fast line.
constexpr std::uint64_t kProgressStep = 256 * 1024;

/// Releases found by checks, by the id the page gets for each; kept until
/// the process ends (a check is rare and a manifest small).
class FoundReleases {
 public:
  // Ids start at 1 and grow by one per call under the lock, so the same release found by two
  // checks gets two ids.
  std::uint64_t remember(update::ReleaseManifest release) {
    const std::lock_guard guard(lock_);
    found_.emplace(next_, std::move(release));
    return next_++;
  }
  // Answers a copy, so the caller can move it into a worker without holding the lock.
  std::optional<update::ReleaseManifest> find(std::uint64_t id) const {
    const std::lock_guard guard(lock_);
    const auto it = found_.find(id);
    if (it == found_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::uint64_t, update::ReleaseManifest> found_;
  std::uint64_t next_ = 1;
};

FoundReleases& found_releases() {
  static auto* releases = new FoundReleases;  // workers may outlive main
  return *releases;
}

// Set by an install that starts; cleared when its worker ends, either way, or when its thread
// could not be started.
std::atomic<bool> g_installing{false};

constexpr const char* kNotStarted = "The program is ending or no thread could be started";

// The user agent joins product name and version with a slash, e.g. "Name/1.2.0".
update::UpdaterSettings settings_of(const Shell& shell) {
  const auto& context = shell.context();
  update::UpdaterSettings settings;
  settings.endpoints = context.updater.endpoints;
  settings.public_key = context.updater.public_key;
  settings.ca_file = context.updater.ca_file;
  settings.current_version = context.version;
  settings.user_agent = context.product_name + "/" + context.version;
  return settings;
}

// The file this process runs from: where a new version goes.
std::string program_path() {
  g_autofree gchar* target = g_file_read_link("/proc/self/exe", nullptr);
  std::string path = target != nullptr ? target : "";
  // The kernel appends " (deleted)" to the link once the file was removed or replaced; 10 is that
  // suffix's length. A failed read gives an empty path.
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return path;
}

// Nothing for a body that is not JSON, does not parse or is not an object; an empty JSON body
// counts as no arguments.
std::optional<nlohmann::json> arguments_of(const CommandCall& call) {
  if (call.body.kind != CallBody::Kind::Json) return std::nullopt;
  if (call.body.data.empty()) return nlohmann::json::object();
  auto args = nlohmann::json::parse(call.body.data, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return std::nullopt;
  return args;
}

void check(const Shell& shell, CommandCall call, const nlohmann::json& args) {
  long timeout_ms = kDefaultCheckTimeoutMs;
  // Absent or null keeps the default; a number is capped at ten minutes and truncated, so 1500.7
  // becomes 1500 ms.
  if (const auto it = args.find("timeout"); it != args.end() && !it->is_null()) {
    if (!it->is_number() || it->get<double>() <= 0) {
      return call.reply(error_reply("invalid args `timeout` for command `check`: expected a positive number"));
    }
    timeout_ms = static_cast<long>(std::min(it->get<double>(), 600'000.0));
  }
  // The check outlives the reply on a thread that the program's exit waits for.
  const ReplySink reply = call.reply;
  const bool started = background_threads().start([settings = settings_of(shell), call = std::move(call), timeout_ms] {
    auto result = update::check_for_update(settings, timeout_ms);
    if (auto* failure = std::get_if<update::UpdateFailure>(&result)) {
      log::warn(kLogTarget, "update check failed", {log::display("error", failure->message)});
      return call.reply(error_reply(failure->message));
    }
    // After the failure branch the result holds an optional; empty means no newer release,
    // answered with null.
    auto& found = std::get<std::optional<update::ReleaseManifest>>(result);
    if (!found) return call.reply(ok_reply(nullptr));
    wire::Json update = {{"version", found->version},
                         {"currentVersion", settings.current_version},
                         {"body", found->notes},
                         {"date", found->pub_date}};
    update["rid"] = found_releases().remember(std::move(*found));
    call.reply(ok_reply(update));
  });
  if (!started) reply(error_reply(kNotStarted));
}

void download_and_install(Window& caller, const Shell& shell, CommandCall call, const nlohmann::json& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) {
    return call.reply(error_reply("invalid args `rid` for command `download_and_install`: expected an update id"));
  }
  auto release = found_releases().find(it->get<std::uint64_t>());
  if (!release) return call.reply(error_reply("No update with this id was found; check for updates again"));
  // Reading and setting in one step means that of two installs at once only the first sees false.
  if (g_installing.exchange(true)) return call.reply(error_reply("An update is already being installed"));

  // The download outlives the reply on a thread that the program's exit waits
  // for (the replacement of the program file is atomic; nothing stops it).
  const ReplySink reply = call.reply;
  const bool started = background_threads().start([settings = settings_of(shell), call = std::move(call),
                                                   release = std::move(*release), label = caller.label] {
    // Events go by the label copied into the worker, so the Window itself is never touched from
    // this thread.
    const auto send = [&label](nlohmann::json payload) { app_handle().emit_to(label, kProgressEvent, payload.dump()); };
    std::uint64_t unsent = 0;
    update::InstallProgress progress;
    progress.started = [&](std::uint64_t length) {
      send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
    };
    // With reads of 100 KiB, the third brings the sum to 300 KiB, past the step: one event with
    // 307200, and the sum restarts at zero.
    progress.progress = [&](std::uint64_t chunk) {
      unsent += chunk;
      if (unsent < kProgressStep) return;
      send({{"event", "Progress"}, {"data", {{"chunkLength", std::exchange(unsent, 0)}}}});
    };
    // The remainder goes out first, so the chunkLength values the page adds up cover every byte
    // before Finished.
    progress.finished = [&] {
      if (unsent > 0) send({{"event", "Progress"}, {"data", {{"chunkLength", std::exchange(unsent, 0)}}}});
      send({{"event", "Finished"}});
    };
    const std::string path = program_path();
    auto failure = update::download_and_install(settings, release, path, progress);
    // Cleared before the reply, on success and failure alike, so another install may begin.
    g_installing = false;
    if (failure) {
      log::warn(kLogTarget, "update refused",
                {log::display("version", release.version), log::display("error", failure->message)});
      return call.reply(error_reply(failure->message));
    }
    log::info(kLogTarget, "update installed", {log::display("version", release.version), log::display("path", path)});
    call.reply(ok_reply(nullptr));
  });
  if (!started) {
    g_installing = false;
    reply(error_reply(kNotStarted));
  }
}

}  // namespace

// Both commands need a JSON object as arguments; any other name is answered as not found.
void run_updater_command(Shell& shell, Window& caller, CommandCall call) {
  const auto args = arguments_of(call);
  if (call.name == kUpdaterCheck || call.name == kUpdaterInstall) {
    if (!args) return call.reply(error_reply("invalid args for command " + call.name + ": expected a JSON object"));
    if (call.name == kUpdaterCheck) return check(shell, std::move(call), *args);
    return download_and_install(caller, shell, std::move(call), *args);
  }
  call.reply(error_reply("Command " + call.name + " not found"));
}

}  // namespace kestrane::shell
