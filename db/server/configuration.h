// TConfiguration: the database server's store of users, published databases,
// server procedures, scheduled events, address lists and settings.
//
// Every operation takes the store's re-entrant lock for its whole run; a change
// sets the changed flag and saves the file before it returns (the file's
// format and its atomic save: configuration_file.h).  Names of users,
// databases, procedures and events compare ignoring case (Windows-1252
// folding); passwords compare byte for byte.  Missing or duplicate names are
// reported by a false result; nothing raises except the file's own reading.
// Texts are short strings: longer arguments are cut to 255 characters.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "db/engine/codec/crypto_context.h"
#include "db/engine/codec/digest.h"

namespace tarn {

// A set of right numbers (bit n = right n): on databases 0 read .. 10 restore,
// on procedures 0 execute.
using TConfigRights = uint32_t;
inline constexpr TConfigRights kAllRights = 2047;

inline constexpr char kDefaultConfigPassword[] = "quarrystone";
inline constexpr char kDefaultAdminName[] = "Admin";
inline constexpr char kDefaultAdminPassword[] = "Marlock";

// Case-insensitive order of names and user patterns.
struct TNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The seven server settings.
struct TConfigSettings {
  bool LoginsDisabled = false;
  uint16_t ConnectionLimit = 100;
  uint16_t IdleConnectionTimeout = 300;
  uint16_t SessionSweepInterval = 30;
  uint16_t DisconnectedSessionLifetime = 43200;
  uint16_t DisconnectedSessionLimit = 64;
  std::string SessionTempPath;  // set to the temporary folder by the store
};

struct TConfigUser {
  std::string Reserved;
  std::string Password;
  std::string Description;
  bool Administrator = false;
  uint16_t MaxConnections = 100;
  uint16_t Connections = 0;  // memory only
};

using TConfigUserRights = std::map<std::string, TConfigRights, TNameLess>;

struct TConfigDatabase {
  std::string Description;
  std::string Directory;  // as entered ("\" for "/"), expanded when handed out
  TConfigUserRights Users;
};

struct TConfigProcedure {
  std::string Description;
  TConfigUserRights Users;
};

enum class TScheduleKind : uint8_t { Once, Hourly, Daily, Weekly, Monthly };

struct TConfigEvent {
  std::string Description;
  TScheduleKind RunType = TScheduleKind::Once;
  double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
  uint16_t Interval = 0;
  std::array<bool, 7> DaysOfWeek{};  // Sunday .. Saturday
  uint8_t DayOfMonth = 1;            // 1..31, 32..35 first..fourth, 36 last weekday
  uint8_t WeekdayInMonth = 1;        // 1..7, Sunday = 1
  std::array<bool, 12> Months{};
  double LastRun = 0;      // 0: never
  bool Running = false;    // memory only
  double RunStamp = 0;     // memory only
};

// Where the store reports its file failures (kind 2, category 14).
using TConfigLogFn = std::function<void(const std::string& message)>;

class TConfiguration {
 public:
  TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // ---- File ----------------------------------------------------------------------
  // The configuration file (".scf" forced) and the log of file failures.
  void SetFileName(const std::string& file_name);
  const std::string& FileName() const { return file_name_; }
  std::string BackupFileName() const;
  void SetLog(TConfigLogFn log) { log_ = std::move(log); }
  void SetPassword(const std::string& password);
  // Fills the store from the file, or from the defaults when the file is
  // missing or unreadable (an unreadable file is kept under a new name).
  void Load();
  // Writes the file when something changed since the load or the last save.
  void Save();
  bool Changed() const;

  // ---- Defaults and addresses -------------------------------------------------------
  void SetDefaults();
  void CheckSessionTempPath();
  bool IsAddressAllowed(const std::string& address);

  // ---- Users ------------------------------------------------------------------------
  bool CheckLogin(const std::string& user, const std::string& password);
  bool AddUserConnection(const std::string& user);
  void RemoveUserConnection(const std::string& user);
  bool IsAdminUser(const std::string& user);
  void GetUserNames(std::vector<std::string>& names);
  bool AddUser(const std::string& name, const std::string& password,
               const std::string& description, bool administrator, uint16_t max_connections);
  bool ModifyUser(const std::string& name, const std::string& password,
                  const std::string& description, bool administrator, uint16_t max_connections);
  bool SetUserPassword(const std::string& name, const std::string& password);
  bool DeleteUser(const std::string& name);
  bool GetUser(const std::string& name, TConfigUser& user);

  // ---- Databases --------------------------------------------------------------------
  void GetDatabaseNames(const std::string& user, bool only_permitted, std::vector<std::string>& names);
  bool AddDatabase(const std::string& name, const std::string& description,
                   const std::string& directory, bool& directory_failed);
  bool ModifyDatabase(const std::string& name, const std::string& description,
                      const std::string& directory, bool& directory_failed);
  bool DeleteDatabase(const std::string& name);
  bool GetDatabase(const std::string& name, std::string& description, std::string& directory);
  bool GetDatabaseDirectory(const std::string& user, const std::string& database,
                            std::string& directory);
  TConfigRights GetDatabaseRights(const std::string& user, const std::string& database);
  bool GetDatabaseUserNames(const std::string& database, std::vector<std::string>& names);
  bool AddDatabaseUser(const std::string& database, const std::string& user, TConfigRights rights);
  bool ModifyDatabaseUser(const std::string& database, const std::string& user, TConfigRights rights);
  bool DeleteDatabaseUser(const std::string& database, const std::string& user);
  bool GetDatabaseUser(const std::string& database, const std::string& user, TConfigRights& rights);

  // ---- Procedures -------------------------------------------------------------------
  void GetProcedureNames(const std::string& user, bool only_permitted, std::vector<std::string>& names);
  bool AddProcedure(const std::string& name, const std::string& description);
  bool ModifyProcedure(const std::string& name, const std::string& description);
  bool DeleteProcedure(const std::string& name);
  bool GetProcedure(const std::string& name, std::string& description);
  bool CanExecuteProcedure(const std::string& user, const std::string& procedure);
  bool GetProcedureUserNames(const std::string& procedure, std::vector<std::string>& names);
  bool AddProcedureUser(const std::string& procedure, const std::string& user, TConfigRights rights);
  bool ModifyProcedureUser(const std::string& procedure, const std::string& user, TConfigRights rights);
  bool DeleteProcedureUser(const std::string& procedure, const std::string& user);
  bool GetProcedureUser(const std::string& procedure, const std::string& user, TConfigRights& rights);

  // ---- Events -----------------------------------------------------------------------
  void GetEventNames(std::vector<std::string>& names);
  // Add and modify take every field but LastRun, Running and RunStamp.
  bool AddEvent(const std::string& name, const TConfigEvent& event);
  bool ModifyEvent(const std::string& name, const TConfigEvent& event);
  bool DeleteEvent(const std::string& name);
  bool GetEvent(const std::string& name, TConfigEvent& event);
  // now: the local date and time the run starts at.
  bool SetEventRunning(const std::string& name, bool running, double now);
  bool SetEventCompleted(const std::string& name);

  // ---- Settings ---------------------------------------------------------------------
  TConfigSettings GetSettings(std::vector<std::string>* allow = nullptr,
                              std::vector<std::string>* block = nullptr);
  void SetSettings(const TConfigSettings& settings, const std::vector<std::string>& allow,
                   const std::vector<std::string>& block);

 private:
  friend class TConfigFileReader;
  friend class TConfigFileWriter;
  using TLock = std::lock_guard<std::recursive_mutex>;

  void Clear();
  void Changed(bool save);
  bool DirectoryUsable(const std::string& directory) const;
  static TConfigRights MatchRights(const TConfigUserRights& users, const std::string& user);
  void LoadFile();
  void SaveFile();

  mutable std::recursive_mutex lock_;
  std::string password_ = kDefaultConfigPassword;
  TDigest digest_{};
  TCryptoContext cipher_;
  std::string file_name_;
  TConfigLogFn log_;

  std::vector<std::string> allow_list_, block_list_;
  TConfigSettings settings_;
  std::map<std::string, TConfigUser, TNameLess> users_;
  std::map<std::string, TConfigDatabase, TNameLess> databases_;
  std::map<std::string, TConfigProcedure, TNameLess> procedures_;
  std::map<std::string, TConfigEvent, TNameLess> events_;
  bool changed_ = false;
};

// The configuration file name for a ServerConfigFileName: "dbsrvr" when empty,
// blanks trimmed, ".scf" appended unless the name ends in it (any case).
std::string ConfigFileNameFor(const std::string& name);

}  // namespace tarn
