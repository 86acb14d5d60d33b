// TTarnSession: the component that holds one engine session, local (working on
// table files itself) or remote (sending every operation to a database server).
//
// Its settings are properties handed to the engine session at activation; the
// "live" ones also reach an active engine session at once, the others may only
// change while the session is inactive.  It keeps the database components bound
// to it, answers the engine's password and login questions through its events
// (without an event the answer is "no"), and registers with the engine
// component, which finds sessions by name.  A session component is used from the
// thread that made it; making sessions from several threads at once is safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/component.h"

namespace tarn {

class TTarnParams;

class TDataSession;
class TRemoteClient;
class TTarnDatabase;
class TTarnEngine;

enum class TSessionType : uint8_t { stLocal, stRemote };
enum class TTarnLockProtocol : uint8_t { lpPessimistic, lpOptimistic };

// The settings with the values a new session component starts with.
struct TTarnSessionSettings {
  bool ForceBufferFlush = false;
  bool KeepConnections = true;
  uint8_t LockRetryCount = 15;
  uint16_t LockWaitTime = 100;
  TTarnLockProtocol LockProtocol = TTarnLockProtocol::lpPessimistic;
  std::string PrivateDir;
  uint16_t ProgressSteps = 20;
  bool StrictChangeDetection = false;
  TSessionType SessionType = TSessionType::stLocal;
  bool RemoteEncryption = false;
  std::string RemoteEncryptionPassword = "quarrystone";
  uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress = "127.0.0.1";
  int32_t RemotePort = 12005;
  std::string RemoteService;
  bool RemoteTrace = false;
  std::string RemoteUser;
  std::string RemotePassword;
  uint16_t RemoteTimeout = 300;
  // Seconds the server has to answer the handshake (at most RemoteTimeout).
  uint16_t RemoteHandshakeTimeout = 30;
  bool RemotePing = false;
  uint16_t RemotePingInterval = 60;
};

class TTarnSession : public rtl::TComponent {
 public:
  using TSessionNotifyEvent = std::function<void(TTarnSession* sender)>;
  using TPasswordEvent = std::function<void(TTarnSession* sender, bool& continue_)>;
  using TRemoteLoginEvent = std::function<void(TTarnSession* sender, std::string& user_name,
                                               std::string& password, bool& continue_)>;
  using TRemoteTimeoutEvent = std::function<void(TTarnSession* sender, bool& stay_connected)>;
  using TRemoteReconnectEvent =
      std::function<void(TTarnSession* sender, bool& continue_, bool& stop_asking)>;
  using TRemoteProgressEvent =
      std::function<void(TTarnSession* sender, int32_t bytes, uint16_t percent)>;

  // With another auto-named session among the owner's components: "This
  // auto-session already exists".
  explicit TTarnSession(rtl::TComponent* owner);
  ~TTarnSession() override;
  std::string ClassName() const override { return "TTarnSession"; }

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- Activity -----------------------------------------------------------------
  bool Active() const { return engine_session_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void CheckActive() const;
  void CheckInactive() const;
  TDataSession* EngineSession() const { return engine_session_; }
  // The name the engine session got: SessionName, "_" and this component's
  // process-unique number.
  std::string EngineSessionName() const;

  // ---- Naming -------------------------------------------------------------------
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& value);
  bool AutoSessionName() const { return auto_session_name_; }
  void SetAutoSessionName(bool value);
  void SetName(const std::string& name) override;
  void Loaded() override;

  // ---- Settings -----------------------------------------------------------------
  const TTarnSessionSettings& Settings() const { return settings_; }
  void SetForceBufferFlush(bool value);
  void SetKeepConnections(bool value) { settings_.KeepConnections = value; }
  void SetLockRetryCount(uint8_t value);
  void SetLockWaitTime(uint16_t value);
  void SetLockProtocol(TTarnLockProtocol value);
  void SetPrivateDir(const std::string& value);
  // Above 100 the old value stays.
  void SetProgressSteps(uint16_t value);
  void SetStrictChangeDetection(bool value);
  void SetSessionType(TSessionType value);
  void SetRemoteEncryption(bool value);
  void SetRemoteEncryptionPassword(const std::string& value);
  void SetRemoteCompression(uint8_t value);
  void SetRemoteHost(const std::string& value);
  void SetRemoteAddress(const std::string& value);
  void SetRemotePort(int32_t value);
  void SetRemoteService(const std::string& value);
  void SetRemoteTrace(bool value);
  void SetRemoteUser(const std::string& value);
  void SetRemotePassword(const std::string& value);
  // Below 60 seconds becomes 60.
  void SetRemoteTimeout(uint16_t value);
  // At least one second; used by the next connect or reconnect.
  void SetRemoteHandshakeTimeout(uint16_t value);
  void SetRemotePing(bool value);
  // Below 30 seconds becomes 30.
  void SetRemotePingInterval(uint16_t value);

  // ---- Passwords (the session must be active) -------------------------------------
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();

  // ---- Databases ----------------------------------------------------------------
  // Opens (making a temporary database when none has the name) and counts a use.
  TTarnDatabase* OpenDatabase(const std::string& name);
  void CloseDatabase(TTarnDatabase* database);
  TTarnDatabase* FindDatabase(const std::string& name) const;
  void AddDatabase(TTarnDatabase* database);
  void RemoveDatabase(TTarnDatabase* database);
  const std::vector<TTarnDatabase*>& Databases() const { return databases_; }

  // The parameters of the server procedure being run in this session: the
  // request's on entry to OnServerProcedure, the reply's on its return.
  TTarnParams& ProcedureParams();

  // Makes the component stand for an engine session it did not create.
  void AttachEngineSession(TDataSession* session);

  // ---- Events -------------------------------------------------------------------
  TPasswordEvent OnPassword;
  TSessionNotifyEvent OnStartup;
  TSessionNotifyEvent OnShutdown;
  TRemoteLoginEvent OnRemoteLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteReconnectEvent OnRemoteReconnect;
  TRemoteProgressEvent OnRemoteSendProgress;
  TRemoteProgressEvent OnRemoteReceiveProgress;

  // The engine's questions: answered by the events, else "no".
  bool PasswordHook();
  bool RemoteLoginHook(std::string& user_name, std::string& password);

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void Activate();
  void ConnectRemote(TDataSession& session);
  void Deactivate();
  TRemoteClient* RemoteClient() const;
  void MakeAutoSessionName();
  void BindOwnerComponents();
  template <typename T>
  bool ChangeInactiveOnly(T TTarnSessionSettings::*field, const T& value);

  TTarnSessionSettings settings_;
  std::string session_name_;
  bool auto_session_name_ = false;
  int auto_session_number_ = -1;
  bool streamed_active_ = false;
  bool making_auto_name_ = false;
  TDataSession* engine_session_ = nullptr;
  bool attached_ = false;
  std::vector<TTarnDatabase*> databases_;
  uint64_t instance_number_;
  std::unique_ptr<TTarnParams> procedure_params_;
};

}  // namespace tarn
