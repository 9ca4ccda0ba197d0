#include "shell/file_slice_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kestrane::shell {
namespace {

// WebKit passes each read on to the web process as one message. Messages
// above 4 KiB travel through a fresh shared-memory segment each (created,
// mapped, copied, unmapped on both sides), which for its 8 KiB reads costs
// far more than the data: a large file then floods the channel the command
// bridge shares, and calls made meanwhile wait seconds. Smaller reads stay
// inside the message and stream several times faster.
constexpr gsize kMaxRead = 3584;

// The engine reads a reply as fast as the stream gives it and sends each
// read on at once, whether or not the page's process keeps up; what that
// process has not handled yet waits in the channel it shares with the command
// bridge and with everything else the window sends it, and while it works
// through a backlog the page's own scripts wait too. On a busy machine the
// backlog of a large file grew to a hundred MiB and calls waited twenty
// seconds. So the stream gives out at most this much more than the page's
// process is known to have taken...
constexpr std::uint64_t kMaxAhead = 8u << 20;
// ...and asks that process a question (one that waits for nothing else)
// once this much is out: the answer comes back after everything sent before
// the question has been handled.
constexpr std::uint64_t kAskAhead = 2u << 20;

struct SliceStream {
  GInputStream parent;
  int fd;
  std::uint64_t offset;
  std::uint64_t remaining;
  // The pace of the page that reads the stream, kept on the main thread
  // (where the engine starts and finishes reads). `page` is empty when no
  // page is known; the stream then does not wait.
  GWeakRef page;
  std::uint64_t handed_out;  // bytes given to the engine
  std::uint64_t taken;       // bytes the page's process has handled
  bool asking;               // a question to the page's process is on its way
  GTask* parked;             // a read waiting for the page to catch up
  GSource* parked_cancel;    // ends that read if it is cancelled meanwhile
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

SliceStream* as_slice(GInputStream* stream) { return reinterpret_cast<SliceStream*>(stream); }

// Runs on a GIO worker thread for asynchronous reads.
gssize slice_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  SliceStream* self = as_slice(stream);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({count, kMaxRead, self->remaining}));
  if (wanted == 0) return 0;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  ssize_t n;
  do {
    n = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "cannot read the file: %s", g_strerror(code));
    return -1;
  }
  self->offset += static_cast<std::uint64_t>(n);
  self->remaining = n == 0 ? 0 : self->remaining - static_cast<std::uint64_t>(n);
  return n;
}

struct ReadArgs {
  void* buffer;
  gsize count;
};

void read_in_thread(GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
  const auto* args = static_cast<ReadArgs*>(data);
  GError* error = nullptr;
  const gssize n = slice_read(G_INPUT_STREAM(source), args->buffer, args->count, cancellable, &error);
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, n);
  }
}

// Runs `task`'s read, or ends it if it was cancelled; takes over the caller's
// reference.
void start_read(GTask* task) {
  if (!g_task_return_error_if_cancelled(task)) g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
}

void unpark(SliceStream* self) {
  GTask* task = std::exchange(self->parked, nullptr);
  if (self->parked_cancel != nullptr) {
    g_source_destroy(self->parked_cancel);
    g_source_unref(std::exchange(self->parked_cancel, nullptr));
  }
  if (task != nullptr) start_read(task);
}

void ask_page(SliceStream* self);

struct Question {
  GInputStream* stream;  // a reference of its own
  std::uint64_t mark;    // what had been given out when it was asked
};

void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* question = static_cast<Question*>(data);
  // The answer itself does not matter, only that it came. A failure (the
  // page went away, its process ended) must not hold the stream up either.
  g_autoptr(GError) error = nullptr;
  webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, &error);
  SliceStream* self = as_slice(question->stream);
  self->asking = false;
  self->taken = std::max(self->taken, question->mark);
  if (self->parked != nullptr && self->handed_out - self->taken < kMaxAhead) unpark(self);
  if (self->parked != nullptr) ask_page(self);
  g_object_unref(question->stream);
  delete question;
}

void ask_page(SliceStream* self) {
  if (self->asking) return;
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&self->page));
  if (view == nullptr) return;
  self->asking = true;
  auto* question = new Question{G_INPUT_STREAM(g_object_ref(self)), self->handed_out};
  webkit_web_view_can_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY, nullptr, on_answer, question);
  g_object_unref(view);
}

gboolean on_parked_cancelled(GCancellable*, gpointer stream) {
  SliceStream* self = as_slice(G_INPUT_STREAM(stream));
  if (self->parked_cancel != nullptr) g_source_unref(std::exchange(self->parked_cancel, nullptr));
  if (GTask* task = std::exchange(self->parked, nullptr)) start_read(task);
  return G_SOURCE_REMOVE;
}

void slice_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer data) {
  SliceStream* self = as_slice(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_source_tag(task, reinterpret_cast<gpointer>(slice_read_async));
  g_task_set_priority(task, priority);
  g_task_set_task_data(task, new ReadArgs{buffer, count}, [](gpointer args) { delete static_cast<ReadArgs*>(args); });
  const std::uint64_t ahead = self->handed_out - self->taken;
  if (ahead >= kAskAhead) ask_page(self);
  if (ahead < kMaxAhead || !self->asking) return start_read(task);
  self->parked = task;
  if (cancellable != nullptr) {
    self->parked_cancel = g_cancellable_source_new(cancellable);
    g_source_set_callback(self->parked_cancel, G_SOURCE_FUNC(on_parked_cancelled), g_object_ref(stream),
                          g_object_unref);
    g_source_attach(self->parked_cancel, g_main_context_get_thread_default());
  }
}

gssize slice_read_finish(GInputStream* stream, GAsyncResult* result, GError** error) {
  const gssize n = g_task_propagate_int(G_TASK(result), error);
  if (n > 0) as_slice(stream)->handed_out += static_cast<std::uint64_t>(n);
  return n;
}

void close_file(SliceStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
}

gboolean slice_close(GInputStream* stream, GCancellable*, GError**) {
  close_file(as_slice(stream));
  return TRUE;
}

void slice_finalize(GObject* object) {
  SliceStream* self = reinterpret_cast<SliceStream*>(object);
  close_file(self);
  g_weak_ref_clear(&self->page);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void slice_class_init(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = slice_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = slice_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = slice_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_close;
}

void slice_init(GTypeInstance* instance, gpointer) {
  SliceStream* self = reinterpret_cast<SliceStream*>(instance);
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
  g_weak_ref_init(&self->page, nullptr);
  self->handed_out = 0;
  self->taken = 0;
  self->asking = false;
  self->parked = nullptr;
  self->parked_cancel = nullptr;
}

GType slice_stream_type() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(SliceStreamClass), nullptr, nullptr,    slice_class_init, nullptr, nullptr,
                         sizeof(SliceStream),      0,       slice_init, nullptr};
    return g_type_register_static(G_TYPE_INPUT_STREAM, "KestraneFileSliceStream", &info, GTypeFlags(0));
  }();
  return type;
}

}  // namespace

GObjectPtr<GInputStream> file_slice_stream(UniqueFd file, std::uint64_t offset, std::uint64_t length,
                                           WebKitWebView* page) {
  auto stream = GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(slice_stream_type(), nullptr)));
  SliceStream* self = as_slice(stream.get());
  self->fd = file.release();
  self->offset = offset;
  self->remaining = length;
  g_weak_ref_set(&self->page, page);
  return stream;
}

}  // namespace kestrane::shell
