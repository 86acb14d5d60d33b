// IDispatch: late-bound access to an object's members by name and DISPID.
//
// GetIDsOfNames maps names (UTF-16) to DISPIDs; Invoke calls a member with its
// arguments in DISPPARAMS, last argument first (rgvarg[0] is the last one);
// named arguments occupy the first cNamedArgs slots, each with its DISPID in
// rgdispidNamedArgs.  A server's own failure comes back as DISP_E_EXCEPTION
// with EXCEPINFO filled; a bad argument as an error code with its index (in
// rgvarg) in the argument-error slot.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace com {

using DISPID = std::int32_t;
using LCID = std::uint32_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

enum : std::uint16_t {
  DISPATCH_METHOD = 1,
  DISPATCH_PROPERTYGET = 2,
  DISPATCH_PROPERTYPUT = 4,
};

struct DISPPARAMS {
  VARIANT* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  std::uint32_t cArgs = 0;
  std::uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
  std::uint16_t wCode = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  std::uint32_t dwHelpContext = 0;
  HRESULT scode = 0;
};

// Type information is not offered by any object of this system.
class ITypeInfo : public IUnknown {
 public:
  static constexpr GUID kIID = MakeGuid(0x00020401, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

 protected:
  ~ITypeInfo() = default;
};

class IDispatch : public IUnknown {
 public:
  static constexpr GUID kIID = MakeGuid(0x00020400, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(const GUID& iid, const char16_t* const* names,
                                std::uint32_t count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, const GUID& iid, LCID lcid, std::uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                         std::uint32_t* arg_err) = 0;

 protected:
  ~IDispatch() = default;
};

}  // namespace com
