#include "platform/gui/shell_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <vector>

extern char** environ;

namespace gui {

namespace {
std::vector<pid_t>& Children() {
  static std::vector<pid_t> children;
  return children;
}
}  // namespace

bool ShellOpen(const std::string& target) {
  ReapChildren();
  std::string program = "xdg-open";
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  Children().push_back(pid);
  return true;
}

int PendingShellChildren() { return static_cast<int>(Children().size()); }

void ReapChildren() {
  auto& kids = Children();
  kids.erase(std::remove_if(kids.begin(), kids.end(),
                            [](pid_t pid) {
                              int status = 0;
                              pid_t r = waitpid(pid, &status, WNOHANG);
                              return r == pid || r < 0;
                            }),
             kids.end());
}

int ShellExecute(HWND, const std::string& verb, const std::string& file, const std::string&, const std::string&,
                 int) {
  if (!verb.empty() && verb != "open") return SE_ERR_NOASSOC;
  return ShellOpen(file) ? 42 : SE_ERR_FNF;
}

}  // namespace gui
