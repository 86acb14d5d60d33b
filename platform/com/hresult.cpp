/*
 * Maps status codes to the messages that EOleSysError carries and that late-bound calls fall back
 * on when a server gives no description. Codes without a case are shown as hex digits.
 */
#include "platform/com/hresult.h"

#include "platform/rtl/format.h"

namespace com {

std::string HResultText(HRESULT hr) {
  // The labels are compile-time constants, so adding a second name for a value already listed will
  // not compile.
  switch (hr) {
    // Callers see these texts unchanged, and the tests compare them exactly, down to which ones
    // end in a full stop.
    case S_OK: return "The operation completed successfully.";
    case E_NOTIMPL: return "Not implemented";
    case E_NOINTERFACE: return "No such interface supported";
    case E_POINTER: return "Invalid pointer";
    case E_FAIL: return "Unspecified error";
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_OUTOFMEMORY: return "Not enough storage is available to complete this operation.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case DISP_E_MEMBERNOTFOUND: return "Member not found.";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found.";
    case DISP_E_TYPEMISMATCH: return "Type mismatch.";
    case DISP_E_UNKNOWNNAME: return "Unknown name.";
    case DISP_E_EXCEPTION: return "Exception occurred.";
    case DISP_E_BADINDEX: return "Invalid index.";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation (or class object is remote)";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CONNECT_E_NOCONNECTION: return "The connection does not exist.";
    case CONNECT_E_CANNOTCONNECT: return "The sink cannot be connected to this connection point.";
    case CO_E_NOTINITIALIZED: return "CoInitialize has not been called.";
    case CO_E_CLASSSTRING: return "Invalid class string";
    case CO_E_SERVER_EXEC_FAILURE: return "Server execution failed";
    case HRESULT_RPC_S_SERVER_UNAVAILABLE: return "The RPC server is unavailable.";
    // The cast prints the bit pattern, not a negative number. S_FALSE has no case either and reads
    // "OLE error 00000001".
    default: return rtl::Format("OLE error %.8X", static_cast<unsigned>(hr));
  }
}

}  // namespace com
