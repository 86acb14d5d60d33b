// The wizard window shown on a private Xvfb server looks exactly like its
// headless render.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/main_form.h"
#include "platform/gui/application.h"
#include "platform/gui/backend_headless.h"
#include "platform/gui/backend_x11.h"

// Last: the X headers define macros that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/gui/xvfb_server_test.h"

extern char** environ;

namespace app {
namespace {

using PrivateXServer = gui::TXvfbTestServer;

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
  EXPECT_EQ(gui::DifferingPixelsUnderX(x11, application, form, expected), 0);
  EXPECT_EQ(form->lblHeading->Caption(), "Introduction");
}

// The program itself, started as the run script starts it.
class ProgramRun {
 public:
  // Starts the program with the environment minus DISPLAY, plus display when
  // it is not empty; its standard error goes to a pipe.
  bool Start(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const char* argv[] = {FERROVANE_PROGRAM, nullptr};
    const int rc = posix_spawn(&pid_, FERROVANE_PROGRAM, &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err_fd_ = fds[0];
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }
  // Waits for the exit; answers the exit status and reads what went to stderr.
  int Wait(std::string* err) {
    char buf[512];
    ssize_t n;
    while ((n = read(err_fd_, buf, sizeof buf)) > 0) err->append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }
  bool Running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (err_fd_ >= 0) close(err_fd_);
  }

 private:
  pid_t pid_ = 0;
  int err_fd_ = -1;
};

// A top-level window of that title on the display.
bool HasWindowNamed(Display* display, const std::string& title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count))
    return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      found = title == name;
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(WizardProgram, WithoutADisplayItSaysSoAndFails) {
  ProgramRun run;
  ASSERT_TRUE(run.Start(""));
  std::string err;
  const int status = run.Wait(&err);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(err, "Ferrovane: no display (DISPLAY is not set)\n");
}

TEST(WizardProgram, WithADisplayItOpensTheWizardWindow) {
  PrivateXServer server;
  if (!server.Start()) GTEST_SKIP() << "Xvfb is not available";
  ProgramRun run;
  ASSERT_TRUE(run.Start(server.Name()));
  Display* display = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(display, nullptr);
  // A slow machine only makes the window come later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool shown = false;
  while (!shown && run.Running() && std::chrono::steady_clock::now() < deadline) {
    shown = HasWindowNamed(display, "Ferrovane for Larkspan");
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  XCloseDisplay(display);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(run.Running()) << "the program keeps its window open";
}

}  // namespace
}  // namespace app
