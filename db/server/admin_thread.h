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

 protected:
  void DispatchRequest(uint16_t code) override;
  bool LoggedIn() const override;
  void EndConnection() override;

 private:
  TAdminSession* AdminSession() const;
  void Handle(uint16_t code);
  void HandleConnectParams();
  void HandleReconnect();
  void HandleLogin();
  void HandleLogout();
  void HandleUsers(uint16_t code);
  void HandleDatabases(uint16_t code);
  void HandleDatabaseUsers(uint16_t code);
  void HandleProcedures(uint16_t code);
  void HandleProcedureUsers(uint16_t code);
  void HandleEvents(uint16_t code);
  void HandleSettings(uint16_t code);
  void HandleServer(uint16_t code);
  void HandleSessions(uint16_t code);

  int refused_logins_ = 0;
  bool holds_user_connection_ = false;
};

}  // namespace tarn
