// The remote forms of a database's own operations beyond opening, closing and
// transactions: table existence, backup, backup information and restore.
// Backup and restore relay the server's progress (callback kind 4: the item
// and its percentage) and log lines (kind 5) to the database's hooks.
#pragma once

#include <string>
#include <vector>

namespace tarn {

class TDataDirectory;
class TRemoteClient;

bool RemoteTableExists(TRemoteClient& client, const TDataDirectory& database,
                       const std::string& name);
bool RemoteBackup(TRemoteClient& client, TDataDirectory& database, const std::string& file_name,
                  const std::string& description, bool log_wanted, bool progress_wanted,
                  const std::vector<std::string>& tables, int level);
bool RemoteGetBackupInfo(TRemoteClient& client, const TDataDirectory& database,
                         const std::string& file_name, std::string& description,
                         std::vector<std::string>& tables, double& backup_time);
bool RemoteRestore(TRemoteClient& client, TDataDirectory& database, const std::string& file_name,
                   const std::vector<std::string>& tables, bool log_wanted, bool progress_wanted);

}  // namespace tarn
