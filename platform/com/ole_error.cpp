/*
 * Raises failing HRESULTs as exceptions; success codes such as S_FALSE pass through OleCheck.
 */
#include "platform/com/ole_error.h"

namespace com {

EOleSysError::EOleSysError(HRESULT code) : EOleError(HResultText(code)), code_(code) {}

HRESULT OleCheck(HRESULT hr) {
  if (Failed(hr)) throw EOleSysError(hr);
  return hr;
}

}  // namespace com
