/*
 * Keeps the server's configuration in memory: address lists, users, databases, procedures,
 * scheduled events and general settings, guarded by lock_. Methods holding lock_ call others that
 * take it too (GetDatabaseNames calls IsAdminUser), so the lock must be one its holder can take
 * again. An edit of an entry looks it up, changes it and ends with Changed(true), which marks the
 * configuration and saves it; a refused edit returns false before that. Connection counts and an
 * event's running mark change without a save. Databases and procedures share the rights helpers,
 * and administrators pass without an entry there.
 */
#include "db/server/configuration.h"

#include <filesystem>
#include <system_error>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/pattern_match.h"
#include "platform/os/system_info.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

// Cuts a text to its first 255 bytes, the limit for stored names, descriptions and passwords. It
// counts bytes, not characters.
std::string Short(const std::string& text) { return text.substr(0, 255); }

// The lone "*" is answered without the matcher. Other patterns are compared as plain wildcards,
// not SQL ones, and without regard to case.
bool Matches(const std::string& text, const std::string& pattern) {
  return pattern == "*" || MatchWildcard(text, pattern, /*sql_mode=*/false, /*case_sensitive=*/false);
}

// A directory as the store keeps it: "/" as separator.
std::string StoredDirectory(const std::string& directory) {
  // The cut comes first; swapping separators keeps the length, so the result still fits in 255
  // bytes.
  std::string d = Short(directory);
  for (char& c : d)
    if (c == '\\') c = '/';
  return d;
}

// Resolves a stored directory against the process's current directory and ends it with "/", so
// that a file name can be appended directly. With "/srv" as current directory, "data/../db"
// becomes "/srv/db/". The ".." is resolved in the text alone, without following links on disk.
std::string ExpandedDirectory(const std::string& directory) {
  std::error_code ignored;
  std::string full = std::filesystem::absolute(directory, ignored).lexically_normal().string();
  if (full.empty()) full = directory;
  if (full.back() != '/') full += '/';
  return full;
}

}  // namespace

// Names that differ only in case compare as equal, so a map ordered by this holds "Sales" and
// "SALES" as one entry and finds it by either spelling.
bool TNameLess::operator()(const std::string& a, const std::string& b) const {
  return rtl::AnsiCompareText(a, b) < 0;
}

// The result ends in lower-case ".scf" whatever comes in, which BackupFileName relies on. An empty
// or blank name gives "dbsrvr.scf", " main.SCF " gives "main.scf", and "main.cfg" gives
// "main.cfg.scf" because another extension counts as part of the name.
std::string ConfigFileNameFor(const std::string& name) {
  std::string n = name;
  while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.erase(n.begin());
  while (!n.empty() && (n.back() == ' ' || n.back() == '\t')) n.pop_back();
  if (n.empty()) n = "dbsrvr";
  if (n.size() >= 4 && rtl::SameText(n.substr(n.size() - 4), ".scf")) {
    n.replace(n.size() - 4, 4, ".scf");
    return n;
  }
  return n + ".scf";
}

// Sets up a temporary path, a cipher and a file name, so the object has all three before anything
// is loaded. The cipher is made from the password_ the object starts with.
TConfiguration::TConfiguration() {
  settings_.SessionTempPath = os::GetTempDirectory();
  digest_ = DigestString(password_);
  cipher_ = GetEngine().CryptoInit(digest_.data(), digest_.size());
  file_name_ = ConfigFileNameFor("");
}

// Changes only the name; nothing is loaded from or saved to the new file here.
void TConfiguration::SetFileName(const std::string& file_name) {
  TLock lock(lock_);
  file_name_ = ConfigFileNameFor(file_name);
}

// Swaps the last four characters, so "main.scf" gives "main.scb". This holds only while file_name_
// comes from ConfigFileNameFor. It takes no lock itself.
std::string TConfiguration::BackupFileName() const {
  return file_name_.substr(0, file_name_.size() - 4) + ".scb";
}

void TConfiguration::SetPassword(const std::string& password) {
  TLock lock(lock_);
  const std::string p = Short(password);
  if (rtl::SameText(p, password_)) return;
  password_ = p;
  // digest_ and cipher_ are derived from password_, so the three must change together under the
  // lock; otherwise the cipher would belong to an older password.
  digest_ = DigestString(password_);
  cipher_ = GetEngine().CryptoInit(digest_.data(), digest_.size());
}

bool TConfiguration::Changed() const {
  TLock lock(lock_);
  return changed_;
}

// Takes no lock; the editing methods call it while they hold lock_, so the change and its save are
// one step to other threads. With save false the change is only marked.
void TConfiguration::Changed(bool save) {
  changed_ = true;
  if (save) Save();
}

// Empties the lists and entries but leaves settings_, password_ and file_name_ alone. It neither
// locks nor marks a change, so the caller must hold lock_ when other threads may be reading.
void TConfiguration::Clear() {
  allow_list_.clear();
  block_list_.clear();
  users_.clear();
  databases_.clear();
  procedures_.clear();
  events_.clear();
}

// Adds to what is there: the block list and existing users stay, and only settings_ is replaced as
// a whole. Nothing is marked as changed or saved here.
void TConfiguration::SetDefaults() {
  TLock lock(lock_);
  allow_list_.push_back("*");
  settings_ = TConfigSettings{};
  // The fresh TConfigSettings has just overwritten the path, so it has to be set again after that
  // assignment.
  settings_.SessionTempPath = os::GetTempDirectory();
  // An entry already stored under the default name is kept with its own password and rights.
  if (users_.find(kDefaultAdminName) == users_.end()) {
    TConfigUser admin;
    admin.Reserved = "Server Administrator";
    admin.Password = kDefaultAdminPassword;
    admin.Description =
        "Default Administrator - For security reasons please remove after establishing "
        "existing users and administrators";
    admin.Administrator = true;
    users_.emplace(kDefaultAdminName, admin);
  }
}

// Makes sure the path is set and tries to create it when it is missing. The error_code overloads
// keep file system errors from throwing, and a failed creation is not reported to the caller.
void TConfiguration::CheckSessionTempPath() {
  std::error_code error;
  if (settings_.SessionTempPath.empty()) {
    settings_.SessionTempPath = os::GetTempDirectory();
    return;
  }
  if (std::filesystem::is_directory(settings_.SessionTempPath, error)) return;
  std::filesystem::create_directories(settings_.SessionTempPath, error);
}

bool TConfiguration::IsAddressAllowed(const std::string& address) {
  TLock lock(lock_);
  bool allowed = false;
  for (const std::string& pattern : allow_list_)
    if (Matches(address, pattern)) {
      allowed = true;
      break;
    }
  if (!allowed) return false;
  for (const std::string& pattern : block_list_)
    if (Matches(address, pattern)) return false;
  return true;
}

// ---- Users --------------------------------------------------------------------------

bool TConfiguration::CheckLogin(const std::string& user, const std::string& password) {
  // An unknown user and a wrong password give the same false, so the caller cannot tell them
  // apart.
  TLock lock(lock_);
  auto it = users_.find(user);
  return it != users_.end() && it->second.Password == password;
}

// Tests and counts under one lock, so two logins at once cannot both take the last place. With
// MaxConnections 5 and 5 in use, 6 > 5 refuses; a maximum of 0 admits no one. Each success needs
// one RemoveUserConnection later.
bool TConfiguration::AddUserConnection(const std::string& user) {
  TLock lock(lock_);
  auto it = users_.find(user);
  if (it == users_.end() || it->second.Connections + 1 > it->second.MaxConnections) return false;
  ++it->second.Connections;
  return true;
}

void TConfiguration::RemoveUserConnection(const std::string& user) {
  TLock lock(lock_);
  auto it = users_.find(user);
  // The user may have been deleted since the connection was counted, and the test for zero keeps
  // the count from going below it.
  if (it != users_.end() && it->second.Connections > 0) --it->second.Connections;
}

bool TConfiguration::IsAdminUser(const std::string& user) {
  TLock lock(lock_);
  auto it = users_.find(user);
  return it != users_.end() && it->second.Administrator;
}

void TConfiguration::GetUserNames(std::vector<std::string>& names) {
  TLock lock(lock_);
  // Names are appended; whatever the caller's vector already holds stays in it. The other name
  // lists here work the same way.
  for (const auto& [name, user] : users_) names.push_back(name);
}

bool TConfiguration::AddUser(const std::string& name, const std::string& password,
                             const std::string& description, bool administrator,
                             uint16_t max_connections) {
  TLock lock(lock_);
  // The test uses the shortened name, the key it will be stored under, so two long names alike in
  // their first 255 bytes count as duplicates.
  if (users_.count(Short(name))) return false;
  TConfigUser user;
  user.Password = Short(password);
  user.Description = Short(description);
  user.Administrator = administrator;
  user.MaxConnections = max_connections;
  users_.emplace(Short(name), user);
  Changed(true);
  return true;
}

// Edits the entry in place, so the count of open connections survives. Lowering max_connections
// below that count ends no connection; it only refuses new ones until enough have gone.
bool TConfiguration::ModifyUser(const std::string& name, const std::string& password,
                                const std::string& description, bool administrator,
                                uint16_t max_connections) {
  TLock lock(lock_);
  auto it = users_.find(name);
  if (it == users_.end()) return false;
  it->second.Password = Short(password);
  it->second.Description = Short(description);
  it->second.Administrator = administrator;
  it->second.MaxConnections = max_connections;
  Changed(true);
  return true;
}

bool TConfiguration::SetUserPassword(const std::string& name, const std::string& password) {
  TLock lock(lock_);
  auto it = users_.find(name);
  if (it == users_.end()) return false;
  it->second.Password = Short(password);
  Changed(true);
  return true;
}

bool TConfiguration::DeleteUser(const std::string& name) {
  TLock lock(lock_);
  if (users_.erase(name) == 0) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetUser(const std::string& name, TConfigUser& user) {
  TLock lock(lock_);
  auto it = users_.find(name);
  if (it == users_.end()) return false;
  // The caller gets a copy; changing it has no effect on the configuration until it is passed back
  // through ModifyUser.
  user = it->second;
  return true;
}

// ---- Databases ----------------------------------------------------------------------

TConfigRights TConfiguration::MatchRights(const TConfigUserRights& users, const std::string& user) {
  for (const auto& [pattern, rights] : users)
    if (Matches(user, pattern)) return rights;
  return 0;
}

void TConfiguration::GetDatabaseNames(const std::string& user, bool only_permitted,
                                      std::vector<std::string>& names) {
  TLock lock(lock_);
  const bool admin = IsAdminUser(user);
  for (const auto& [name, database] : databases_)
    if (!only_permitted || admin || (MatchRights(database.Users, user) & 1)) names.push_back(name);
}

// Tells whether a database may use the directory, creating it with its parents when it is missing.
// An empty directory is accepted without touching the disk.
bool TConfiguration::DirectoryUsable(const std::string& directory) const {
  if (directory.empty()) return true;
  std::error_code error;
  const std::string full = ExpandedDirectory(directory);
  if (std::filesystem::is_directory(full, error)) return true;
  std::filesystem::create_directories(full, error);
  // The directory is looked up again because create_directories returns whether it created
  // something, not whether the directory is there now.
  return std::filesystem::is_directory(full, error);
}

// False has two causes: with directory_failed set the directory could not be used, without it the
// name is already taken.
bool TConfiguration::AddDatabase(const std::string& name, const std::string& description,
                                 const std::string& directory, bool& directory_failed) {
  TLock lock(lock_);
  directory_failed = false;
  if (databases_.count(Short(name))) return false;
  const std::string stored = StoredDirectory(directory);
  // Checked before databases_[...] creates the entry, so a failure leaves no half-filled database
  // behind.
  if (!DirectoryUsable(stored)) {
    directory_failed = true;
    return false;
  }
  TConfigDatabase& database = databases_[Short(name)];
  database.Description = Short(description);
  database.Directory = stored;
  Changed(true);
  return true;
}

bool TConfiguration::ModifyDatabase(const std::string& name, const std::string& description,
                                    const std::string& directory, bool& directory_failed) {
  TLock lock(lock_);
  directory_failed = false;
  auto it = databases_.find(name);
  if (it == databases_.end()) return false;
  const std::string stored = StoredDirectory(directory);
  // The old description and directory are still untouched here, so a directory that cannot be used
  // leaves the database as it was.
  if (!DirectoryUsable(stored)) {
    directory_failed = true;
    return false;
  }
  it->second.Description = Short(description);
  it->second.Directory = stored;
  Changed(true);
  return true;
}

// Removes the entry together with its user rights; the directory on disk is not touched.
bool TConfiguration::DeleteDatabase(const std::string& name) {
  TLock lock(lock_);
  if (databases_.erase(name) == 0) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetDatabase(const std::string& name, std::string& description,
                                 std::string& directory) {
  TLock lock(lock_);
  auto it = databases_.find(name);
  if (it == databases_.end()) return false;
  description = it->second.Description;
  // This is the directory as stored, possibly relative; GetDatabaseDirectory gives the expanded
  // one.
  directory = it->second.Directory;
  return true;
}

// Answers false both for an unknown database and for a user without the right, and leaves
// directory unchanged then.
bool TConfiguration::GetDatabaseDirectory(const std::string& user, const std::string& database,
                                          std::string& directory) {
  TLock lock(lock_);
  auto it = databases_.find(database);
  if (it == databases_.end()) return false;
  if (!IsAdminUser(user) && !(MatchRights(it->second.Users, user) & 1)) return false;
  directory = ExpandedDirectory(it->second.Directory);
  return true;
}

TConfigRights TConfiguration::GetDatabaseRights(const std::string& user, const std::string& database) {
  TLock lock(lock_);
  // Administrators are answered before the lookup, so they get kAllRights even for a name that is
  // not configured. For others an unknown database and no rights both give 0.
  if (IsAdminUser(user)) return kAllRights;
  auto it = databases_.find(database);
  return it == databases_.end() ? 0 : MatchRights(it->second.Users, user);
}

namespace {

// A template because databases and procedures are different types that both have a Users map. It
// lists the patterns as stored, such as "*", not the users they match.
template <typename Map>
bool UserNames(Map& map, const std::string& object, std::vector<std::string>& names) {
  auto it = map.find(object);
  if (it == map.end()) return false;
  for (const auto& [pattern, rights] : it->second.Users) names.push_back(pattern);
  return true;
}

enum class TUserChange { Add, Modify, Delete };

// Serves the add, modify and delete of rights for both kinds of object. The user text is looked up
// as a key and not matched as a pattern, so changing "anna" never touches a "*" entry. It does not
// save; the caller does so on true.
template <typename Map>
bool ChangeUser(Map& map, const std::string& object, const std::string& user, TConfigRights rights,
                TUserChange change) {
  auto it = map.find(object);
  if (it == map.end()) return false;
  TConfigUserRights& users = it->second.Users;
  auto entry = users.find(user);
  switch (change) {
    case TUserChange::Add:
      if (entry != users.end()) return false;
      users.emplace(Short(user), rights);
      return true;
    case TUserChange::Modify:
      if (entry == users.end()) return false;
      entry->second = rights;
      return true;
    case TUserChange::Delete:
      if (entry == users.end()) return false;
      users.erase(entry);
      return true;
  }
  // Not reached for the three listed changes; it gives a result for a value outside the enum.
  return false;
}

// Reads the rights of exactly that entry, for editing. What a user may really do comes from
// MatchRights: someone covered only by "*" is not found here.
template <typename Map>
bool GetUserRights(Map& map, const std::string& object, const std::string& user,
                   TConfigRights& rights) {
  auto it = map.find(object);
  if (it == map.end()) return false;
  auto entry = it->second.Users.find(user);
  if (entry == it->second.Users.end()) return false;
  rights = entry->second;
  return true;
}

}  // namespace

bool TConfiguration::GetDatabaseUserNames(const std::string& database, std::vector<std::string>& names) {
  TLock lock(lock_);
  return UserNames(databases_, database, names);
}

bool TConfiguration::AddDatabaseUser(const std::string& database, const std::string& user,
                                     TConfigRights rights) {
  TLock lock(lock_);
  if (!ChangeUser(databases_, database, user, rights, TUserChange::Add)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::ModifyDatabaseUser(const std::string& database, const std::string& user,
                                        TConfigRights rights) {
  TLock lock(lock_);
  if (!ChangeUser(databases_, database, user, rights, TUserChange::Modify)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::DeleteDatabaseUser(const std::string& database, const std::string& user) {
  TLock lock(lock_);
  // The 0 only fills the rights parameter, which a delete does not read.
  if (!ChangeUser(databases_, database, user, 0, TUserChange::Delete)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& database, const std::string& user,
                                     TConfigRights& rights) {
  TLock lock(lock_);
  return GetUserRights(databases_, database, user, rights);
}

// ---- Procedures ---------------------------------------------------------------------

void TConfiguration::GetProcedureNames(const std::string& user, bool only_permitted,
                                       std::vector<std::string>& names) {
  TLock lock(lock_);
  const bool admin = IsAdminUser(user);
  for (const auto& [name, procedure] : procedures_)
    if (!only_permitted || admin || (MatchRights(procedure.Users, user) & 1)) names.push_back(name);
}

bool TConfiguration::AddProcedure(const std::string& name, const std::string& description) {
  TLock lock(lock_);
  if (procedures_.count(Short(name))) return false;
  procedures_[Short(name)].Description = Short(description);
  Changed(true);
  return true;
}

bool TConfiguration::ModifyProcedure(const std::string& name, const std::string& description) {
  TLock lock(lock_);
  auto it = procedures_.find(name);
  if (it == procedures_.end()) return false;
  it->second.Description = Short(description);
  Changed(true);
  return true;
}

bool TConfiguration::DeleteProcedure(const std::string& name) {
  TLock lock(lock_);
  if (procedures_.erase(name) == 0) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetProcedure(const std::string& name, std::string& description) {
  TLock lock(lock_);
  auto it = procedures_.find(name);
  if (it == procedures_.end()) return false;
  description = it->second.Description;
  return true;
}

bool TConfiguration::CanExecuteProcedure(const std::string& user, const std::string& procedure) {
  TLock lock(lock_);
  auto it = procedures_.find(procedure);
  if (it == procedures_.end()) return false;
  // The procedure must exist even for an administrator, unlike in GetDatabaseRights. Others need
  // the lowest rights bit.
  return IsAdminUser(user) || (MatchRights(it->second.Users, user) & 1);
}

bool TConfiguration::GetProcedureUserNames(const std::string& procedure,
                                           std::vector<std::string>& names) {
  TLock lock(lock_);
  return UserNames(procedures_, procedure, names);
}

bool TConfiguration::AddProcedureUser(const std::string& procedure, const std::string& user,
                                      TConfigRights rights) {
  TLock lock(lock_);
  if (!ChangeUser(procedures_, procedure, user, rights, TUserChange::Add)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedure, const std::string& user,
                                         TConfigRights rights) {
  TLock lock(lock_);
  if (!ChangeUser(procedures_, procedure, user, rights, TUserChange::Modify)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedure, const std::string& user) {
  TLock lock(lock_);
  if (!ChangeUser(procedures_, procedure, user, 0, TUserChange::Delete)) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetProcedureUser(const std::string& procedure, const std::string& user,
                                      TConfigRights& rights) {
  TLock lock(lock_);
  return GetUserRights(procedures_, procedure, user, rights);
}

// ---- Events -------------------------------------------------------------------------

void TConfiguration::GetEventNames(std::vector<std::string>& names) {
  TLock lock(lock_);
  for (const auto& [name, event] : events_) names.push_back(name);
}

namespace {

// Takes over the caller's definition of an event but keeps the target's own run state. The three
// values are saved first because the assignment overwrites the whole structure; without that,
// editing an event would lose its last run or its running mark.
void CopySchedule(const TConfigEvent& from, TConfigEvent& to) {
  const double last_run = to.LastRun;
  const bool running = to.Running;
  const double stamp = to.RunStamp;
  to = from;
  to.Description = Short(from.Description);
  to.LastRun = last_run;
  to.Running = running;
  to.RunStamp = stamp;
}

}  // namespace

bool TConfiguration::AddEvent(const std::string& name, const TConfigEvent& event) {
  TLock lock(lock_);
  if (events_.count(Short(name))) return false;
  // The entry is created by this lookup, so the new event keeps its initial run state and any run
  // values in the caller's event are ignored.
  CopySchedule(event, events_[Short(name)]);
  Changed(true);
  return true;
}

bool TConfiguration::ModifyEvent(const std::string& name, const TConfigEvent& event) {
  TLock lock(lock_);
  auto it = events_.find(name);
  if (it == events_.end()) return false;
  CopySchedule(event, it->second);
  Changed(true);
  return true;
}

bool TConfiguration::DeleteEvent(const std::string& name) {
  TLock lock(lock_);
  if (events_.erase(name) == 0) return false;
  Changed(true);
  return true;
}

bool TConfiguration::GetEvent(const std::string& name, TConfigEvent& event) {
  TLock lock(lock_);
  auto it = events_.find(name);
  if (it == events_.end()) return false;
  event = it->second;
  return true;
}

// Marks an event as started or stopped. On a start it also fixes RunStamp, which SetEventCompleted
// later takes over as LastRun; a stop leaves RunStamp as it is, so stopping first loses nothing.
// None of this is saved here.
bool TConfiguration::SetEventRunning(const std::string& name, bool running, double now) {
  TLock lock(lock_);
  auto it = events_.find(name);
  if (it == events_.end()) return false;
  TConfigEvent& event = it->second;
  event.Running = running;
  if (running) {
    if (event.RunType == TScheduleKind::Hourly) {
      // An hourly event is stamped with the actual moment, as it has no single start time per day
      // to count from.
      event.RunStamp = now;
    } else {
      // The event's start time on today's date, or on yesterday's when the
      // time of day is still before it.
      const double day = static_cast<double>(static_cast<int64_t>(now));
      // Whole days are the integer part of these values and the time of day is the fraction. Only
      // the fraction of StartTime counts, so 3.5 and 0.5 mean the same start.
      const double time = now - day;
      const double start = event.StartTime - static_cast<double>(static_cast<int64_t>(event.StartTime));
      // With a start of 0.5, now = 100.75 gives 100.5, while now = 100.25 is before the start and
      // gives 99.5, for a run that began the day before and passed midnight.
      event.RunStamp = (time < start ? day - 1 : day) + start;
    }
  }
  return true;
}

bool TConfiguration::SetEventCompleted(const std::string& name) {
  TLock lock(lock_);
  auto it = events_.find(name);
  if (it == events_.end()) return false;
  // LastRun gets the stamp set at the start, not the time of completion, so a late or long run
  // does not shift it. Running is not cleared here; that takes SetEventRunning with false.
  it->second.LastRun = it->second.RunStamp;
  Changed(true);
  return true;
}

// ---- Settings -----------------------------------------------------------------------

TConfigSettings TConfiguration::GetSettings(std::vector<std::string>* allow,
                                            std::vector<std::string>* block) {
  TLock lock(lock_);
  // Either list may be null when the caller does not want it. Copying under one lock keeps the
  // lists and the settings from the same moment.
  if (allow) *allow = allow_list_;
  if (block) *block = block_list_;
  return settings_;
}

// Replaces the settings and both lists as a whole, so entries the caller leaves out are gone. The
// temporary path is only stored; CheckSessionTempPath is what creates it.
void TConfiguration::SetSettings(const TConfigSettings& settings, const std::vector<std::string>& allow,
                                 const std::vector<std::string>& block) {
  TLock lock(lock_);
  settings_ = settings;
  settings_.SessionTempPath = Short(settings.SessionTempPath);
  allow_list_.clear();
  block_list_.clear();
  for (const std::string& p : allow) allow_list_.push_back(Short(p));
  for (const std::string& p : block) block_list_.push_back(Short(p));
  Changed(true);
}

}  // namespace tarn
