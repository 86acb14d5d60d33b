// TRemoteClient: the remote branch of a session: the connection's life (connect,
// handshake, reconnect, login, logout, keep-alive ping), the call pattern every
// remote operation follows, and the session's own operations on the server
// (passwords, databases, transactions, lock and flush settings).
//
// MakeRemoteClient installs a client on a session, which from then on is
// remote.  The session component writes Settings and Hooks, then calls Connect,
// Login and SendSessionParams, and Logout at the end.
//
// Every call holds the session lock (RequestLock) from its first request byte to
// its last reply value.  A request that could not be sent is sent once more
// after a reconnect; a request that went out but whose reply was lost is never
// sent twice: the session reconnects and the call fails with 11276.  The ping
// runs on the ping timer's thread: it never reconnects (that would run the
// application's hooks off its thread); a failed ping disconnects and the next
// call reconnects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/protocol/remote_session.h"
#include "db/engine/protocol/remote_transport.h"
#include "db/engine/protocol/thread_timer.h"
#include "platform/os/critical_section.h"

namespace tarn {

class TDataSession;

class TRemoteClient : public TRemoteSession {
 public:
  explicit TRemoteClient(TDataSession& session);
  ~TRemoteClient() override;

  TRemoteSettings Settings;
  TRemoteHooks Hooks;

  // Encryption and its password change only while disconnected.
  void SetEncryption(bool on);
  void SetEncryptionPassword(const std::string& password);

  // ---- Connection -----------------------------------------------------------------
  void Connect();
  void Disconnect();
  // Asks OnRemoteReconnect, then reconnects and resumes the server session.
  void Reconnect();
  void EnsureConnected() {
    if (!transport_.Connected()) Reconnect();
  }
  void Login();
  // LOGOUT when logged in, then disconnects; never raises.
  void Logout();
  void SendSessionParams();
  bool Connected() const { return transport_.Connected(); }
  bool LoggedIn() const { return logged_in_; }
  bool StopAsking() const { return stop_asking_; }
  uint32_t ServerSessionId() const { return server_session_id_; }
  uint64_t ServerVersion() const { return transport_.ServerVersion; }
  uint32_t ServerValue() const { return server_value_; }
  std::string ServerAddress() const { return transport_.ServerAddress(); }

  // ---- Ping -----------------------------------------------------------------------
  void SetRemotePing(bool on);
  void SetRemotePingInterval(uint16_t seconds);
  bool RemotePing() const { return ping_; }
  void StartPing();
  void StopPing();

  // ---- The call pattern -------------------------------------------------------------
  // Under the session lock: connect when needed, build the request with
  // write(), exchange it, raise the server's error, read the reply with read().
  // callbacks serves the callback kinds the transport leaves to the caller.
  void Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
            const std::function<void(TRemoteMessage&)>& read = {},
            const TRemoteCallbackServer& callbacks = {});
  os::TCriticalSection& RequestLock() { return request_lock_; }
  TRemoteTransport& Transport() { return transport_; }

  // ---- A request sent ahead -----------------------------------------------------------
  // A read whose reply its owner takes later (TakeAhead), so that the server
  // works on it while the caller goes on with what it has.  One at a time:
  // any other request, whoever sends it through the transport, a second
  // SendAhead or DropAhead first reads its reply and drops it
  // (TRemoteTransport::Send); the owner's later request carries its own
  // position, so nothing is lost but the server's work.  A request that cannot
  // be sent leaves nothing outstanding (the next call reconnects).  callbacks
  // serves the callbacks of its reply, also when it is dropped.
  void SendAhead(const TReadAheadOwner* owner, uint16_t code,
                 const std::function<void(TRemoteMessage&)>& write,
                 const TRemoteCallbackServer& callbacks);
  // When owner's request sent ahead is outstanding: reads its reply and, when
  // it brings no error, hands it to read() and answers true.  False (nothing
  // handed over) when none is outstanding, the reply is an error or it was
  // lost with the link: the owner then asks again with Call.
  bool TakeAhead(const TReadAheadOwner* owner, const std::function<void(TRemoteMessage&)>& read);
  // Reads and drops owner's request sent ahead, if outstanding; otherwise
  // touches nothing (it may run while another call reads its reply).
  void DropAhead(const TReadAheadOwner* owner);

  // ---- TRemoteSession -------------------------------------------------------------------
  void AddPassword(const std::string& text) override;
  void RemovePassword(const std::string& text) override;
  void RemoveAllPasswords() override;
  TOpenedDatabase OpenDataDir(const std::string& name, bool keep_tables_open) override;
  void CloseDataDir(const TDataDirectory& database) override;
  void GetTableNames(const TDataDirectory& database, std::vector<std::string>& names) override;
  void StartTransaction(const TDataDirectory& database,
                        const std::vector<std::string>* table_list) override;
  void CommitTransaction(const TDataDirectory& database, bool force_os_flush,
                         bool end_transaction) override;
  void RollbackTransaction(const TDataDirectory& database) override;
  bool TableExists(const TDataDirectory& database, const std::string& name) override;
  bool Backup(TDataDirectory& database, const std::string& file_name,
              const std::string& description, bool log_wanted, bool progress_wanted,
              const std::vector<std::string>& tables, int level) override;
  bool GetBackupInfo(const TDataDirectory& database, const std::string& file_name,
                     std::string& description, std::vector<std::string>& tables,
                     double& backup_time) override;
  bool Restore(TDataDirectory& database, const std::string& file_name,
               const std::vector<std::string>& tables, bool log_wanted,
               bool progress_wanted) override;
  void SessionParamsChanged() override;

 private:
  // Sends the packed request and receives its reply (see the header comment
  // for when it is sent again); answers the callback kind left to the caller.
  int Exchange();
  // CONNECTPARAMS or RECONNECT (never enciphered); a refusal disconnects and
  // raises the server's code.
  void ExchangeHandshake(uint16_t code);
  void ConnectParams();
  void ReconnectNow();
  void SendLogin();
  void Ping();

  TDataSession& session_;
  TRemoteTransport transport_;
  os::TCriticalSection request_lock_;
  TRemoteMessage handshake_;
  bool logged_in_ = false;
  bool stop_asking_ = false;
  uint32_t server_session_id_ = 0;
  uint32_t server_value_ = 0;
  bool ping_ = false;
  uint16_t ping_interval_ = 0;
  TThreadTimer ping_timer_;
};

// Makes the session remote and answers its client.
TRemoteClient& MakeRemoteClient(TDataSession& session);

// The client identification: the computer name and the decimal process ID.
std::string RemoteClientIdent();
// The per-process client token (random, non-zero) that RECONNECT repeats.
uint32_t RemoteClientToken();
// The login block: user and password, each with its length byte, zero-padded
// to a multiple of 8 and enciphered as whole CBC blocks with cipher.
std::vector<uint8_t> RemoteLoginBlock(TDataEngine& engine, const std::string& user,
                                      const std::string& password, TCryptoContext& cipher);

}  // namespace tarn
