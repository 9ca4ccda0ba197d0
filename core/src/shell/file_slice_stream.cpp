#include "shell/file_slice_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrane::shell {
namespace {

// WebKit passes each read on to the web process as one message. Messages
// above 4 KiB travel through a fresh shared-memory segment each (created,
// mapped, copied, unmapped on both sides), which for its 8 KiB reads costs
// far more than the data: a large file then floods the channel the command
// bridge shares, and calls made meanwhile wait seconds. Smaller reads stay
// inside the message and stream several times faster.
constexpr gsize kMaxRead = 3584;

struct SliceStream {
  GInputStream parent;
  int fd;
  std::uint64_t offset;
  std::uint64_t remaining;
};

struct SliceStreamClass {
  GInputStreamClass parent_class;
};

SliceStream* as_slice(GInputStream* stream) { return reinterpret_cast<SliceStream*>(stream); }

// Runs on a GIO worker thread for asynchronous reads (GInputStream's default
// for streams that cannot be polled).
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

void close_file(SliceStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
}

gboolean slice_close(GInputStream* stream, GCancellable*, GError**) {
  close_file(as_slice(stream));
  return TRUE;
}

void slice_finalize(GObject* object) {
  close_file(reinterpret_cast<SliceStream*>(object));
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void slice_class_init(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = slice_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = slice_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = slice_close;
}

void slice_init(GTypeInstance* instance, gpointer) {
  SliceStream* self = reinterpret_cast<SliceStream*>(instance);
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
}

GType slice_stream_type() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(SliceStreamClass), nullptr, nullptr, slice_class_init, nullptr, nullptr,
                         sizeof(SliceStream),      0,       slice_init, nullptr};
    return g_type_register_static(G_TYPE_INPUT_STREAM, "KestraneFileSliceStream", &info, GTypeFlags(0));
  }();
  return type;
}

}  // namespace

GObjectPtr<GInputStream> file_slice_stream(UniqueFd file, std::uint64_t offset, std::uint64_t length) {
  auto stream = GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(g_object_new(slice_stream_type(), nullptr)));
  SliceStream* self = as_slice(stream.get());
  self->fd = file.release();
  self->offset = offset;
  self->remaining = length;
  return stream;
}

}  // namespace kestrane::shell
