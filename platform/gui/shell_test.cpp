// Shell open starts xdg-open without a shell and reaps it; version strings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/gui/shell_open.h"
#include "platform/gui/version_resource.h"
#include "platform/rtl/scratch_folder.h"

namespace gui {
namespace {

// Puts a fake xdg-open first on PATH that writes its arguments to a file.
class FakeOpener {
 public:
  // The script brackets each argument, so a target split in two would read as two pairs. It writes
  // to a .tmp file and renames it, so the reader does not meet a half-written file.
  FakeOpener() {
    out_ = dir_ + "/args";
    std::ofstream script(dir_ + "/xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << out_ << ".tmp'\nmv '" << out_
           << ".tmp' '" << out_ << "'\n";
    script.close();
    chmod((dir_ + "/xdg-open").c_str(), 0755);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The folder goes in front of the old PATH, so the spawn finds this xdg-open before a real one
    // and the script still finds mv.
    setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", old_path_.c_str(), 1);
  }
  // Polls for about four seconds (400 waits of 10 ms). The file is removed once read, so the next
  // call waits for the next launch instead of reading old arguments.
  std::string WaitForArgs() {
    for (int i = 0; i < 400; ++i) {
      std::ifstream in(out_);
      if (in) {
        std::stringstream s;
        s << in.rdbuf();
        unlink(out_.c_str());
        return s.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "<none>";
  }

 private:
  // Must stay above dir_, whose initializer reads it; members are built in declaration order.
  rtl::test_support::ScratchFolder scratch_;
  // The folder without its trailing "/", as it goes on PATH.
  const std::string dir_ = scratch_.Path().substr(0, scratch_.Path().size() - 1);
  std::string out_, old_path_;
};

TEST(ShellOpen, PassesTheTargetAsOneUninterpretedArgument) {
  FakeOpener fake;
  const std::string targets[] = {"http://www.example.com/?a=1&b=2", "mailto:someone@example.com",
                                 "file name with spaces; rm -rf $HOME `echo x` \"quoted\" 'single'"};
  for (const std::string& t : targets) {
    ASSERT_TRUE(ShellOpen(t));
    EXPECT_EQ(fake.WaitForArgs(), "[" + t + "]");
  }
  // An ended child still counts as pending until ReapChildren collects it, so the loop reaps as it
  // waits.
  for (int i = 0; i < 400 && PendingShellChildren() > 0; ++i) {
    ReapChildren();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(PendingShellChildren(), 0);
  EXPECT_GT(ShellExecute(nullptr, "open", "http://x.example", "", "", SW_SHOW), 32);
  EXPECT_EQ(fake.WaitForArgs(), "[http://x.example]");
  EXPECT_EQ(ShellExecute(nullptr, "print", "x", "", "", SW_SHOW), SE_ERR_NOASSOC);
}

TEST(VersionResource, ProgramTableAndQueries) {
  const TVersionResource* own = FindVersionResource("");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(FindVersionResource(ProgramFileName()), own);
  EXPECT_EQ(FindVersionResource("/no/such/file.dll"), nullptr);
  // The translation value names the string table, so it is spliced into the path of the queries
  // that follow.
  const std::string* tr = QueryVersionValue(*own, "\\VarFileInfo\\Translation");
  ASSERT_NE(tr, nullptr);
  struct Case {
    std::string key;
    bool present;
  } cases[] = {{"ProductName", true}, {"FileVersion", true}, {"CompanyName", true}, {"Comments", false}};
  for (const Case& c : cases) {
    const std::string* v = QueryVersionValue(*own, "\\StringFileInfo\\" + *tr + "\\" + c.key);
    EXPECT_EQ(v != nullptr, c.present) << c.key;
  }
  EXPECT_EQ(*QueryVersionValue(*own, "\\StringFileInfo\\" + *tr + "\\ProductName"), "Ferrovane");
  TVersionResource other;
  other.strings["Comments"] = "registered";
  RegisterVersionResource("/opt/x.exe", other);
  ASSERT_NE(FindVersionResource("/opt/x.exe"), nullptr);
  // The key is registered as Comments and asked for as comments, so the lookup must ignore case.
  EXPECT_EQ(*QueryVersionValue(*FindVersionResource("/opt/x.exe"), "\\StringFileInfo\\040904E4\\comments"),
            "registered");
}

}  // namespace
}  // namespace gui
