/*
 * Serves asset: requests without blocking the main thread. answer_asset copies the scope's rules,
 * decodes the path and reads the Range header into an AssetJob. A GTask then runs open_on_worker
 * on a worker thread, which opens the file through the rules, sniffs its type and chooses the
 * range. answer_on_main runs on the thread that created the task and answers 403, 416, 206 or 200,
 * streaming the body from the opened descriptor. The task owns the job from answer_asset until it
 * is finalized.
 */
#include "shell/asset_protocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "lib/log/logging.hpp"
#include "shell/asset_content_type_guess.hpp"
#include "shell/file_slice_stream.hpp"
#include "shell/scheme_reply.hpp"
#include "shell/shell_app.hpp"
#include "shell/uri_text.hpp"
#include "util/byte_range.hpp"

namespace kestrane::shell {
namespace {

constexpr std::string_view kLogTarget = "kestrane::shell::asset";
// More than any rule of the shared MIME database looks at (about 18 KiB).
constexpr std::size_t kSniffBytes = 64 * 1024;

// What a worker finds out for one request; the main thread answers from it.
struct AssetJob {
  AssetRules rules;
  std::optional<std::string> path;  // absent when the address does not decode
  std::string shown;                // the path as the log shows it
  std::string range_header;
  // Starts as Forbidden and is filled in by the worker.
  AssetDecision decision;
  std::string content_type;
  // Set only when the decision is Allowed; otherwise it keeps its default.
  RangeChoice range;
};

// The application's page may read refusals too, so every answer names it.
HeaderList asset_headers() { return {{"Access-Control-Allow-Origin", std::string(Shell::kAppOrigin)}}; }

// Reads up to kSniffBytes from offset 0 with pread, which leaves the descriptor's offset
// untouched. It retries on EINTR and stops early at end of file or on an error, so a 10-byte file
// yields 10 bytes and a failed read yields what was read so far.
std::string first_bytes(int fd, std::uint64_t size) {
  std::string prefix(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSniffBytes)), '\0');
  std::size_t filled = 0;
  while (filled < prefix.size()) {
    const ssize_t n = ::pread(fd, prefix.data() + filled, prefix.size() - filled, static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  prefix.resize(filled);
  return prefix;
}

void open_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto& job = *static_cast<AssetJob*>(data);
  // A path that did not decode becomes Invalid without touching the disk.
  if (!job.path) {
    job.decision.kind = AssetDecision::Kind::Invalid;
    job.decision.reason = "malformed escape";
  } else {
    job.decision = job.rules.open(*job.path);
  }
  if (job.decision.kind == AssetDecision::Kind::Allowed) {
    const std::string head = first_bytes(job.decision.file.get(), job.decision.size);
    job.content_type = guess_content_type(job.decision.real_path, head);
    job.range = choose_range(job.range_header, job.decision.size);
  }
  // Always TRUE: the outcome travels in the job, not in the task's result.
  g_task_return_boolean(task, TRUE);
}

void refuse(WebKitURISchemeRequest* request, int status, HeaderList headers = asset_headers()) {
  finish_request(request, status, "", headers, "");
}

void answer_on_main(GObject* source, GAsyncResult* result, gpointer) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  auto& job = *static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  AssetDecision& decision = job.decision;
  if (decision.kind == AssetDecision::Kind::Invalid) {
    log::warn(kLogTarget, "asset protocol path \"" + job.shown + "\" is not valid: " + decision.reason);
    // Invalid and Forbidden both answer 403 with only the origin header; only the log tells them
    // apart.
    return refuse(request, 403);
  }
  if (decision.kind == AssetDecision::Kind::Forbidden) {
    log::warn(kLogTarget, "asset protocol not configured to allow the path: " + job.shown);
    return refuse(request, 403);
  }
  const std::string size = std::to_string(decision.size);
  HeaderList headers = asset_headers();
  headers.emplace_back("Accept-Ranges", "bytes");
  switch (job.range.kind) {
    case RangeChoice::Kind::Unsatisfiable:
      headers.emplace_back("Content-Range", "bytes */" + size);
      return refuse(request, 416, headers);
    case RangeChoice::Kind::Part: {
      // The end is inclusive: first 100 and length 50 give "bytes 100-149/size".
      const std::uint64_t last = job.range.first + job.range.length - 1;
      headers.emplace_back("Content-Range",
                           "bytes " + std::to_string(job.range.first) + "-" + std::to_string(last) + "/" + size);
      // The descriptor is handed to the stream, which reads the chosen slice from it, not from the
      // file's name.
      auto body = file_slice_stream(std::move(decision.file), job.range.first, job.range.length,
                                    webkit_uri_scheme_request_get_web_view(request));
      return finish_request(request, 206, job.content_type, headers, body.get(), static_cast<gint64>(job.range.length));
    }
    case RangeChoice::Kind::Whole: {
      auto body = file_slice_stream(std::move(decision.file), 0, decision.size,
                                    webkit_uri_scheme_request_get_web_view(request));
      return finish_request(request, 200, job.content_type, headers, body.get(), static_cast<gint64>(decision.size));
    }
  }
}

}  // namespace

void answer_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto& shell = *static_cast<Shell*>(self);
  const char* uri_path = webkit_uri_scheme_request_get_path(request);
  auto job = std::make_unique<AssetJob>();
  // A copy of the scope's entries: the worker must not reach back into the
  // shell, which may be gone by the time a slow disk answers.
  job->rules = shell.asset_scope().rules();
  job->path = asset_file_path(uri_path != nullptr ? uri_path : "");
  // The log shows the decoded path when decoding worked, else the raw one.
  job->shown = job->path ? *job->path : std::string(uri_path != nullptr ? uri_path : "");
  job->range_header = request_header(request, "Range");

  // The request is the task's source object, which answer_on_main casts back from `source`.
  auto task = GObjectPtr<GTask>::adopt(g_task_new(request, nullptr, answer_on_main, nullptr));
  // The task takes the job and deletes it when the task is finalized, after answer_on_main has
  // used it.
  g_task_set_task_data(task.get(), job.release(), [](gpointer data) { delete static_cast<AssetJob*>(data); });
  g_task_run_in_thread(task.get(), open_on_worker);
}

}  // namespace kestrane::shell
