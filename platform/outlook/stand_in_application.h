// The stand-in's application object: _Application with Version, Name and
// GetNamespace("MAPI"), late-bound access to those three members through
// IDispatch (the name "Version" can be withheld, as an old Outlook does), and
// the application events through a connection point for
// kApplicationEventsIID.
//
// GetNamespace answers E_INVALIDARG for a type other than "MAPI" (ignoring
// case), and otherwise follows the options (a failing code, or success with
// none).  FireEvent calls every connected sink with the arguments given in
// their declared order (it passes them last first, as Invoke wants); the
// Fire… helpers build the arguments of each event.
//
// Live() and Latest() let tests reach the application objects the client
// created; CreatedCount counts every application ever made.
#pragma once

#include <span>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/outlook/dispatch_base.h"
#include "platform/outlook/object_model.h"
#include "platform/outlook/stand_in_state.h"

namespace outlook_app {

class StandInApplication final
    : public DispatchBase<_Application, com::IConnectionPointContainer> {
 public:
  static constexpr com::DISPID kDispVersion = 0x0116;
  static constexpr com::DISPID kDispName = 0x3001;
  static constexpr com::DISPID kDispGetNamespace = 0x0110;

  explicit StandInApplication(StandInStatePtr state);
  ~StandInApplication() override;

  HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  HRESULT GetIDsOfNames(const com::GUID& iid, const char16_t* const* names, std::uint32_t count,
                        com::LCID lcid, com::DISPID* ids) override;
  HRESULT Invoke(com::DISPID id, const com::GUID& iid, com::LCID lcid, std::uint16_t flags,
                 com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep,
                 std::uint32_t* arg_err) override;
  HRESULT get_Version(BSTR* value) override;
  HRESULT get_Name(BSTR* value) override;
  HRESULT GetNamespace(BSTR type, _NameSpace** result) override;
  HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) override;

  void FireEvent(com::DISPID id, std::span<com::OleVariant> args);
  // ItemSend: answers the Cancel flag as the sinks left it.
  bool FireItemSend(com::IDispatch* item, bool cancel = false);
  void FireNewMail();
  void FireReminder(com::IDispatch* item);
  void FireOptionsPagesAdd(com::IDispatch* pages);
  void FireStartup();
  void FireQuit();
  std::size_t EventSinkCount() const { return events_->SinkCount(); }
  const StandInState& State() const { return *state_; }

  static std::vector<com::ComPtr<StandInApplication>> Live();
  static com::ComPtr<StandInApplication> Latest();
  static int CreatedCount();

 private:
  StandInStatePtr state_;
  com::ComPtr<com::ConnectionPoint> events_;
};

}  // namespace outlook_app
