// The real program on a private Xvfb, driven only by X events from its first
// page to Finish: copied into a program folder with LARKSPAN.INI, an Outlook
// CSV export and the demo Larkspan database, it is clicked and typed through
// the seven pages; then the address book and the mapping file are checked.
// It runs in local mode and, through the tarn-server program on loopback, in
// remote mode.  Under CI (the CI variable set) a missing Xvfb fails the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/wizard_server_test_support.h"
#include "app/wizard_test_support.h"
#include "platform/gui/window_manager.h"
#include "ui/check_box.h"
#include "ui/check_list.h"
#include "ui/edit.h"

// Last: the X headers define macros that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/gui/xvfb_server_test.h"

extern char** environ;

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// A top-level window of that title, or 0.
Window FindWindow(Display* d, const std::string& title) {
  Window root_return, parent_return;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

Window WaitForWindow(Display* d, const std::string& title, int seconds = 60) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (Window w = FindWindow(d, title)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

bool WaitGone(Display* d, const std::string& title, int seconds = 60) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (FindWindow(d, title) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

void SendButton(Display* d, Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = d;
    ev.xbutton.window = w;
    ev.xbutton.root = DefaultRootWindow(d);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
  }
  XFlush(d);
  Pause();
}

void SendKey(Display* d, Window w, KeySym sym, unsigned state = 0) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent ev{};
    ev.xkey.type = type;
    ev.xkey.display = d;
    ev.xkey.window = w;
    ev.xkey.root = DefaultRootWindow(d);
    ev.xkey.keycode = XKeysymToKeycode(d, sym);
    ev.xkey.state = state;
    ev.xkey.same_screen = True;
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
  }
  XFlush(d);
}

void TypeText(Display* d, Window w, const std::string& text) {
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    SendKey(d, w, XStringToKeysym(std::string(1, upper ? static_cast<char>(c - 'A' + 'a') : c).c_str()),
            upper ? ShiftMask : 0);
  }
  Pause();
}

// Where the controls of the wizard window are: the same window built headless.
class Layout {
 public:
  Layout() {
    gui::THeadlessBackend backend;
    gui::TApplication application(&backend);
    auto* form = application.CreateForm<TfrmMain>();
    form->Show();
    application.ProcessMessages();
    for (gui::TControl* c : std::vector<gui::TControl*>{
             form->btnNext, form->btnFinish, form->edtUsername, form->edtPassword, form->btnLogin,
             form->btnDownloadFromOutlook, form->btnCheckAll, form->btnImportData, form->chkUpdateable}) {
      const gui::TPoint p = form->ScreenToClient(c->ClientToScreen({0, 0}));
      centres_[c->Name()] = {p.X + 8, p.Y + c->Height() / 2};
    }
  }
  gui::TPoint operator[](const std::string& name) const { return centres_.at(name); }

 private:
  std::map<std::string, gui::TPoint> centres_;
};

class Program {
 public:
  bool Start(const std::string& path, const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s = *e;
      if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("FERROVANE_CONTACTS=", 0) != 0) env.push_back(s);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {path.c_str(), nullptr};
    return posix_spawn(&pid_, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) == 0;
  }
  // The exit status once the program ends within the time, else -1.
  int WaitExit(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

constexpr const char* kExport =
    "\"First Name\",\"Last Name\",\"Title\",\"Company\",\"Job Title\",\"Business Street\",\"Business City\","
    "\"Business Postal Code\",\"Business Country/Region\",\"Business Phone\",\"Mobile Phone\","
    "\"E-mail Address\"\r\n"
    "\"Ann\",\"Lee\",\"Ms.\",\"Acme Ltd\",\"Buyer\",\"1 Elm St\",\"Oslo\",\"0150\",\"Norway\",\"+47 555 0101\","
    "\"+47 555 0102\",\"ann@acme.example\"\r\n"
    "\"Bo\",\"Chen\",,,\"Engineer\",,,,,\"+1 555 0199\",,\r\n";

class WizardEndToEnd : public test_support::WizardFixture {
 protected:
  // The program copied into the program folder beside the export, an
  // address-book entry the import updates, then the program started on the
  // X server and clicked and typed through the seven pages to Finish; it
  // must end by itself with status 0.
  void DriveToFinish(const gui::TXvfbTestServer& server) {
    const std::string program = folder() + "ferrovane";
    std::filesystem::copy_file(FERROVANE_PROGRAM, program);
    test_support::WriteFile(folder() + "OutlookContacts.csv", kExport);
    LarkspanQuery("INSERT INTO AddressBook (Name, Telephone, Address2) VALUES ('BO CHEN', 'old', 'kept')", false);
    database_.reset();
    session_.reset();
    const Layout at;

    Display* d = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(d, nullptr);
    // A key release sent to a message box that its press closed finds no
    // window; that is no reason to stop.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct CloseDisplay {
      Display* d;
      ~CloseDisplay() { XCloseDisplay(d); }
    } close_display{d};
    Program run;
    ASSERT_TRUE(run.Start(program, server.Name()));
    const Window w = WaitForWindow(d, "Ferrovane for Larkspan");
    ASSERT_NE(w, 0u);
    Pause();
    auto click = [&](const char* name) { SendButton(d, w, at[name].X, at[name].Y); };
    // Answers the message box of that title with Enter.
    auto answer = [&](const char* title) {
      const Window box = WaitForWindow(d, title);
      ASSERT_NE(box, 0u) << title;
      Pause();
      SendKey(d, box, XK_Return);
      ASSERT_TRUE(WaitGone(d, title)) << title;
      Pause();
    };

    click("btnNext");  // the introduction
    click("edtUsername");
    TypeText(d, w, "admin");
    click("edtPassword");
    TypeText(d, w, kDemoPassword);
    SendKey(d, w, XK_Return);  // Login is the default button
    Pause();
    click("btnNext");
    click("btnDownloadFromOutlook");
    answer("Information");  // "Contact download has been completed."
    click("btnNext");
    click("btnCheckAll");
    click("btnNext");
    click("btnNext");  // the mapping as it stands
    click("chkUpdateable");
    click("btnImportData");
    answer("Information");  // "Import of Outlook contacts has been completed"
    click("btnFinish");
    const int status = run.WaitExit(60);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // The address book and the mapping file as the run leaves them.
  void CheckImported() {
    struct Row {
      std::string name, title, position, from, address1, address2, city, postcode, country, telephone, mobile, email;
      int created_by;
      bool can_update, is_private;
    };
    std::vector<Row> rows;
    auto q = LarkspanQuery("SELECT * FROM AddressBook ORDER BY AddressID");
    for (q->First(); !q->Eof(); q->Next()) {
      auto s = [&](const char* c) { return q->FieldByName(c)->AsString(); };
      rows.push_back({s("Name"), s("Title"), s("Position"), s("From"), s("Address1"), s("Address2"), s("City"),
                      s("PostCode"), s("Country"), s("Telephone"), s("Mobile"), s("Email"),
                      q->FieldByName("CreatedBy")->AsInteger(), q->FieldByName("CanUpdate")->AsBoolean(),
                      q->FieldByName("Private")->AsBoolean()});
    }
    ASSERT_EQ(rows.size(), 2u);
    const Row& bo = rows[0];
    EXPECT_EQ(bo.name, "Bo Chen");
    EXPECT_EQ(bo.position, "Engineer");
    EXPECT_EQ(bo.telephone, "+1 555 0199");
    EXPECT_EQ(bo.address2, "kept");
    EXPECT_EQ(bo.created_by, 1);
    EXPECT_TRUE(bo.can_update);
    EXPECT_FALSE(bo.is_private);
    const Row& ann = rows[1];
    EXPECT_EQ(ann.name, "Ms. Ann Lee");
    EXPECT_EQ(ann.title, "Ms.");
    EXPECT_EQ(ann.position, "Buyer");
    EXPECT_EQ(ann.from, "Acme Ltd");
    EXPECT_EQ(ann.address1, "1 Elm St");
    EXPECT_EQ(ann.address2, "");
    EXPECT_EQ(ann.city, "Oslo");
    EXPECT_EQ(ann.postcode, "0150");
    EXPECT_EQ(ann.country, "Norway");
    EXPECT_EQ(ann.telephone, "+47 555 0101");
    EXPECT_EQ(ann.mobile, "+47 555 0102");
    EXPECT_EQ(ann.email, "ann@acme.example");
    EXPECT_EQ(ann.created_by, 1);
    EXPECT_TRUE(ann.can_update);

    const std::string mapping = test_support::ReadFile(folder() + "OutlookSettings.ini");
    for (const char* line : {"Address1=2", "AltPhone=0", "PostalAddress1=6", "HomeEmail=2", "Website=1",
                             "HomeWebsite=1", "Private=0", "Updateable=1", "AddOnly=0"})
      EXPECT_NE(mapping.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << mapping;
  }
};

TEST_F(WizardEndToEnd, SevenPagesToFinishByXEvents) {
  gui::TXvfbTestServer x;
  if (!x.Start()) {
    if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not available";
    GTEST_SKIP() << "Xvfb is not available";
  }
  DriveToFinish(x);
  if (HasFatalFailure()) return;
  CheckImported();
}

// ConnectionMode 1: the same run against the project's server, which
// publishes the demo database; the files it leaves are checked as above.
TEST_F(WizardEndToEnd, SevenPagesToFinishByXEventsThroughTheServer) {
  gui::TXvfbTestServer x;
  if (!x.Start()) {
    if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not available";
    GTEST_SKIP() << "Xvfb is not available";
  }
  rtl::test_support::ScratchFolder server_folder;
  {
    test_support::TServerProcess server(server_folder.Path());
    ASSERT_TRUE(server.Listening());
    ASSERT_TRUE(server.PublishLarkspan(folder() + "Data", kRemoteDatabase, kRemoteUser, kRemotePassword));
    test_support::WriteFile(folder() + "LARKSPAN.INI", server.LarkspanIni());
    DriveToFinish(x);
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = server.Log();
    EXPECT_NE(log.find(std::string("\t") + kRemoteUser + "\tREQUEST_LOGIN\tLogin"), std::string::npos)
        << "the wizard logged in on the server";
    if (HasFailure()) ADD_FAILURE() << "The server's log:\n" << log;
  }
  if (HasFatalFailure()) return;
  CheckImported();
}

}  // namespace
}  // namespace app
