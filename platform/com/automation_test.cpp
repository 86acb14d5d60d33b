// Late-bound calls, variants, connection points and the class registry, on a
// small automation object made for the purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/computer_name.h"
#include "platform/com/connection_point.h"
#include "platform/com/late_bound.h"
#include "platform/com/ole_error.h"
#include "platform/com/ole_init.h"
#include "platform/com/wide_text.h"
#include "platform/rtl/ansi_case.h"

namespace com {
namespace {

constexpr GUID kEventsIID = MakeGuid(0x12345678, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
constexpr GUID kCalcClass = MakeGuid(0x12345679, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// "Value" (property, 10), "Sub" (method a - b, 11), "Fail" (raises, 12);
// events on kEventsIID.
class Calc final : public ComObject<IDispatch, IConnectionPointContainer> {
 public:
  // The point gets a plain pointer back to its Calc and adds no reference: the counts in
  // VariantCopiesOwnTheirValues start from the ComPtr's single one. The destructor clears the
  // point because a client may hold its own reference to it for longer.
  Calc() : point_(new ConnectionPoint(this, kEventsIID)) {}
  ~Calc() override { point_->Clear(); }

  // Two bases each bring an IUnknown, so a request for IUnknown goes through IDispatch every time.
  // Clients then get the same pointer for the same object, which COM's identity rule requires.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IUnknown::kIID || iid == IDispatch::kIID)
      return ReturnInterface<IDispatch>(this, out);
    if (iid == IConnectionPointContainer::kIID)
      return ReturnInterface<IConnectionPointContainer>(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(std::uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Names match in any case because both sides are upper case. The loop runs on past an unknown
  // name, so each slot of ids is filled even when the call answers DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(const GUID&, const char16_t* const* names, std::uint32_t count, LCID,
                        DISPID* ids) override {
    HRESULT hr = S_OK;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string name = rtl::UpperCase(WideToAnsi(names[i]));
      ids[i] = name == "VALUE" ? 10 : name == "SUB" ? 11 : name == "FAIL" ? 12 : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, const GUID&, LCID, std::uint16_t, DISPPARAMS* p, VARIANT* result,
                 EXCEPINFO* excep, std::uint32_t* arg_err) override {
    switch (id) {
      case 10:
        result->vt = VT_I4;
        result->lVal = value_;
        return S_OK;
      case 11: {
        // The count is checked first because both slots of rgvarg are read below. With two bad
        // arguments the first one is reported, as index 1.
        if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        std::int32_t a, b;
        // rgvarg[1] is the first argument.
        if (Failed(VariantToInt32(p->rgvarg[1], &a))) {
          *arg_err = 1;
          return DISP_E_TYPEMISMATCH;
        }
        if (Failed(VariantToInt32(p->rgvarg[0], &b))) {
          *arg_err = 0;
          return DISP_E_TYPEMISMATCH;
        }
        result->vt = VT_I4;
        result->lVal = a - b;
        return S_OK;
      }
      case 12:
        // The two strings pass to the caller, who has to free them. The return value only says
        // that excep is filled in; the error itself travels in scode, which LateBoundFailuresRaise
        // reads back as the ErrorCode.
        excep->bstrSource = SysAllocString(u"Calc");
        excep->bstrDescription = SysAllocString(u"Division by zero");
        excep->scode = E_INVALIDARG;
        return DISP_E_EXCEPTION;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }
  HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
    if (iid != kEventsIID) {
      *point = nullptr;
      return CONNECT_E_NOCONNECTION;
    }
    return ReturnInterface<IConnectionPoint>(point_.Get(), reinterpret_cast<void**>(point));
  }

  // Public so that tests can fire events and advise sinks directly, without going through
  // FindConnectionPoint.
  ComPtr<ConnectionPoint> point_;
  std::int32_t value_ = 42;
};

// Records the events it receives; answers kEventsIID with its IDispatch.
class Sink final : public ComObject<IDispatch> {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == kEventsIID)
      return ReturnInterface<IDispatch>(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(std::uint32_t* n) override {
    *n = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const GUID&, const char16_t* const*, std::uint32_t, LCID,
                        DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, const GUID&, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*,
                 EXCEPINFO*, std::uint32_t*) override {
    ids.push_back(id);
    // Writes through the reference so that a test can see a sink's answer arrive in the variable
    // of whoever fired the event. The count comes first because events without arguments also
    // arrive here, as 0xF003 does.
    if (p->cArgs >= 1 && p->rgvarg[0].vt == (VT_BOOL | VT_BYREF)) *p->rgvarg[0].pboolVal = VARIANT_TRUE;
    return S_OK;
  }
  std::vector<DISPID> ids;
};

class Automation : public ::testing::Test {
 protected:
  void SetUp() override { OleInitialize(); }
  // The class registry and the extended creation switch belong to the process, so they are put
  // back here or they would leak into the next test. OleUninitialize balances the call in SetUp,
  // and each test must therefore end with the count where it began.
  void TearDown() override {
    UnregisterClassFactory(kCalcClass);
    SetExtendedCreationAvailable(false);
    OleUninitialize();
  }
  static void RegisterCalc() {
    // The local ComPtr gives up its reference on return, leaving the caller with just the one from
    // QueryInterface. If the interface is refused, no reference is left and the new Calc is
    // destroyed here.
    RegisterClassFactory(kCalcClass, [](const GUID& iid, void** out) {
      auto calc = ComPtr<Calc>(new Calc);
      return calc->QueryInterface(iid, out);
    });
  }
};

TEST_F(Automation, LateBoundCallsPassArgumentsInOrder) {
  ComPtr<IDispatch> calc(new Calc);
  EXPECT_EQ(GetDispatchProperty(calc.Get(), "value").Ref().lVal, 42);
  // Subtraction shows the order: 10 - 3 gives 7, while swapped arguments would give -7.
  OleVariant args[] = {OleVariant::Int(10), OleVariant::Int(3)};
  EXPECT_EQ(CallDispatchMethod(calc.Get(), "Sub", args).Ref().lVal, 7);
}

TEST_F(Automation, LateBoundFailuresRaise) {
  ComPtr<IDispatch> calc(new Calc);
  try {
    GetDispatchProperty(calc.Get(), "Missing");
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(e.Message(), "Unknown name.");
  }
  try {
    CallDispatchMethod(calc.Get(), "Fail");
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Division by zero");
    EXPECT_EQ(e.ErrorCode(), E_INVALIDARG);
    EXPECT_EQ(e.Source(), "Calc");
  }
  // The argument error names the refused argument by its rgvarg index.
  OleVariant last_first[] = {OleVariant::Int(3), OleVariant::Ansi("ten")};
  // These are bitwise copies in rgvarg order, last argument first: raw[0] is b = 3 and raw[1] is a
  // = "ten". The string still belongs to last_first, which must outlive the call; raw has no
  // destructor, so nothing is freed twice.
  VARIANT raw[] = {*last_first[0].Ptr(), *last_first[1].Ptr()};
  DISPPARAMS params{raw, nullptr, 2, 0};
  OleVariant result;
  EXCEPINFO excep;
  // Starts at a value that Calc does not use, so the 1 expected below must have been written by
  // Invoke.
  std::uint32_t arg_err = 99;
  EXPECT_EQ(calc->Invoke(11, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Ptr(), &excep, &arg_err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 1u);
  // Here the arguments stand in call order, the reverse of last_first, yet the same first argument
  // is refused.
  OleVariant wrong[] = {OleVariant::Ansi("ten"), OleVariant::Int(3)};
  try {
    CallDispatchMethod(calc.Get(), "Sub", wrong);
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_TYPEMISMATCH);
  }
}

OleVariant g_hook_seen;
OleVariant CountingHook(IDispatch* object, DISPID id, std::uint16_t flags,
                        std::span<const OleVariant> args) {
  // Notes the id and then forwards the call, so the property still reads 42 while the test can
  // tell that the hook was used.
  g_hook_seen = OleVariant::Int(id);
  return DefaultDispCallByID(object, id, flags, args);
}

TEST_F(Automation, HookReplacesTheHandler) {
  ComPtr<IDispatch> calc(new Calc);
  SetDispCallByIDHook(&CountingHook);
  EXPECT_EQ(GetDispatchProperty(calc.Get(), "Value").Ref().lVal, 42);
  // The hook is global to the process; left in place, it would also catch the late-bound calls of
  // later tests.
  SetDispCallByIDHook(nullptr);
  EXPECT_EQ(g_hook_seen.Ref().lVal, 10);
  EXPECT_EQ(DispCallByIDHook(), nullptr);
}

TEST_F(Automation, VariantCopiesOwnTheirValues) {
  ComPtr<Calc> calc(new Calc);
  {
    OleVariant a = OleVariant::Dispatch(calc.Get());
    // One reference is held by the ComPtr and one by the variant a; copying a into b adds the
    // third. Leaving the block destroys both variants and brings the count back to 1.
    EXPECT_EQ(calc->RefCount(), 2u);
    OleVariant b = a;
    EXPECT_EQ(calc->RefCount(), 3u);
    OleVariant s = OleVariant::Ansi("Gr\xFC\xDF");
    OleVariant t = s;
    // Different pointers prove that the copy has its own string, which matters because each
    // variant frees what it holds.
    EXPECT_NE(s.Ref().bstrVal, t.Ref().bstrVal);
    // Attach takes ownership, so it is given a fresh allocation; attaching the variant's own
    // string would free it twice.
    EXPECT_EQ(Bstr::Attach(SysAllocString(t.Ref().bstrVal)).ToAnsi(), "Gr\xFC\xDF");
  }
  EXPECT_EQ(calc->RefCount(), 1u);
}

TEST_F(Automation, VariantToInt32Table) {
  std::int32_t by_ref = 77;
  VARIANT v;
  struct Case {
    VARTYPE vt;
    std::int64_t raw;
    HRESULT hr;
    std::int32_t value;
  } cases[] = {
      {VT_I4, 5, S_OK, 5},          {VT_I2, -3, S_OK, -3},
      {VT_UI1, 200, S_OK, 200},     {VT_I8, 1LL << 40, DISP_E_TYPEMISMATCH, 0},
      {VT_BSTR, 0, DISP_E_TYPEMISMATCH, 0}, {VT_EMPTY, 0, DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    VariantInit(&v);
    v.vt = c.vt;
    if (c.vt == VT_I4) v.lVal = static_cast<std::int32_t>(c.raw);
    else if (c.vt == VT_I2) v.iVal = static_cast<std::int16_t>(c.raw);
    else if (c.vt == VT_UI1) v.bVal = static_cast<std::uint8_t>(c.raw);
    else if (c.vt == VT_I8) v.llVal = c.raw;
    else v.bstrVal = nullptr;
    std::int32_t out = 0;
    EXPECT_EQ(VariantToInt32(v, &out), c.hr) << c.vt;
    if (c.hr == S_OK) {
      EXPECT_EQ(out, c.value);
    }
  }
  // With VT_BYREF the variant carries an address, so the 77 must be read from by_ref. The
  // assignment to plVal replaces whatever the last table row left in the union.
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = &by_ref;
  std::int32_t out = 0;
  EXPECT_EQ(VariantToInt32(v, &out), S_OK);
  EXPECT_EQ(out, 77);
}

TEST_F(Automation, ConnectionPointAdviseFireUnadvise) {
  ComPtr<Calc> calc(new Calc);
  ComPtr<IConnectionPointContainer> container = calc.Query<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IDispatch::kIID, point.Put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(kEventsIID, point.Put()), S_OK);
  GUID iid;
  point->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, kEventsIID);

  ComPtr<Sink> a(new Sink), b(new Sink);
  std::uint32_t ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(a.Get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.Get(), &cb), S_OK);
  // Cookies count up from 1, so the 0 that a refused Advise leaves behind cannot be mistaken for a
  // connection.
  EXPECT_EQ(ca, 1u);
  EXPECT_EQ(cb, 2u);

  VARIANT_BOOL cancel = VARIANT_FALSE;
  OleVariant arg = OleVariant::BoolRef(&cancel);
  DISPPARAMS params{arg.Ptr(), nullptr, 1, 0};
  calc->point_->Fire(0xF002, &params);
  EXPECT_EQ(cancel, VARIANT_TRUE);
  EXPECT_EQ(a->ids, std::vector<DISPID>{0xF002});
  EXPECT_EQ(point->Unadvise(ca), S_OK);
  EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
  DISPPARAMS none;
  // By now only b is connected: its list grows to two ids while a stays at one. The second
  // Unadvise above also shows that a cookie is good for one use.
  calc->point_->Fire(0xF003, &none);
  EXPECT_EQ(a->ids.size(), 1u);
  EXPECT_EQ(b->ids, (std::vector<DISPID>{0xF002, 0xF003}));
  EXPECT_EQ(a->RefCount(), 1u);  // the point let go of it
}

TEST_F(Automation, AdviseRefusesASinkWithoutTheEventInterface) {
  ComPtr<Calc> calc(new Calc);
  ComPtr<Calc> not_a_sink(new Calc);
  std::uint32_t cookie = 99;
  // Calc does not answer kEventsIID, which is why it fails as a sink. The cast picks one of its
  // two IUnknown bases, since the plain conversion would be ambiguous. The cookie must go from 99
  // to 0.
  EXPECT_EQ(calc->point_->Advise(static_cast<IDispatch*>(not_a_sink.Get()), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
}

TEST_F(Automation, RegistryCreatesWithLocalContexts) {
  RegisterCalc();
  struct Case {
    std::uint32_t context;
    HRESULT hr;
  } cases[] = {
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, S_OK},
      {CLSCTX_REMOTE_SERVER, HRESULT_RPC_S_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(kCalcClass, nullptr, c.context, IDispatch::kIID, object.PutVoid()),
              c.hr)
        << c.context;
    EXPECT_EQ(static_cast<bool>(object), Succeeded(c.hr));
    EXPECT_EQ(LastCreation().context, c.context);
    EXPECT_EQ(LastCreation().result, c.hr);
  }
  ComPtr<IUnknown> bad;
  // Context 5 is in-process plus local (1 + 4), so the request gets as far as the factory, and the
  // error is Calc's own refusal of the interface.
  EXPECT_EQ(CoCreateInstance(kCalcClass, nullptr, 5, kEventsIID, bad.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(bad);
  UnregisterClassFactory(kCalcClass);
  EXPECT_EQ(CoCreateInstance(kCalcClass, nullptr, 5, IDispatch::kIID, bad.PutVoid()),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Automation, RegistryNeedsOleInitialised) {
  RegisterCalc();
  // Takes the count from SetUp's 1 to 0. The calls below move it to 1, to 2 (S_FALSE, a success
  // that still needs its own OleUninitialize) and back to 1, which TearDown then releases.
  OleUninitialize();
  ComPtr<IDispatch> object;
  EXPECT_EQ(CoCreateInstance(kCalcClass, nullptr, 5, IDispatch::kIID, object.PutVoid()),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(OleInitialize(), S_OK);
  EXPECT_EQ(OleInitialize(), S_FALSE);
  OleUninitialize();
  EXPECT_EQ(OleInitCount(), 1);
  EXPECT_EQ(CoCreateInstance(kCalcClass, nullptr, 5, IDispatch::kIID, object.PutVoid()), S_OK);
}

TEST_F(Automation, ExtendedCreationIsOffUntilSwitchedOn) {
  EXPECT_EQ(FindCoCreateInstanceEx(), nullptr);
  SetExtendedCreationAvailable(true);
  ASSERT_NE(FindCoCreateInstanceEx(), nullptr);
  RegisterCalc();
  struct Case {
    std::string machine;
    std::uint32_t context;
    HRESULT hr;
  } cases[] = {
      {rtl::UpperCase(ComputerName()), 21, S_OK},
      {"elsewhere-host", 16, HRESULT_RPC_S_SERVER_UNAVAILABLE},
      {"elsewhere-host", 21, HRESULT_RPC_S_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    std::u16string name = AnsiToWide(c.machine);
    COSERVERINFO server;
    // The structure only borrows the characters, so name has to live until the call has returned.
    server.pwszName = name.c_str();
    MULTI_QI qi;
    qi.pIID = &IDispatch::kIID;
    EXPECT_EQ(FindCoCreateInstanceEx()(kCalcClass, nullptr, c.context, &server, 1, &qi), c.hr);
    EXPECT_EQ(qi.hr, c.hr);
    EXPECT_EQ(qi.pItf != nullptr, Succeeded(c.hr));
    // MULTI_QI holds a plain pointer with no owner, so the reference it received is released by
    // hand.
    if (qi.pItf) qi.pItf->Release();
    EXPECT_EQ(LastCreation().machine, c.machine);
  }
}

}  // namespace
}  // namespace com
