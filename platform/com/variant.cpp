/*
 * Manages what a VARIANT owns and wraps it in OleVariant. VariantInit, VariantClear and
 * VariantCopy carry the ownership rules: strings are duplicated, interface pointers are counted,
 * and other types are copied as plain bits. OleVariant's copy operations and factory functions
 * build on those rules.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"
#include "platform/com/wide_text.h"

namespace com {

// Releases nothing, so it suits fresh memory or content already given up; on a live string it
// would leak.
void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->reserved1 = v->reserved2 = v->reserved3 = 0;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    // By-reference types land here too: the storage they point to belongs to someone else.
    default: break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_POINTER;
  // Without this test, clearing dest would free the very value about to be copied.
  if (dest == source) return S_OK;
  VariantClear(dest);
  *dest = *source;
  switch (source->vt) {
    case VT_BSTR:
      dest->bstrVal = source->bstrVal
                          ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal))
                          : nullptr;
      break;
    case VT_DISPATCH:
      if (dest->pdispVal) dest->pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      if (dest->punkVal) dest->punkVal->AddRef();
      break;
    default: break;
  }
  return S_OK;
}

// Writes *out only on success. Booleans and strings are refused, not converted.
HRESULT VariantToInt32(const VARIANT& v, std::int32_t* out) {
  switch (v.vt) {
    case VT_I4:
    case VT_INT: *out = v.lVal; return S_OK;
    case VT_I2: *out = v.iVal; return S_OK;
    case VT_UI1: *out = v.bVal; return S_OK;
    case VT_I8:
      // 2147483648 is one past INT32_MAX and is refused rather than wrapped to a negative number.
      if (v.llVal < INT32_MIN || v.llVal > INT32_MAX) return DISP_E_TYPEMISMATCH;
      *out = static_cast<std::int32_t>(v.llVal);
      return S_OK;
    case VT_I4 | VT_BYREF:
      if (!v.plVal) return E_POINTER;
      *out = *v.plVal;
      return S_OK;
    case VT_VARIANT | VT_BYREF:
      // Follows one level only; refusing a reference to a reference keeps the recursion from
      // running on.
      if (!v.pvarVal || v.pvarVal->vt == (VT_VARIANT | VT_BYREF)) return DISP_E_TYPEMISMATCH;
      return VariantToInt32(*v.pvarVal, out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

OleVariant::OleVariant(const OleVariant& o) {
  // VariantCopy clears its destination first, so v_ needs a valid type before the call.
  VariantInit(&v_);
  VariantCopy(&v_, &o.v_);
}

OleVariant& OleVariant::operator=(const OleVariant& o) {
  VariantCopy(&v_, &o.v_);
  return *this;
}

OleVariant OleVariant::Int(std::int32_t value) {
  OleVariant r;
  r.v_.vt = VT_I4;
  r.v_.lVal = value;
  return r;
}

OleVariant OleVariant::Bool(bool value) {
  OleVariant r;
  r.v_.vt = VT_BOOL;
  // Automation's true is -1, all bits set, not 1.
  r.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

OleVariant OleVariant::String(std::u16string_view text) {
  OleVariant r;
  r.v_.vt = VT_BSTR;
  r.v_.bstrVal = SysAllocString(text);
  return r;
}

OleVariant OleVariant::Ansi(std::string_view text) { return String(AnsiToWide(text)); }

OleVariant OleVariant::Dispatch(IDispatch* object) {
  OleVariant r;
  r.v_.vt = VT_DISPATCH;
  r.v_.pdispVal = object;
  // This reference is the one VariantClear later releases.
  if (object) object->AddRef();
  return r;
}

// Stores only the address, so flag must outlive this variant and its copies, which all write to
// the same place.
OleVariant OleVariant::BoolRef(VARIANT_BOOL* flag) {
  OleVariant r;
  r.v_.vt = VT_BOOL | VT_BYREF;
  r.v_.pboolVal = flag;
  return r;
}

}  // namespace com
