// Late-bound calls through IDispatch.
//
// DispCallByID calls a member by DISPID with its arguments in natural order
// (first argument first) and answers the result; a failure raises EOleException
// (DISP_E_EXCEPTION, with the server's description) or EOleSysError.  The call
// goes through a replaceable hook, so a layer can install its own handler;
// SetDispCallByIDHook(nullptr) restores the built-in one.  GetIDOfName and the
// by-name helpers raise EOleSysError DISP_E_UNKNOWNNAME for a name the object
// does not know.
#pragma once

#include <span>
#include <string_view>

#include "platform/com/dispatch.h"

namespace com {

using DispCallByIDProc = OleVariant (*)(IDispatch* object, DISPID id, std::uint16_t flags,
                                        std::span<const OleVariant> args);

void SetDispCallByIDHook(DispCallByIDProc proc);
DispCallByIDProc DispCallByIDHook();

// The platform's own handler.
OleVariant DefaultDispCallByID(IDispatch* object, DISPID id, std::uint16_t flags,
                               std::span<const OleVariant> args);

OleVariant DispCallByID(IDispatch* object, DISPID id, std::uint16_t flags,
                        std::span<const OleVariant> args = {});
DISPID GetIDOfName(IDispatch* object, std::string_view name);
OleVariant GetDispatchProperty(IDispatch* object, std::string_view name);
OleVariant CallDispatchMethod(IDispatch* object, std::string_view name,
                              std::span<const OleVariant> args = {});

}  // namespace com
