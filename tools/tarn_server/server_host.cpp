/*
 * Turns an ini file into server settings, writes the server's log and holds the lock that marks a
 * folder as in use. Log records arrive through the engine hooks, are kept in a bounded queue and
 * are appended to the file as text; one mutex covers both the queue and the file handle. Open must
 * succeed before records reach the file, and Install connects the log to the engine, which must
 * outlive it.
 */
#include "tools/tarn_server/server_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "db/server/server_log.h"
#include "platform/os/ini_file.h"
#include "platform/rtl/datetime.h"

namespace tarn {

// The last two keys fall back to the value TServerSettings itself starts with, so those defaults
// are kept in one place.
TServerSettings ReadServerIni(const std::string& ini_file) {
  const os::TIniFile ini(ini_file);
  TServerSettings s;
  s.ServerName = ini.ReadString("Server", "Name", "DBSRVR");
  s.ServerDescription = ini.ReadString("Server", "Description", "");
  s.MainAddress = ini.ReadString("Server", "MainAddress", "");
  s.AdminAddress = ini.ReadString("Server", "AdminAddress", "");
  s.MainPort = ini.ReadInteger("Server", "MainPort", 12005);
  s.AdminPort = ini.ReadInteger("Server", "AdminPort", 12006);
  s.EncryptedOnly = ini.ReadBool("Server", "EncryptedOnly", false);
  s.EncryptionPassword = ini.ReadString("Server", "EncryptionPassword", "quarrystone");
  s.ConfigPassword = ini.ReadString("Server", "ConfigPassword", "quarrystone");
  s.ConfigFileName = ini.ReadString("Server", "ConfigFile", "dbsrvr");
  s.LoginTimeout = ini.ReadInteger("Server", "LoginTimeout", s.LoginTimeout);
  s.DeadSessionGrace = ini.ReadInteger("Server", "DeadSessionGrace", s.DeadSessionGrace);
  return s;
}

namespace {

const char* KindName(uint8_t kind) {
  switch (kind) {
    case 0: return "Information";
    case 1: return "Warning";
    default: return "Error";
  }
}

// Indexed by category number, so the order matters; a new name also needs the bound of 16 raised.
const char* CategoryName(uint8_t category) {
  static const char* const kNames[] = {
      "Request",       "Server start",     "Server stop",         "Connect",
      "Reconnect",     "Disconnect",       "Login",               "Logout",
      "Dead session",  "Session not found", "Address blocked",    "Connection rejected",
      "Invalid login", "Login denied",     "Configuration",       "Scheduled event"};
  return category < 16 ? kNames[category] : "Unknown";
}

std::string TimeText(double t) {
  uint16_t y, mo, d, h, mi, s, ms;
  rtl::DecodeDate(t, y, mo, d);
  rtl::DecodeTime(t, h, mi, s, ms);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms);
  return text;
}

}  // namespace

// Every part brings its own leading tab, so an empty field still keeps its column and a line has
// seven.
std::string LogLine(const TLogRecord& r) {
  std::string line = TimeText(r.DateTime);
  for (const std::string& part :
       {std::string(KindName(r.Kind)), std::string(CategoryName(r.Category)), LogText(r.RemoteAddress),
        LogText(r.UserName), LogText(r.RequestName), LogText(r.Message)}) {
    line += '\t';
    line += part;
  }
  return line;
}

TServerLogFile::TServerLogFile(std::string file) : file_(std::move(file)) {}

// Hooks go first, so the engine no longer calls a log that is being torn down. stderr belongs to
// the process and stays open.
TServerLogFile::~TServerLogFile() {
  if (engine_ != nullptr) engine_->RemoveHooks(*this);
  if (out_ && out_ != stderr) std::fclose(out_);
}

// Also serves Reopen, hence the close of an earlier file. If opening fails, out_ is null and Add
// goes on keeping records in memory only.
bool TServerLogFile::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (out_ && out_ != stderr) std::fclose(out_);
  out_ = file_ == "-" ? stderr : std::fopen(file_.c_str(), "ae");
  return out_ != nullptr;
}

void TServerLogFile::Reopen() { Open(); }

// Flushed after each record, so a line does not wait in the buffer.
void TServerLogFile::Add(const TLogRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.push_back(record);
  if (kept_.size() > kKeptLogRecords) kept_.pop_front();
  if (out_) {
    const std::string line = LogLine(record) + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
  }
}

int32_t TServerLogFile::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(kept_.size());
}

// Numbers are positions in the queue: once it is full, each new record moves the others down by
// one. A number out of range gives a default record.
TLogRecord TServerLogFile::Get(int32_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (number < 1 || number > static_cast<int32_t>(kept_.size())) return TLogRecord{};
  return kept_[static_cast<std::size_t>(number - 1)];
}

void TServerLogFile::Install(TDataEngine& engine) {
  engine_ = &engine;
  engine.InstallHooks(*this);
}

// Must name exactly the events whose handlers the class overrides.
bool TServerLogFile::Handles(TEngineEvent event) const {
  return event == TEngineEvent::ServerLogEvent || event == TEngineEvent::ServerLogCount ||
         event == TEngineEvent::ServerLogRecord;
}

bool TPidFileLock::Acquire(const std::string& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait, so a held lock fails at once. The file is truncated only after
  // this, which keeps the holder's process id intact.
  if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) return true;
  return true;
}

// Closing the descriptor releases the lock; the file itself stays.
TPidFileLock::~TPidFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarn
