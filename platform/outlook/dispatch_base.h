// Base of the stand-in's automation objects: an ordinary reference count and
// the parts of IDispatch that none of them offers (type information).  Member
// lookup by name and Invoke answer "unknown" unless a class overrides them.
#pragma once

#include "platform/com/dispatch.h"

namespace outlook_app {

template <class... Interfaces>
class DispatchBase : public com::ComObject<Interfaces...> {
 public:
  com::HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = 0;
    return com::S_OK;
  }
  com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::ITypeInfo** info) override {
    if (info) *info = nullptr;
    return com::E_NOTIMPL;
  }
  com::HRESULT GetIDsOfNames(const com::GUID&, const char16_t* const*, std::uint32_t count,
                             com::LCID, com::DISPID* ids) override {
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
    return com::DISP_E_UNKNOWNNAME;
  }
  com::HRESULT Invoke(com::DISPID, const com::GUID&, com::LCID, std::uint16_t, com::DISPPARAMS*,
                      com::VARIANT*, com::EXCEPINFO*, std::uint32_t*) override {
    return com::DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace outlook_app
