// A private Xvfb server for tests that need X.  Xvfb picks a free display
// number itself (-displayfd) and reports it through a pipe, so parallel test
// runs never race for a number.  The server is stopped and reaped at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// The GUI headers come before Xlib's, whose macros clash with their names.
#include "platform/gui/application.h"
#include "platform/gui/backend_x11.h"
#include "platform/gui/bitmap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace gui {

class TXvfbTestServer {
 public:
  TXvfbTestServer() = default;
  TXvfbTestServer(const TXvfbTestServer&) = delete;
  TXvfbTestServer& operator=(const TXvfbTestServer&) = delete;
  ~TXvfbTestServer() { Stop(); }

  // False when Xvfb is missing or does not come up within a minute (a loaded
  // machine only makes it come later).
  // The screen's size in millimetres is set for dpi dots per inch, so that
  // renders compare with the headless back end's 96 by default.
  bool Start(const char* screen = "1024x768x24", int dpi = 96) {
    const std::string dpi_text = std::to_string(dpi);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
    // -noreset: without it the server resets when its last client leaves, and a
    // connection made during that reset is refused.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-dpi", dpi_text.c_str(),
                          "-nolisten", "tcp", "-noreset", nullptr};
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      pid_ = 0;
      close(fds[0]);
      return false;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      Stop();
      return false;
    }
    name_ = ":" + number;
    do {
      if (Display* d = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < deadline);
    Stop();
    return false;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
  }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// Shows top on the X server, waits until it is exposed and counts the pixels of
// its window that differ from expected; -1 when it does not show within a
// minute.
inline int DifferingPixelsUnderX(TX11Backend& x11, TApplication& app, TWinControl* top, const TBitmap& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!x11.Exposed(top) && std::chrono::steady_clock::now() < deadline) {
    app.ProcessMessages();
    x11.WaitForInput(25);
  }
  if (!x11.Exposed(top)) return -1;
  app.ProcessMessages();
  auto* display = static_cast<Display*>(x11.NativeDisplay());
  XSync(display, False);
  const int w = expected.Width(), h = expected.Height();
  XImage* image = XGetImage(display, x11.NativeWindow(top), 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return -1;
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      if (RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) != expected.Pixels().Get(x, y)) ++differ;
    }
  XDestroyImage(image);
  return differ;
}

}  // namespace gui
