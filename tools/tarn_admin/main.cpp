// tarn-admin: administration of a database server over its admin port.
//
//   tarn-admin [--host HOST] [--port 12006] --user USER --password PASSWORD
//              [--encryption-password TEXT] COMMAND [ARGUMENTS]
//
// Commands (--help lists them with what each does):
//   users | user-add NAME PASSWORD [admin] | user-set NAME PASSWORD [admin]
//   user-delete NAME
//   databases | db-add NAME DIRECTORY [DESCRIPTION] | db-delete NAME
//   rights DATABASE USER RIGHTS       (a user pattern's rights, added or changed;
//                                      a number or names: read,insert,update)
//   events | settings | settings-set KEY VALUE
//   sessions | disconnect HANDLE | remove HANDLE
//   log [COUNT] | start | stop
// The link is always encrypted.  An error prints the engine's message and
// ends with 1.
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/server_log.h"
#include "platform/rtl/exception.h"

namespace {

using tarn::TRemoteMessage;

// One text serves both ways of showing help: main prints it to stdout for --help, and Usage prints
// it to stderr. A command added to Run, or a name added to kRightNames, has to be added here by
// hand too, since nothing ties the lists together.
constexpr const char* kHelp =
    "usage: tarn-admin [--host HOST] [--port PORT] --user USER --password PASSWORD\n"
    "                  [--encryption-password TEXT] COMMAND [ARGUMENTS]\n"
    "\n"
    "Talks to a tarn-server on its admin port (default 127.0.0.1, port 12006) as an\n"
    "administrator; a new server's administrator is Admin, password Marlock (change\n"
    "it with user-set Admin NEWPASSWORD admin).  The link is always encrypted.\n"
    "\n"
    "Commands:\n"
    "  users                          list the users\n"
    "  user-add NAME PASSWORD [admin] add a user (admin: an administrator)\n"
    "  user-set NAME PASSWORD [admin] change a user's password and administrator flag\n"
    "  user-delete NAME               delete a user\n"
    "  databases                      list the databases the server publishes\n"
    "  db-add NAME DIRECTORY [DESCRIPTION]\n"
    "                                 publish the tables of DIRECTORY as database NAME\n"
    "  db-delete NAME                 stop publishing a database (its files stay)\n"
    "  rights DATABASE USER RIGHTS    give USER (a name or pattern) RIGHTS on DATABASE;\n"
    "                                 RIGHTS is a number or names joined by commas:\n"
    "                                 read, insert, update, delete, create, alter, drop,\n"
    "                                 rename, maintain, backup, restore, or all\n"
    "  events                         list the scheduled events\n"
    "  settings                       show the server's settings\n"
    "  settings-set KEY VALUE         change a setting (a name that settings shows)\n"
    "  sessions                       list the sessions: handle, user, address, link, last request\n"
    "  disconnect HANDLE              end a session's connection (the session stays)\n"
    "  remove HANDLE                  remove a session\n"
    "  log [COUNT]                    show the last COUNT log lines (default 20)\n"
    "  start | stop                   open or close the main port to clients\n"
    "\n"
    "An error prints the server's message and ends with 1; a wrong command line ends with 2.\n";

// Returns the exit code for a wrong command line, so main can end with "return Usage()".
int Usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

// The right names in bit order (bit 0 read .. bit 10 restore).
constexpr const char* kRightNames[] = {"read",   "insert", "update",   "delete", "create", "alter",
                                       "drop",   "rename", "maintain", "backup", "restore"};

// A rights value: a number, or right names joined by commas ("all" for every
// right).  False when a name is unknown.
bool ParseRights(const std::string& text, uint32_t& rights) {
  // The first character must be a digit, so a word made only of hex letters is still looked up as
  // a name. Base 0 lets the prefix pick the radix: 7 and 0x7 both give read, insert and update,
  // while 010 is octal and gives 8.
  if (!text.empty() && text.find_first_not_of("0123456789xXabcdefABCDEF") == std::string::npos &&
      std::isdigit(static_cast<unsigned char>(text[0]))) {
    rights = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
    return true;
  }
  rights = 0;
  std::size_t from = 0;
  // The loop runs while from <= size, not < size, so the piece after the last comma is checked as
  // well. "read,insert" sets bits 0 and 1 and gives 3; "read," ends in an empty name, which
  // matches nothing and makes the call fail, as does an empty text.
  while (from <= text.size()) {
    std::size_t to = text.find(',', from);
    if (to == std::string::npos) to = text.size();
    std::string name = text.substr(from, to - from);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool known = name == "all";
    // One bit for each table entry: with 11 names this is (1 << 11) - 1 = 2047, and it grows with
    // the table.
    if (known) rights |= (1u << std::size(kRightNames)) - 1;
    for (std::size_t bit = 0; bit < std::size(kRightNames) && !known; ++bit)
      if (name == kRightNames[bit]) {
        rights |= 1u << bit;
        known = true;
      }
    // On failure, rights may already hold the bits of earlier names, so a caller must use it only
    // after true.
    if (!known) return false;
    from = to + 1;
  }
  return true;
}

// Thin wrapper that gives Run one way to make a request. It holds only a reference, so the client
// must outlive it; in main both live until the end of the try block.
struct TAdmin {
  tarn::TRemoteClient& Client;
  // write fills the request's fields and read takes the reply's fields, each in protocol order; a
  // request without arguments or without a reply of interest leaves them empty. Nothing is
  // returned, so results leave through variables captured by read.
  void Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write = {},
            const std::function<void(TRemoteMessage&)>& read = {}) {
    Client.Call(code, write, read);
  }
  // For requests whose whole reply is one text list; prints one name to a line.
  void PrintList(uint16_t code) {
    Call(code, {}, [](TRemoteMessage& r) {
      for (const std::string& name : r.ReadTextList()) std::printf("%s\n", name.c_str());
    });
  }
};

// The server's configuration as one unit. It is read and sent back whole, so a field missing here
// could not be carried through settings-set.
struct TSettingsValues {
  bool LoginsDisabled = false;
  uint16_t Values[5] = {};
  std::string TempPath;
  std::vector<std::string> Allow, Block;
};
// Entry i names Values[i]. The order is therefore that of the 16-bit numbers in the configuration
// message, and changing it would print and set values under the wrong names.
const char* const kSettingNames[5] = {"ConnectionLimit", "IdleConnectionTimeout", "SessionSweepInterval",
                                      "DisconnectedSessionLifetime", "DisconnectedSessionLimit"};

// The reads must follow the message's field order: the flag, five 16-bit numbers, the temp path,
// then the allow and block lists. REQUEST_MODIFYCONFIG in Run writes the same sequence.
TSettingsValues ReadSettings(TAdmin& admin) {
  TSettingsValues s;
  admin.Call(tarn::REQUEST_GETCONFIG, {}, [&](TRemoteMessage& r) {
    s.LoginsDisabled = r.ReadBool();
    for (uint16_t& v : s.Values) v = r.ReadU16();
    s.TempPath = r.ReadText();
    s.Allow = r.ReadTextList();
    s.Block = r.ReadTextList();
  });
  return s;
}

// Carries out one command and returns the process's exit code. a[0] is the command and its
// arguments start at a[1]; main never passes an empty vector. Errors thrown by a call are left to
// main, apart from the duplicate handled under rights.
int Run(TAdmin& admin, const std::vector<std::string>& a) {
  const std::string& command = a[0];
  // n leaves out the command itself: "user-add bob" has size 2, less than 2 + 1, so it ends the
  // process with 2. Each branch calls this before it touches a[1] and beyond, as indexing past the
  // end of the vector is undefined.
  auto need = [&](std::size_t n) {
    if (a.size() < n + 1) {
      std::fprintf(stderr, "tarn-admin: %s needs %zu arguments\n", command.c_str(), n);
      std::exit(2);
    }
  };
  if (command == "users") {
    admin.PrintList(tarn::REQUEST_GETUSERNAMES);
  } else if (command == "user-add" || command == "user-set") {
    need(2);
    // Adding and changing a user share one message layout; only the request code differs.
    admin.Call(command == "user-add" ? tarn::REQUEST_ADDUSER : tarn::REQUEST_MODIFYUSER, [&](TRemoteMessage& m) {
      m.WriteText(a[1]);
      m.WriteText(a[2]);
      m.WriteText("");
      // Only the exact word admin sends true. A user-set without it sends false, so the word must
      // be repeated whenever the user is to be an administrator.
      m.WriteBool(a.size() > 3 && a[3] == "admin");
      m.WriteU16(100);
    });
  } else if (command == "user-delete") {
    need(1);
    admin.Call(tarn::REQUEST_DELETEUSER, [&](TRemoteMessage& m) { m.WriteText(a[1]); });
  } else if (command == "databases") {
    admin.PrintList(tarn::REQUEST_GETDBNAMES);
  } else if (command == "db-add") {
    need(2);
    admin.Call(tarn::REQUEST_ADDDB, [&](TRemoteMessage& m) {
      // The message wants the description before the directory, the reverse of the command line,
      // hence a[3] ahead of a[2]. Without a description an empty text keeps the field in place.
      m.WriteText(a[1]);
      m.WriteText(a.size() > 3 ? a[3] : "");
      m.WriteText(a[2]);
    });
  } else if (command == "db-delete") {
    need(1);
    admin.Call(tarn::REQUEST_DELETEDB, [&](TRemoteMessage& m) { m.WriteText(a[1]); });
  } else if (command == "rights") {
    need(3);
    uint32_t rights = 0;
    if (!ParseRights(a[3], rights)) {
      std::fprintf(stderr, "tarn-admin: %s is no rights value (a number, or names such as read,insert,update)\n",
                   a[3].c_str());
      return 2;
    }
    // Kept in a variable because the same fields may be sent twice, first to add and then to
    // modify.
    auto write = [&](TRemoteMessage& m) {
      m.WriteText(a[1]);
      m.WriteText(a[2]);
      m.WriteU32(rights);
    };
    // Adding is tried first and the duplicate error turns it into a change, so the user need not
    // know whether the pattern already has rights. Any other engine error is thrown on to main.
    try {
      admin.Call(tarn::REQUEST_ADDDBUSER, write);
    } catch (const tarn::ETarnEngineError& e) {
      if (e.ErrorCode() != tarn::TARN_REMOTEDUPDBUSER) throw;
      admin.Call(tarn::REQUEST_MODIFYDBUSER, write);
    }
  } else if (command == "events") {
    admin.PrintList(tarn::REQUEST_GETEVENTNAMES);
  } else if (command == "settings") {
    const TSettingsValues s = ReadSettings(admin);
    std::printf("LoginsDisabled=%d\n", s.LoginsDisabled ? 1 : 0);
    for (int i = 0; i < 5; ++i) std::printf("%s=%u\n", kSettingNames[i], s.Values[i]);
    std::printf("SessionTempPath=%s\n", s.TempPath.c_str());
    for (const std::string& p : s.Allow) std::printf("Allow=%s\n", p.c_str());
    for (const std::string& p : s.Block) std::printf("Block=%s\n", p.c_str());
  } else if (command == "settings-set") {
    need(2);
    // The modify request carries the whole configuration, so the current one is fetched first and
    // a single field replaced. Starting from an empty TSettingsValues would send zeros and empty
    // lists for everything else.
    TSettingsValues s = ReadSettings(admin);
    bool known = false;
    if (a[1] == "LoginsDisabled") {
      s.LoginsDisabled = a[2] != "0";
      known = true;
    } else if (a[1] == "SessionTempPath") {
      s.TempPath = a[2];
      known = true;
    }
    for (int i = 0; i < 5; ++i)
      if (a[1] == kSettingNames[i]) {
        s.Values[i] = static_cast<uint16_t>(std::strtoul(a[2].c_str(), nullptr, 10));
        known = true;
      }
    // Leaves before the modify request, so a misspelt name changes nothing on the server.
    if (!known) {
      std::fprintf(stderr, "tarn-admin: unknown setting %s\n", a[1].c_str());
      return 2;
    }
    // Must write the fields in the order ReadSettings reads them; the server can tell them apart
    // only by position.
    admin.Call(tarn::REQUEST_MODIFYCONFIG, [&](TRemoteMessage& m) {
      m.WriteBool(s.LoginsDisabled);
      for (uint16_t v : s.Values) m.WriteU16(v);
      m.WriteText(s.TempPath);
      m.WriteTextList(s.Allow);
      m.WriteTextList(s.Block);
    });
  } else if (command == "sessions") {
    // Sessions are asked for by position, starting at 1, until the server answers that there is
    // none at n. With three sessions this makes four calls.
    for (int32_t n = 1;; ++n) {
      bool found = false;
      admin.Call(tarn::REQUEST_GETSESSIONINFO, [&](TRemoteMessage& m) { m.WriteI32(n); },
                 [&](TRemoteMessage& r) {
                   found = r.ReadBool();
                   if (!found) return;
                   const uint32_t handle = r.ReadU32();
                   // These two 64-bit fields are not shown, but they must be read to bring the
                   // reader to the user name.
                   r.ReadU64();
                   r.ReadU64();
                   const std::string user = r.ReadText();
                   const std::string address = r.ReadText();
                   const bool encrypted = r.ReadBool();
                   const std::string last = r.ReadText();
                   std::printf("%u\t%s\t%s\t%s\t%s\n", handle, user.c_str(),
                               address.empty() ? "(dead)" : address.c_str(),
                               encrypted ? "encrypted" : "plain", last.c_str());
                 });
      if (!found) break;
    }
  } else if (command == "disconnect" || command == "remove") {
    need(1);
    bool done = false;
    // Both requests take the handle as the sessions command prints it, in decimal, and answer with
    // a flag. A false flag is no exception, so it is turned into exit code 1 here.
    admin.Call(command == "remove" ? tarn::REQUEST_REMOVESESSION : tarn::REQUEST_DISCONNECTSESSION,
               [&](TRemoteMessage& m) { m.WriteU32(static_cast<uint32_t>(std::strtoul(a[1].c_str(), nullptr, 10))); },
               [&](TRemoteMessage& r) { done = r.ReadBool(); });
    if (!done) {
      std::fprintf(stderr, "tarn-admin: no session %s\n", a[1].c_str());
      return 1;
    }
  } else if (command == "log") {
    int32_t count = 0;
    admin.Call(tarn::REQUEST_GETLOGCOUNT, {}, [&](TRemoteMessage& r) { count = r.ReadI32(); });
    const int32_t wanted = a.size() > 1 ? std::atoi(a[1].c_str()) : 20;
    // Record numbers start at 1 and the newest is count. With 50 records and 20 wanted, n runs
    // from 31 to 50; with only 5 records the start would be -14 and is raised to 1. An empty log
    // prints nothing.
    for (int32_t n = std::max(1, count - wanted + 1); n <= count; ++n) {
      admin.Call(tarn::REQUEST_GETLOGRECORD, [&](TRemoteMessage& m) { m.WriteI32(n); },
                 [&](TRemoteMessage& r) {
                   tarn::TLogRecord record;
                   const std::string_view raw = r.ReadView(sizeof record);
                   // A reply of another size is skipped and the loop goes on with the next record.
                   // The bytes are copied into a real TLogRecord because a view into the message
                   // need not be aligned for one.
                   if (raw.size() != sizeof record) return;
                   std::memcpy(&record, raw.data(), sizeof record);
                   std::printf("%s\n", tarn::LogText(record.Message).c_str());
                 });
    }
  } else if (command == "start") {
    admin.Call(tarn::REQUEST_STARTSERVER);
  } else if (command == "stop") {
    admin.Call(tarn::REQUEST_STOPSERVER);
  } else {
    std::fprintf(stderr, "tarn-admin: unknown command %s\n", command.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

// Parses the options, logs in, runs one command and logs out.
int main(int argc, char** argv) {
  std::string host = "127.0.0.1", user, password, cipher_password = "quarrystone";
  int port = 12006;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    // Once the command word is found, everything after it belongs to the command, even words
    // starting with "--". Options must therefore come before it.
    if (!command.empty()) {
      command.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--host" && has_value) {
      host = argv[++i];
    } else if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--user" && has_value) {
      user = argv[++i];
    } else if (arg == "--password" && has_value) {
      password = argv[++i];
    } else if (arg == "--encryption-password" && has_value) {
      cipher_password = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      // Also reached by a known option that is the last word, as has_value is then false.
      return Usage();
    } else {
      command.push_back(arg);
    }
  }
  // Checked before any connection is made. An empty password is let through, so a missing
  // --password is left for the server to judge.
  if (command.empty() || user.empty()) return Usage();
  tarn::TDataSession session(tarn::GetEngine());
  tarn::TRemoteClient& client = tarn::MakeRemoteClient(session);
  // Address, login and encryption are all set before Connect, which opens the link with them.
  client.Settings.Address = host;
  client.Settings.Port = port;
  client.Settings.User = user;
  client.Settings.Password = password;
  client.Settings.Timeout = 30;
  client.SetEncryptionPassword(cipher_password);
  client.SetEncryption(true);
  try {
    client.Connect();
    client.Login();
    TAdmin admin{client};
    // The result is held until after Logout, so a command that returns 1 or 2 still logs out. An
    // exception from Logout ends with 1 even when the command succeeded.
    const int result = Run(admin, command);
    client.Logout();
    return result;
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
}
