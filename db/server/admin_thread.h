// TAdminThread: the thread of one admin-port connection.
//
// Only administrators log in, and only over an encrypted connection.  The
// requests maintain the configuration (users, databases and their user
// rights, procedures and their user rights, events, settings and address
// lists), read the server's log, start and stop the main listener and list,
// disconnect and remove data-port sessions.  Dispatch follows the data port's
// order of checks; codes of the data port get 11308.  Configuration failures
// are engine errors with the name as context.
#pragma once

#include "db/server/base_thread.h"

namespace tarn {

class TAdminSession;

class TAdminThread : public TBaseThread {
 public:
  using TBaseThread::TBaseThread;
  // The admin port's requests.
  static const TRequestTable& RequestTable();

 protected:
  const TRequestTable& Requests() const override { return RequestTable(); }
  const THandshakeRules& HandshakeRules() const override { return kAdminPortHandshake; }
  TBaseSession* OpenSession() override;
  TReconnect TakeUpSession(uint32_t handle) override;
  bool EnterSession(const std::string& user) override;
  void RemoveSession() override;
  void LeaveSession() override;

 private:
  TAdminSession* AdminSession() const;
  // Reads nothing and answers 0: an admin session has no engine session.
  void HandleSessionParams();
  void HandleUsers(uint16_t code);
  void HandleDatabases(uint16_t code);
  void HandleDatabaseUsers(uint16_t code);
  void HandleProcedures(uint16_t code);
  void HandleProcedureUsers(uint16_t code);
  void HandleEvents(uint16_t code);
  void HandleSettings(uint16_t code);
  void HandleServer(uint16_t code);
  void HandleSessions(uint16_t code);
};

}  // namespace tarn
