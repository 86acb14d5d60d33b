// TOxOutlook: the component that starts (or attaches to) Outlook as a COM
// server, checks its version, opens the "MAPI" namespace and turns Outlook's
// application events into component events.
//
// Connecting creates the application from the first application class; if
// that fails, from the older class, which must answer the name "Version"
// ("Outlook 97 is not supported.  …") and gets version code 2.  Either failing
// raises "Failed to create Outlook instance.".  The version code of the first
// class comes from the major number of _Application.Version (the text before
// its first "."): 9 gives 3, 10 gives 4, any other number 0 (a version
// this component does not know: it works, without events).  Then the MAPI
// namespace ("Failed to find MAPI namespace." when none comes back), and with
// a version code above 2 the application events are hooked up.  Any failure
// releases what was made, sets the version code to 0 and passes the error on.
//
// Events (DISPID of the application events interface -> handler):
// 0xF002 OnItemSend(item, Cancel by reference), 0xF003 OnNewMail,
// 0xF004 OnReminder(item), 0xF005 OnOptionsPagesAdd(pages), 0xF006 OnStartup,
// 0xF007 OnQuit.  A missing or mistyped argument reaches the handler as no
// object; a Cancel that is not a by-reference boolean is a local flag.
#pragma once

#include "outlook/ox_office_component.h"
#include "platform/outlook/object_model.h"

namespace ox {

using TOxItemSendEvent =
    std::function<void(rtl::TComponent* sender, com::IDispatch* item, com::VARIANT_BOOL& cancel)>;
using TOxItemEvent = std::function<void(rtl::TComponent* sender, com::IDispatch* item)>;

class TOxOutlookBase : public TOxOfficeComponent {
 public:
  explicit TOxOutlookBase(rtl::TComponent* owner) : TOxOfficeComponent(owner) {}
  std::string ClassName() const override { return "TOxOutlookBase"; }
};

class TOxOutlook : public TOxOutlookBase {
 public:
  explicit TOxOutlook(rtl::TComponent* owner) : TOxOutlookBase(owner) {}
  ~TOxOutlook() override;
  std::string ClassName() const override { return "TOxOutlook"; }

  bool NewSession() const { return new_session_; }
  void SetNewSession(bool value);
  bool ShowLoginDialog() const { return show_login_dialog_; }
  void SetShowLoginDialog(bool value) { show_login_dialog_ = value; }

  // The held application object and MAPI namespace (empty when disconnected).
  outlook_app::_Application* Application() const { return application_.Get(); }
  outlook_app::_NameSpace* NameSpace() const { return namespace_.Get(); }

  void Logoff();
  void ReleaseServer();

  // The version code of an application version text by its major number.
  static std::uint8_t OutlookVersionCode(const std::string& version);

  TOxItemSendEvent OnItemSend;
  TOxNotifyEvent OnNewMail;
  TOxItemEvent OnReminder;
  TOxItemEvent OnOptionsPagesAdd;
  TOxNotifyEvent OnStartup;
  TOxNotifyEvent OnQuit;

  void DoConnect() override;
  void DoDisconnect() override;
  std::uint8_t OfficeVersion() override { return version_code_; }
  bool GetConnected() override { return static_cast<bool>(application_); }
  com::ComPtr<com::IDispatch> GetServerObject(int) override { return {}; }
  // Adds "Product=<Name>" and "Version=<Version>"; when not connected, from an
  // instance made for the purpose.
  void GetServerInfo(rtl::TStrings& lines) override;
  void DispatchEvent(const com::GUID& event_iid, com::DISPID id,
                     std::span<com::VARIANT> args) override;

 private:
  void CreateOutlookInstance(com::ComPtr<outlook_app::_Application>& application);

  com::ComPtr<outlook_app::_Application> application_;
  com::ComPtr<outlook_app::_NameSpace> namespace_;
  bool logged_on_ = false;
  bool new_session_ = false;
  bool show_login_dialog_ = false;
};

}  // namespace ox
