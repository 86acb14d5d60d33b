/*
 * Moves a TConfiguration between memory and its disk file. Load reads the whole file, lets
 * LoadFile unwrap the payload according to the version, and has TConfigFileReader fill the store's
 * members; Save goes the other way through TConfigFileWriter and WriteFileAtomically. The format
 * has no field tags, so reader and writer must agree on the order and width of each field. Errors
 * travel as exceptions up to Load or Save, which hold the store's lock and turn them into a log
 * message: a failed load ends in the defaults, a failed save leaves the changed flag set.
 */
#include "db/server/configuration_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/error_codes.h"
#include "db/engine/storage/storage_errors.h"
#include "db/engine/text/key_bytes.h"
#include "db/server/configuration.h"
#include "platform/os/disk_files.h"
#include "platform/os/os_error.h"
#include "platform/rtl/exception.h"

namespace tarn {

namespace {

// Marks contents that cannot be accepted. Load catches it as std::exception and logs a fixed
// message without this text, while Save appends the text to its own message.
class EConfigInvalid : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Invalid(const char* what) { throw EConfigInvalid(what); }

// The slash stays in the result, so "/a.scf" gives "/" rather than an empty path; a bare name
// gives the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Returns false when the file cannot be opened, which SaveFile takes as "nothing to back up"; a
// file above the size limit throws instead and so ends the load or the save.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > kMaxConfigFileSize) {
    ::close(fd);
    Invalid("file too large");
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Reading at an explicit offset lets an interrupted or partial read carry on from done.
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the unfilled tail when fewer bytes arrived than fstat announced.
  bytes.resize(done);
  return true;
}

// The engine's error for a failed file call (errno `error`) on `name`.
[[noreturn]] void RaiseFileFailure(int error, const std::string& name) {
  // RaiseLastOSError takes no error number, so the caller's saved errno is put back as the last
  // error first.
  os::SetLastOSError(error);
  RaiseLastOSError(TARN_WRITEERR, name);
}

// Writes bytes to name through a temporary file that is flushed and renamed
// over it, then flushes the folder; raises the engine's file error.
void WriteFileAtomically(const std::string& name, const std::vector<uint8_t>& bytes) {
  // The temporary file shares the target's folder, hence its file system, which rename needs to
  // replace the target in one step.
  const std::string temp = name + ".tmp";
  // Truncation discards a leftover from an interrupted save, and mode 0600 keeps a newly created
  // file private to the server's account.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) RaiseFileFailure(errno, temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is saved before close and unlink, which may change errno. A write that returns 0
      // sets no errno, so it is reported as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temp.c_str());
      RaiseFileFailure(error, temp);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a power failure could leave the
  // final name on an empty or partial file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseFileFailure(error, temp);
  }
  if (::rename(temp.c_str(), name.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    RaiseFileFailure(error, name);
  }
  // The rename is an entry in the folder, so the folder needs its own flush to survive a power
  // failure. Errors here are ignored because the new file is already in place.
  const int dir = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

// Reads the store's items from a buffer; every length is checked first.
class TConfigFileReader {
 public:
  // Keeps a pointer to the caller's bytes, not a copy, so the buffer must outlive the reader. The
  // data starts after the 8-byte version.
  TConfigFileReader(const uint8_t* data, std::size_t size, int64_t version)
      : data_(data), size_(size), version_(version) {}

  // Adds to the lists and maps without emptying them, and emplace keeps an entry that is already
  // there: of two names that differ in case alone, the first in the file wins. A throw part way
  // leaves the store half filled, which Load cleans up.
  void ReadInto(TConfiguration& c) {
    ReadPatterns(c.allow_list_);
    ReadPatterns(c.block_list_);
    TConfigSettings& s = c.settings_;
    s.LoginsDisabled = U8() != 0;
    s.ConnectionLimit = U16();
    s.IdleConnectionTimeout = U16();
    s.SessionSweepInterval = U16();
    s.DisconnectedSessionLifetime = U16();
    s.DisconnectedSessionLimit = U16();
    s.SessionTempPath = String();
    for (uint32_t n = Count(); n > 0; --n) {
      std::string name = String();
      TConfigUser user;
      user.Reserved = String();
      user.Password = String();
      user.Description = String();
      user.Administrator = U8() != 0;
      // Files before 4.09 lack this field, so the user keeps the default of 100.
      if (version_ >= 40900) user.MaxConnections = U16();
      c.users_.emplace(std::move(name), std::move(user));
    }
    for (uint32_t n = Count(); n > 0; --n) {
      std::string name = String();
      TConfigDatabase database;
      if (version_ >= 42200) database.Description = String();
      database.Directory = String();
      // Rights take one byte per user before format 4.00 and four bytes from then on.
      ReadUsers(database.Users, Legacy() ? 1 : 4);
      c.databases_.emplace(std::move(name), std::move(database));
    }
    // Files before 4.00 end after the databases, so procedures and events stay empty.
    if (Legacy()) return;
    // The comparison is strict: a 4.04 file (40400) has no procedure list and goes straight on to
    // the events.
    if (version_ > 40400) {
      for (uint32_t n = Count(); n > 0; --n) {
        std::string name = String();
        TConfigProcedure procedure;
        if (version_ >= 42300) procedure.Description = String();
        ReadUsers(procedure.Users, 4);
        c.procedures_.emplace(std::move(name), std::move(procedure));
      }
    }
    for (uint32_t n = Count(); n > 0; --n) {
      std::string name = String();
      TConfigEvent event;
      event.Description = String();
      const uint8_t kind = U8();
      // Checked before the cast, so that RunType never holds a value outside Once (0) to Monthly
      // (4).
      if (kind > static_cast<uint8_t>(TScheduleKind::Monthly)) Invalid("run type");
      event.RunType = static_cast<TScheduleKind>(kind);
      event.StartDate = Double();
      event.EndDate = Double();
      event.StartTime = Double();
      event.EndTime = Double();
      event.Interval = U16();
      Skip(2);  // repeats the first two days of the week
      for (bool& day : event.DaysOfWeek) day = U8() != 0;
      event.DayOfMonth = U8();
      event.WeekdayInMonth = U8();
      for (bool& month : event.Months) month = U8() != 0;
      event.LastRun = Double();
      c.events_.emplace(std::move(name), std::move(event));
    }
  }

 private:
  bool Legacy() const { return version_ < 40000; }
  const uint8_t* Take(std::size_t n) {
    // Comparing with the remainder avoids the overflow that pos_ + n could suffer; pos_ never
    // passes size_, so the subtraction cannot wrap.
    if (n > size_ - pos_) Invalid("past the end");
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  void Skip(std::size_t n) { Take(n); }
  // Builds the value from the lowest byte up, whatever the machine's byte order: 2C 01 gives 0x2C
  // + 0x01 * 256 = 300.
  uint64_t Integer(std::size_t n) {
    const uint8_t* p = Take(n);
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(Integer(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Integer(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Integer(4)); }
  double Double() {
    // The bit pattern is copied rather than converted, so the double comes back exactly as it was
    // written.
    const uint64_t bits = Integer(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // A count: every entry needs at least four bytes, so a count beyond what is
  // left is refused before anything is built.
  uint32_t Count() {
    // With 40 bytes left, for instance, a count of 10 passes and 11 is refused.
    const uint32_t n = U32();
    if (n > (size_ - pos_) / 4) Invalid("count");
    return n;
  }
  std::string String() {
    const uint32_t n = U32();
    if (n > 255) Invalid("string length");
    const uint8_t* p = Take(n);
    std::string s(reinterpret_cast<const char*>(p), n);
    // The length is stored plain in old files and the characters alone are scrambled, so the bytes
    // can be taken before they are unscrambled.
    if (Legacy() && n > 0)
      XorScrambleBuffer(s.data(), n, kLegacyConfigKey1, kLegacyConfigKey2);
    return s;
  }
  void ReadPatterns(std::vector<std::string>& list) {
    for (uint32_t n = Count(); n > 0; --n) list.push_back(String());
  }
  void ReadUsers(TConfigUserRights& users, std::size_t rights_width) {
    for (uint32_t n = Count(); n > 0; --n) {
      std::string pattern = String();
      const TConfigRights rights = static_cast<TConfigRights>(Integer(rights_width));
      users.emplace(std::move(pattern), rights);
    }
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  int64_t version_;
};

// Serialises the store in format 4.25.
class TConfigFileWriter {
 public:
  // Mirrors ReadInto for the newest format, so fields that the reader treats as optional are
  // written unconditionally. The memory-only fields Connections, Running and RunStamp are left
  // out. The buffer is moved out at the end, so a writer serves for one call.
  std::vector<uint8_t> Write(const TConfiguration& c) {
    WritePatterns(c.allow_list_);
    WritePatterns(c.block_list_);
    const TConfigSettings& s = c.settings_;
    Integer(s.LoginsDisabled ? 1 : 0, 1);
    Integer(s.ConnectionLimit, 2);
    Integer(s.IdleConnectionTimeout, 2);
    Integer(s.SessionSweepInterval, 2);
    Integer(s.DisconnectedSessionLifetime, 2);
    Integer(s.DisconnectedSessionLimit, 2);
    String(s.SessionTempPath);
    Integer(c.users_.size(), 4);
    for (const auto& [name, user] : c.users_) {
      String(name);
      String(user.Reserved);
      String(user.Password);
      String(user.Description);
      Integer(user.Administrator ? 1 : 0, 1);
      Integer(user.MaxConnections, 2);
    }
    Integer(c.databases_.size(), 4);
    for (const auto& [name, database] : c.databases_) {
      String(name);
      String(database.Description);
      String(database.Directory);
      WriteUsers(database.Users);
    }
    Integer(c.procedures_.size(), 4);
    for (const auto& [name, procedure] : c.procedures_) {
      String(name);
      String(procedure.Description);
      WriteUsers(procedure.Users);
    }
    Integer(c.events_.size(), 4);
    for (const auto& [name, event] : c.events_) {
      String(name);
      String(event.Description);
      Integer(static_cast<uint8_t>(event.RunType), 1);
      Double(event.StartDate);
      Double(event.EndDate);
      Double(event.StartTime);
      Double(event.EndTime);
      Integer(event.Interval, 2);
      // Sunday and Monday are written twice; the reader skips this first pair and takes all seven
      // days from the loop below.
      Integer(event.DaysOfWeek[0] ? 1 : 0, 1);
      Integer(event.DaysOfWeek[1] ? 1 : 0, 1);
      for (bool day : event.DaysOfWeek) Integer(day ? 1 : 0, 1);
      Integer(event.DayOfMonth, 1);
      Integer(event.WeekdayInMonth, 1);
      for (bool month : event.Months) Integer(month ? 1 : 0, 1);
      Double(event.LastRun);
    }
    return std::move(out_);
  }

 private:
  void Integer(uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Integer(bits, 8);
  }
  void String(const std::string& s) {
    // The reader refuses strings above 255 bytes, so a longer one is cut here to keep the whole
    // file loadable.
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    Integer(n, 4);
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void WritePatterns(const std::vector<std::string>& list) {
    Integer(list.size(), 4);
    for (const std::string& p : list) String(p);
  }
  void WriteUsers(const TConfigUserRights& users) {
    Integer(users.size(), 4);
    for (const auto& [pattern, rights] : users) {
      String(pattern);
      Integer(rights, 4);
    }
  }

  std::vector<uint8_t> out_;
};

void TConfiguration::Load() {
  TLock lock(lock_);
  if (!os::FileExistsOnDisk(file_name_)) {
    SetDefaults();
    // SetDefaults may count as a change; clearing the flag keeps a fresh store from being written
    // before something is really altered.
    changed_ = false;
    return;
  }
  try {
    LoadFile();
  } catch (const std::exception&) {
    if (log_) log_("Configuration file corrupted or invalid, server starting using default settings");
    // LoadFile may have filled part of the store before it failed, and the defaults must not mix
    // with those entries.
    Clear();
    SetDefaults();
    // Keep the unreadable file for the administrator under a name of its own,
    // so that no later save overwrites it.
    for (int n = 0; n < 1000; ++n) {
      // The names tried are ".invalid", ".invalid1", ".invalid2" and so on; the first free one is
      // used, so files kept earlier survive.
      const std::string kept = file_name_ + ".invalid" + (n == 0 ? "" : std::to_string(n));
      if (os::FileExistsOnDisk(kept)) continue;
      ::rename(file_name_.c_str(), kept.c_str());
      break;
    }
  }
  changed_ = false;
}

void TConfiguration::LoadFile() {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file_name_, bytes)) Invalid("cannot open");
  if (bytes.size() < 8) Invalid("short header");
  int64_t version = 0;
  // The bytes 04 A6 followed by six zeros give 0xA604 = 42500, format 4.25.
  for (int i = 0; i < 8; ++i) version |= int64_t{bytes[i]} << (8 * i);
  if (version <= 0) Invalid("version");
  if (version < 40000) {
    TConfigFileReader(bytes.data() + 8, bytes.size() - 8, version).ReadInto(*this);
    return;
  }
  std::vector<uint8_t> payload(bytes.begin() + 8, bytes.end());
  TDataEngine& engine = GetEngine();
  // Undoes SaveFile's steps in reverse: decipher in place, then inflate. A wrong password is not
  // detected here as such; it shows when the deciphered bytes fail to inflate or to parse.
  engine.DecryptBuffer(cipher_, payload.data(), payload.size());
  const TEngineBuffer plain = engine.Decompress(payload.data(), payload.size(), kMaxConfigFileSize);
  TConfigFileReader(plain.data(), plain.size(), version).ReadInto(*this);
}

void TConfiguration::Save() {
  TLock lock(lock_);
  if (!changed_) return;
  try {
    SaveFile();
    // Reached after SaveFile has succeeded, so a failure leaves the flag set and the next Save
    // tries again.
    changed_ = false;
  } catch (const std::exception& e) {
    if (log_) {
      // The engine's exceptions carry their text in Message(); others are reported through what().
      const rtl::Exception* r = dynamic_cast<const rtl::Exception*>(&e);
      const std::string text =
          "Server could not save configuration file to disk - " + (r ? r->Message() : std::string(e.what()));
      log_(text.substr(0, 255));
    }
  }
}

void TConfiguration::SaveFile() {
  std::vector<uint8_t> previous;
  // The backup is complete before the current file is touched, so a failure here leaves that file
  // as it was. A first save finds no file and makes no backup.
  if (ReadWholeFile(file_name_, previous)) WriteFileAtomically(BackupFileName(), previous);
  const std::vector<uint8_t> plain = TConfigFileWriter().Write(*this);
  TDataEngine& engine = GetEngine();
  // Compression comes before enciphering because enciphered bytes hardly shrink.
  TEngineBuffer packed = engine.Compress(plain.data(), plain.size(), 9);
  engine.EncryptBuffer(cipher_, packed.data(), packed.size());
  std::vector<uint8_t> file(8);
  for (int i = 0; i < 8; ++i) file[i] = static_cast<uint8_t>(kConfigFileVersion >> (8 * i));
  file.insert(file.end(), packed.begin(), packed.end());
  WriteFileAtomically(file_name_, file);
}

}  // namespace tarn
