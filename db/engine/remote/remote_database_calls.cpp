/*
 * Carries a database's table check, backup, backup information and restore to the server, each as
 * one request. Each function gives TRemoteClient::Call one lambda that writes the request,
 * starting with the database's remote handle, and one that reads the reply. The order of those
 * writes and reads is the wire format, so a line cannot move without the server's side changing
 * too. Backup and restore also pass DatabaseCallbacks, which serves the messages that arrive
 * before the final reply.
 */
#include "db/engine/remote/remote_database_calls.h"

#include <bit>

#include "db/engine/data_directory.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/request_codes.h"

namespace tarn {

namespace {

// Progress and log lines of a backup or restore; neither is answered.
TRemoteCallbackServer DatabaseCallbacks(TDataDirectory& database) {
  // The handler keeps a reference, so the database must outlive the call it is passed to. A kind
  // it does not know returns false with nothing read from the message.
  return [&database](TRemoteCallbackKind kind, TRemoteTransport& transport) {
    TRemoteMessage& reply = transport.Reply();
    if (kind == TRemoteCallbackKind::SteppedProgress) {
      const std::string item = reply.ReadText(255);
      // The cast keeps the low 16 bits, so 100 comes out as 100 from either width.
      const auto percent = static_cast<uint16_t>(reply.ReadU32());  // sent as 2 bytes, or 4
      // Both values are read before the hook is tested, so the message is consumed the same way
      // with no hook set.
      if (database.OnProgress.Code) database.OnProgress.Code(database.OnProgress.Data, item, percent);
      return true;
    }
    if (kind == TRemoteCallbackKind::LogMessage) {
      database.DoLogMessage(reply.ReadText(255));
      return true;
    }
    return false;
  };
}

}  // namespace

bool RemoteTableExists(TRemoteClient& client, const TDataDirectory& database,
                       const std::string& name) {
  bool exists = false;
  client.Call(
      REQUEST_TABLEEXISTS,
      [&](TRemoteMessage& m) {
        m.WriteI32(database.RemoteHandle);
        m.WriteText(name);
      },
      [&](TRemoteMessage& r) { exists = r.ReadBool(); });
  return exists;
}

bool RemoteBackup(TRemoteClient& client, TDataDirectory& database, const std::string& file_name,
                  const std::string& description, bool log_wanted, bool progress_wanted,
                  const std::vector<std::string>& tables, int level) {
  bool done = false;
  client.Call(
      REQUEST_BACKUP,
      [&](TRemoteMessage& m) {
        m.WriteI32(database.RemoteHandle);
        m.WriteText(file_name);
        m.WriteText(description);
        // The level travels as one byte, so only 0 to 255 arrive unchanged.
        m.WriteU8(static_cast<uint8_t>(level));
        m.WriteTextList(tables);
        // Progress goes before log, the reverse of the parameter order; two swapped bools would
        // still compile.
        m.WriteBool(progress_wanted);
        m.WriteBool(log_wanted);
      },
      [&](TRemoteMessage& r) { done = r.ReadBool(); }, DatabaseCallbacks(database));
  return done;
}

bool RemoteGetBackupInfo(TRemoteClient& client, const TDataDirectory& database,
                         const std::string& file_name, std::string& description,
                         std::vector<std::string>& tables, double& backup_time) {
  bool done = false;
  client.Call(
      REQUEST_BACKUPINFO,
      [&](TRemoteMessage& m) {
        m.WriteI32(database.RemoteHandle);
        m.WriteText(file_name);
      },
      [&](TRemoteMessage& r) {
        done = r.ReadBool();
        // The three outputs are overwritten even when done is false, so the caller must look at
        // the result first.
        description = r.ReadText(255);
        // The time comes as the eight raw bytes of a double, and bit_cast keeps the bit pattern
        // where a plain conversion would change the value.
        backup_time = std::bit_cast<double>(r.ReadU64());
        tables = r.ReadTextList();
      });
  return done;
}

bool RemoteRestore(TRemoteClient& client, TDataDirectory& database, const std::string& file_name,
                   const std::vector<std::string>& tables, bool log_wanted, bool progress_wanted) {
  bool done = false;
  client.Call(
      REQUEST_RESTORE,
      [&](TRemoteMessage& m) {
        m.WriteI32(database.RemoteHandle);
        m.WriteText(file_name);
        m.WriteTextList(tables);
        m.WriteBool(progress_wanted);
        m.WriteBool(log_wanted);
      },
      [&](TRemoteMessage& r) { done = r.ReadBool(); }, DatabaseCallbacks(database));
  return done;
}

}  // namespace tarn
