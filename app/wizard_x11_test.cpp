// The wizard window shown on a private Xvfb server looks exactly like its
// headless render.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/main_form.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"

// Last: the X headers define macros that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace app {
namespace {

// An Xvfb server on a free display number, stopped (and reaped) at the end.
class PrivateXServer {
 public:
  bool Start() {
    for (int n = 171; n < 240; ++n) {
      struct stat st;
      if (stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0 ||
          stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
        continue;
      name_ = ":" + std::to_string(n);
      const char* argv[] = {"Xvfb", name_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
      if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
      for (int i = 0; i < 200; ++i) {
        if (Display* d = XOpenDisplay(name_.c_str())) {
          XCloseDisplay(d);
          return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = 0;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      Stop();
    }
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
  ~PrivateXServer() { Stop(); }
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

TEST(WizardUnderX, WindowEqualsTheHeadlessRender) {
  PrivateXServer server;
  if (!server.Start()) GTEST_SKIP() << "Xvfb is not available";

  gui::TBitmap expected;
  {
    gui::THeadlessBackend headless;
    gui::TApplication application(&headless);
    auto* form = application.CreateForm<TfrmMain>();
    form->Show();
    application.ProcessMessages();
    expected = gui::RenderWindow(form);
  }
  ASSERT_EQ(expected.Width(), 682);
  ASSERT_EQ(expected.Height(), 407);

  gui::TX11Backend x11(server.Name());
  gui::TApplication application(&x11);
  auto* form = application.CreateForm<TfrmMain>();
  form->Show();
  for (int i = 0; i < 200 && !x11.Exposed(form); ++i) {
    application.ProcessMessages();
    x11.WaitForInput(25);
  }
  ASSERT_TRUE(x11.Exposed(form));
  application.ProcessMessages();
  auto* display = static_cast<Display*>(x11.NativeDisplay());
  XSync(display, False);
  XImage* image = XGetImage(display, x11.NativeWindow(form), 0, 0, 682, 407, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int differ = 0;
  for (int y = 0; y < 407; ++y)
    for (int x = 0; x < 682; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      gui::COLORREF got = gui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      if (got != expected.Pixels().Get(x, y)) ++differ;
    }
  XDestroyImage(image);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(form->lblHeading->Caption(), "Introduction");
}

}  // namespace
}  // namespace app
