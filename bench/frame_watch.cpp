// Watches what the X server shows: grabs the root window over and over
// (MIT-SHM) and prints a line each time the picture changes, with the
// wall-clock time of the grab that saw it (milliseconds since the epoch, so
// the caller can set it against its own clock), how many pixels changed and
// the box around them:
//   frame <epoch-ms> <changed-pixels> <x> <y> <width> <height>
// The first line is "ready <epoch-ms>", after the first grab. A line
// "save <path>" on standard input writes the last grab there as a PPM image
// and answers "saved <path>". Runs until its standard input closes. Used by bench/startup.mjs to find
// when a window has finished painting, from the pixels rather than from
// anything the program says about itself.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Reads what standard input has; false once it is closed. Whole lines land in `line`.
bool read_input(std::string& pending, std::vector<std::string>& lines) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    lines.push_back(pending.substr(0, end));
  }
  return true;
}

void save_ppm(const std::string& path, const XImage* image, const Visual* visual, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(image), x, y);
      row[x * 3] = static_cast<unsigned char>((pixel & visual->red_mask) >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>((pixel & visual->green_mask) >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(pixel & visual->blue_mask);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "frame_watch: no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &segment, width, height);
  segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  shmctl(segment.shmid, IPC_RMID, nullptr);

  const size_t row_bytes = static_cast<size_t>(image->bytes_per_line);
  const int pixel_bytes = image->bits_per_pixel / 8;
  const Visual* visual = DefaultVisual(display, screen);
  const std::uint32_t colour_mask =
      static_cast<std::uint32_t>(visual->red_mask | visual->green_mask | visual->blue_mask);
  std::vector<char> previous(row_bytes * height);
  XShmGetImage(display, root, image, 0, 0, AllPlanes);
  std::memcpy(previous.data(), image->data, previous.size());
  std::printf("ready %.3f\n", epoch_ms());
  std::fflush(stdout);

  std::string pending;
  std::vector<std::string> requests;
  while (read_input(pending, requests)) {
    for (const std::string& request : requests) {
      if (request.rfind("save ", 0) != 0) continue;
      save_ppm(request.substr(5), image, DefaultVisual(display, screen), width, height);
      std::printf("saved %s\n", request.substr(5).c_str());
      std::fflush(stdout);
    }
    requests.clear();
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    const double at = epoch_ms();
    long changed = 0;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
      const char* now_row = image->data + row_bytes * y;
      const char* was_row = previous.data() + row_bytes * y;
      if (std::memcmp(now_row, was_row, static_cast<size_t>(width) * pixel_bytes) == 0) continue;
      for (int x = 0; x < width; ++x) {
        // Only the colour counts: a window mapped black differs from the root in its padding byte alone.
        std::uint32_t now_pixel = 0, was_pixel = 0;
        std::memcpy(&now_pixel, now_row + x * pixel_bytes, pixel_bytes);
        std::memcpy(&was_pixel, was_row + x * pixel_bytes, pixel_bytes);
        if (((now_pixel ^ was_pixel) & colour_mask) == 0) continue;
        ++changed;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (changed > 0) {
      std::memcpy(previous.data(), image->data, previous.size());
      std::printf("frame %.3f %ld %d %d %d %d\n", at, changed, left, top, right - left + 1, bottom - top + 1);
      std::fflush(stdout);
    }
    usleep(4000);
  }
  XShmDetach(display, &segment);
  XDestroyImage(image);
  shmdt(segment.shmaddr);
  XCloseDisplay(display);
  return 0;
}
