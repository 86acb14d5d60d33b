// TBaseSession: a client's session on the server; TServerSession one of the
// data port, TAdminSession one of the admin port.
//
// A session is attached to the connection thread that serves it, or detached
// (a dead session that a reconnect may take up again).  Its handle is a
// random non-zero id below 2^31: a data session's is the handle of its engine
// session in the engine's registry, an admin session's one the server draws.
// Every field but the engine session is read and changed under the server's
// lock of the session's list; the engine session belongs to the thread that
// serves the session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "db/engine/data_session.h"

namespace tarn {

class TBaseThread;
class TDataServer;

class TBaseSession {
 public:
  explicit TBaseSession(TDataServer& server);
  virtual ~TBaseSession() = default;
  TBaseSession(const TBaseSession&) = delete;
  TBaseSession& operator=(const TBaseSession&) = delete;

  virtual void DoConnect() {}
  virtual void DoReconnect() {}
  virtual void DoLogin() {}
  virtual void DoLogout() {}
  virtual void DoDisconnect() {}

  uint32_t Handle() const { return handle_; }
  bool IsAttached() const { return Thread != nullptr; }
  // Binds the session and the thread and takes the connection's facts.
  void Attach(TBaseThread& thread);
  // Unbinds; closes the connection when one is attached.
  void Detach();

  TDataServer& Server;
  double CreationTime = 0;
  double LastContact = 0;
  TBaseThread* Thread = nullptr;
  std::string UserName;
  std::string CurrentAddress;
  std::string LastAddress;
  std::string ClientId;
  uint32_t ProcessNumber = 0;
  bool Encrypted = false;
  // Set when an administrator ends the session while a thread serves it: the
  // serving thread removes it when its connection ends.
  bool RemoveWhenDetached = false;

 protected:
  uint32_t handle_ = 0;
};

class TServerSession : public TBaseSession {
 public:
  explicit TServerSession(TDataServer& server);
  ~TServerSession() override;

  void DoConnect() override;
  void DoReconnect() override;
  void DoLogin() override;
  void DoLogout() override;
  void DoDisconnect() override;

  TDataSession& Engine() { return *engine_session_; }
  // The folder of this session's in-memory database: its own, never shared.
  std::string MemoryDirectory() const;
  // Deletes this session's in-memory tables.
  void DeleteMemoryTables();
  // Whether the session holds what other users may wait for: a transaction,
  // a record, table or semaphore lock, or a table it opened exclusively.
  bool HoldsLocks() const;
  void* UserData = nullptr;
  // The user's rights on each database the session opened, by its handle.
  std::map<int32_t, uint32_t> DatabaseRights;

 private:
  std::unique_ptr<TDataSession> engine_session_;
};

class TAdminSession : public TBaseSession {
 public:
  TAdminSession(TDataServer& server, uint32_t handle) : TBaseSession(server) { handle_ = handle; }
};

}  // namespace tarn
