// VARIANT: the tagged value of automation calls, and OleVariant, its owner.
//
// VariantClear frees what a variant owns (a BSTR, an interface reference) and
// leaves VT_EMPTY; a VT_BYREF variant owns nothing.  VariantCopy makes a deep
// copy (a new BSTR, a new reference).  VariantToInt32 reads a whole number out
// of the numeric types (by value or by reference) and refuses anything else
// with DISP_E_TYPEMISMATCH.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

namespace com {

class IUnknown;
class IDispatch;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_I8 = 20,
  VT_INT = 22,
  VT_BYREF = 0x4000,
};

struct VARIANT {
  VARTYPE vt;
  std::uint16_t reserved1, reserved2, reserved3;
  union {
    std::int32_t lVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::int64_t llVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    VARIANT_BOOL* pboolVal;
    std::int32_t* plVal;
    BSTR* pbstrVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
HRESULT VariantToInt32(const VARIANT& v, std::int32_t* out);

// Owns one VARIANT.
class OleVariant {
 public:
  OleVariant() { VariantInit(&v_); }
  OleVariant(const OleVariant& o);
  OleVariant& operator=(const OleVariant& o);
  ~OleVariant() { VariantClear(&v_); }

  static OleVariant Int(std::int32_t value);
  static OleVariant Bool(bool value);
  static OleVariant String(std::u16string_view text);
  static OleVariant Ansi(std::string_view text);
  // Takes a new reference to the object.
  static OleVariant Dispatch(IDispatch* object);
  static OleVariant BoolRef(VARIANT_BOOL* flag);

  VARIANT* Ptr() { return &v_; }
  const VARIANT& Ref() const { return v_; }
  VARTYPE Type() const { return v_.vt; }

 private:
  VARIANT v_;
};

}  // namespace com
