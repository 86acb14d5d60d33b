/*
 * Calls members of IDispatch objects by name or DISPID and turns failures into exceptions. The
 * by-name helpers first resolve the name with GetIDOfName, then go through DispCallByID, which
 * picks the installed hook or the built-in handler. That handler builds the DISPPARAMS, invokes
 * the member and sorts out the error details.
 */
#include "platform/com/late_bound.h"

#include <atomic>
#include <vector>

#include "platform/com/ole_error.h"
#include "platform/com/wide_text.h"

namespace com {

namespace {
std::atomic<DispCallByIDProc> g_hook{nullptr};
}

void SetDispCallByIDHook(DispCallByIDProc proc) { g_hook = proc; }
DispCallByIDProc DispCallByIDHook() { return g_hook; }

OleVariant DefaultDispCallByID(IDispatch* object, DISPID id, std::uint16_t flags,
                               std::span<const OleVariant> args) {
  if (!object) throw EOleSysError(E_POINTER);
  // Automation wants the arguments last first; the copies share nothing with
  // the caller's values.
  std::vector<OleVariant> reversed(args.rbegin(), args.rend());
  // Bitwise copies that own nothing: reversed must outlive the call, and these must not be
  // cleared. Arguments (a, b, c) arrive with c in rgvarg[0].
  std::vector<VARIANT> raw;
  raw.reserve(reversed.size());
  for (auto& v : reversed) raw.push_back(*v.Ptr());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params;
  params.rgvarg = raw.empty() ? nullptr : raw.data();
  params.cArgs = static_cast<std::uint32_t>(raw.size());
  // A property put must name its new value; that is the last argument, which the reversal has
  // placed in slot 0.
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  OleVariant result;
  EXCEPINFO excep;
  std::uint32_t arg_err = 0;
  HRESULT hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              result.Ptr(), &excep, &arg_err);
  // Attached before hr is examined, so the strings have an owner on both throwing paths.
  Bstr source = Bstr::Attach(excep.bstrSource);
  Bstr description = Bstr::Attach(excep.bstrDescription);
  Bstr help = Bstr::Attach(excep.bstrHelpFile);
  if (hr == DISP_E_EXCEPTION) {
    // With scode 0 and no description, the exception carries DISP_E_EXCEPTION and reads "Exception
    // occurred."
    HRESULT code = excep.scode != 0 ? excep.scode : DISP_E_EXCEPTION;
    std::string text = description.ToAnsi();
    if (text.empty()) text = HResultText(code);
    throw EOleException(text, code, source.ToAnsi());
  }
  OleCheck(hr);
  return result;
}

OleVariant DispCallByID(IDispatch* object, DISPID id, std::uint16_t flags,
                        std::span<const OleVariant> args) {
  // Read once, so a hook reset by another thread between the test and the call cannot leave a null
  // pointer to call.
  DispCallByIDProc hook = g_hook;
  return hook ? hook(object, id, flags, args) : DefaultDispCallByID(object, id, flags, args);
}

DISPID GetIDOfName(IDispatch* object, std::string_view name) {
  if (!object) throw EOleSysError(E_POINTER);
  std::u16string wide = AnsiToWide(name);
  const char16_t* names[1] = {wide.c_str()};
  DISPID id = DISPID_UNKNOWN;
  OleCheck(object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  return id;
}

OleVariant GetDispatchProperty(IDispatch* object, std::string_view name) {
  // The name is resolved before the call, so a null object raises E_POINTER here and does not
  // reach a hook.
  return DispCallByID(object, GetIDOfName(object, name), DISPATCH_PROPERTYGET);
}

OleVariant CallDispatchMethod(IDispatch* object, std::string_view name,
                              std::span<const OleVariant> args) {
  // Both flags are passed because a server may expose the name as a method or as a property taking
  // arguments.
  return DispCallByID(object, GetIDOfName(object, name), DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      args);
}

}  // namespace com
