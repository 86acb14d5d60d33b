/*
 * Connects to Outlook and passes its application events to the component's handlers. DoConnect
 * creates the application, opens the MAPI namespace and hooks up events, in that order, since each
 * step needs the one before; ReleaseServer undoes them in reverse. Whether application_ is set is
 * what the component reports as connected. CreateOutlookInstance also writes version_code_, which
 * decides whether events are hooked up at all.
 */
#include "outlook/ox_outlook.h"

#include "outlook/ox_errors.h"
#include "platform/com/ole_error.h"

namespace ox {

using outlook_app::_Application;

namespace {

// Reads a text property getter into Windows-1252, raising for a failure.
template <class Getter>
std::string ReadText(Getter getter) {
  com::Bstr value;
  // A failed getter raises here, before its value is read.
  com::OleCheck(getter(value.Put()));
  return value.ToAnsi();
}

// Finds the object in a variant that holds it directly or by reference. A missing index, another
// type or a null reference gives null. The pointer is borrowed from the argument without a new
// reference, so a handler that keeps it must add its own.
com::IDispatch* ArgObject(std::span<com::VARIANT> args, std::size_t i) {
  if (i >= args.size()) return nullptr;
  const com::VARIANT& v = args[i];
  if (v.vt == com::VT_DISPATCH) return v.pdispVal;
  if (v.vt == (com::VT_DISPATCH | com::VT_BYREF) && v.ppdispVal) return *v.ppdispVal;
  return nullptr;
}

}  // namespace

TOxOutlook::~TOxOutlook() {
  try {
    SetConnected(false);
  } catch (...) {
    // A disconnect handler that raises cannot stop the destruction.
    ReleaseServer();
  }
}

void TOxOutlook::SetNewSession(bool value) {
  // Tested before the connection, so setting the present value again does not raise while
  // connected.
  if (value == new_session_) return;
  if (GetConnected()) throw EOxOfficeError(kMsgPropertyWhileConnected);
  new_session_ = value;
}

std::uint8_t TOxOutlook::OutlookVersionCode(const std::string& version) {
  std::size_t dot = version.find('.');
  std::string major = version.substr(0, dot);
  // Six digits at most keep value within 999999, so the int cannot overflow. An empty major, as in
  // ".9", gives 0.
  if (major.empty() || major.size() > 6) return 0;
  int value = 0;
  for (char c : major) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value == 9 ? 3 : value == 10 ? 4 : 0;
}

void TOxOutlook::CreateOutlookInstance(com::ComPtr<_Application>& application) {
  application.Reset();
  if (com::Succeeded(CreateServerObject(outlook_app::kApplicationClass, _Application::kIID,
                                        application.PutVoid())) &&
      application) {
    _Application* app = application.Get();
    // If reading the version raises, the application is still held by the caller's pointer, and
    // DoConnect's handler releases it.
    version_code_ = OutlookVersionCode(ReadText([app](com::BSTR* v) { return app->get_Version(v); }));
    return;
  }
  application.Reset();
  if (com::Failed(CreateServerObject(outlook_app::kApplicationClassOlder, _Application::kIID,
                                     application.PutVoid())) ||
      !application) {
    application.Reset();
    version_code_ = 0;
    throw EOxOfficeError(kMsgCreateOutlookFailed);
  }
  // The older class has to know the name "Version"; only the lookup matters, and the id it yields
  // is not used.
  const char16_t* names[] = {u"Version"};
  com::DISPID id = com::DISPID_UNKNOWN;
  if (com::Failed(application->GetIDsOfNames(com::GUID_NULL, names, 1, com::LOCALE_USER_DEFAULT,
                                             &id))) {
    application.Reset();
    version_code_ = 0;
    throw EOxOfficeError(kMsgOutlook97);
  }
  version_code_ = 2;
}

void TOxOutlook::DoConnect() {
  try {
    CreateOutlookInstance(application_);
    com::Bstr mapi(u"MAPI");
    com::OleCheck(application_->GetNamespace(mapi.Get(), namespace_.Put()));
    if (!namespace_) throw EOxOfficeError(kMsgNoMapiNamespace);
    // Codes 3 and 4 get events. The older class (2) and unknown versions (0) connect without them.
    if (OfficeVersion() > 2) ConnectEvents(application_.Get(), outlook_app::kApplicationEventsIID);
  } catch (...) {
    if (logged_on_ && namespace_) {
      namespace_->Logoff();
      logged_on_ = false;
    }
    ReleaseServer();
    version_code_ = 0;
    throw;
  }
}

void TOxOutlook::DoDisconnect() { ReleaseServer(); }

void TOxOutlook::Logoff() {
  CheckConnected(true, false);
  if (namespace_) com::OleCheck(namespace_->Logoff());
  logged_on_ = false;
}

void TOxOutlook::ReleaseServer() {
  // The adapter goes first, so that its sinks are withdrawn while the application is still held.
  FreeEventAdapter();
  namespace_.Reset();
  application_.Reset();
}

void TOxOutlook::GetServerInfo(rtl::TStrings& lines) {
  com::ComPtr<_Application> app = application_;
  if (!app) {
    // CreateOutlookInstance overwrites version_code_, but this instance is only temporary and the
    // component stays disconnected. The old code is put back on success and on failure alike.
    std::uint8_t kept = version_code_;
    try {
      CreateOutlookInstance(app);
    } catch (...) {
      version_code_ = kept;
      throw;
    }
    version_code_ = kept;
  }
  _Application* a = app.Get();
  lines.Add("Product=" + ReadText([a](com::BSTR* v) { return a->get_Name(v); }));
  lines.Add("Version=" + ReadText([a](com::BSTR* v) { return a->get_Version(v); }));
}

void TOxOutlook::DispatchEvent(const com::GUID& event_iid, com::DISPID id,
                               std::span<com::VARIANT> args) {
  if (event_iid != outlook_app::kApplicationEventsIID) return;
  switch (id) {
    case outlook_app::kEventItemSend:
      if (OnItemSend) {
        com::VARIANT_BOOL local = com::VARIANT_FALSE;
        // Points at the flag the handler will write: the server's own boolean when it came by
        // reference, else the local. Only in the first case does a Cancel reach Outlook. A boolean
        // passed by value just gives the local its starting value.
        com::VARIANT_BOOL* cancel = &local;
        if (args.size() > 1 && args[1].vt == (com::VT_BOOL | com::VT_BYREF) && args[1].pboolVal)
          cancel = args[1].pboolVal;
        else if (args.size() > 1 && args[1].vt == com::VT_BOOL)
          local = args[1].boolVal;
        OnItemSend(this, ArgObject(args, 0), *cancel);
      }
      break;
    case outlook_app::kEventNewMail:
      if (OnNewMail) OnNewMail(this);
      break;
    case outlook_app::kEventReminder:
      if (OnReminder) OnReminder(this, ArgObject(args, 0));
      break;
    case outlook_app::kEventOptionsPagesAdd:
      if (OnOptionsPagesAdd) OnOptionsPagesAdd(this, ArgObject(args, 0));
      break;
    case outlook_app::kEventStartup:
      if (OnStartup) OnStartup(this);
      break;
    case outlook_app::kEventQuit:
      if (OnQuit) OnQuit(this);
      break;
    default: break;
  }
}

}  // namespace ox
