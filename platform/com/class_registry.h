// The class registry: object creation by class identifier, in place of the
// system's CoCreateInstance and CoCreateInstanceEx.
//
// A registered class is a factory that makes a new object and answers the
// requested interface.  Registered classes run on this machine, so creation
// succeeds when the class context includes the in-process (1) or local (4)
// server and the machine named (if any) is this computer (compared ignoring
// case).  A request for another machine, or a remote-only context (16), finds
// no server: HRESULT_RPC_S_SERVER_UNAVAILABLE.  An unregistered class answers
// REGDB_E_CLASSNOTREG, a thread without OLE initialised CO_E_NOTINITIALIZED,
// an outer object CLASS_E_NOAGGREGATION.
//
// CoCreateInstanceEx is "looked up" through FindCoCreateInstanceEx, which
// answers nullptr unless extended creation has been switched on
// (SetExtendedCreationAvailable), as on a system without remote activation.
// LastCreation records the latest request, for tests and diagnostics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/unknown.h"

namespace com {

enum : std::uint32_t {
  CLSCTX_INPROC_SERVER = 1,
  CLSCTX_INPROC_HANDLER = 2,
  CLSCTX_LOCAL_SERVER = 4,
  CLSCTX_REMOTE_SERVER = 16,
};

struct COSERVERINFO {
  std::uint32_t dwReserved1 = 0;
  const char16_t* pwszName = nullptr;
  void* pAuthInfo = nullptr;
  std::uint32_t dwReserved2 = 0;
};

struct MULTI_QI {
  const GUID* pIID = nullptr;
  IUnknown* pItf = nullptr;
  HRESULT hr = S_OK;
};

// Makes a new object and answers its interface iid with one reference.
using ClassFactory = std::function<HRESULT(const GUID& iid, void** object)>;

void RegisterClassFactory(const GUID& clsid, ClassFactory factory);
void UnregisterClassFactory(const GUID& clsid);
bool IsClassRegistered(const GUID& clsid);

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, std::uint32_t context,
                         const GUID& iid, void** object);

using CoCreateInstanceExProc = HRESULT (*)(const GUID& clsid, IUnknown* outer,
                                           std::uint32_t context, COSERVERINFO* server,
                                           std::uint32_t count, MULTI_QI* results);
HRESULT CoCreateInstanceEx(const GUID& clsid, IUnknown* outer, std::uint32_t context,
                           COSERVERINFO* server, std::uint32_t count, MULTI_QI* results);

void SetExtendedCreationAvailable(bool available);
CoCreateInstanceExProc FindCoCreateInstanceEx();

struct CreationRecord {
  GUID clsid;
  std::uint32_t context = 0;
  std::string machine;  // Windows-1252; empty for this machine
  HRESULT result = S_OK;
};
CreationRecord LastCreation();

}  // namespace com
