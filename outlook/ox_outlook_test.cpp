#include "outlook/ox_outlook.h"

#include <gtest/gtest.h>

#include "outlook/ox_errors.h"
#include "outlook/ox_test_support.h"
#include "platform/com/class_registry.h"
#include "platform/com/computer_name.h"
#include "platform/com/late_bound.h"
#include "platform/com/ole_error.h"
#include "platform/com/ole_init.h"
#include "platform/outlook/stand_in_application.h"
#include "platform/rtl/ansi_case.h"

namespace ox {
namespace {

using outlook_app::StandInApplication;
using outlook_app::StandInOptions;
using testing::OxTest;

// Returns the message of a failed connect. Only EOxOfficeError is caught: a different exception
// goes on to fail the test, and a connect that succeeds gives a text that matches no expected
// message.
std::string ConnectFailure(TOxOutlook& outlook) {
  try {
    outlook.SetConnected(true);
  } catch (const EOxOfficeError& e) {
    return e.Message();
  }
  return "(no EOxOfficeError)";
}

TEST_F(OxTest, VersionCodeOfEachOutlook) {
  struct Case {
    const char* version;
    std::uint8_t code;
    bool events;
  } cases[] = {
      {"9.0.0.2711", 3, true},
      {"10.0.2627", 4, true},
      {"11.0.5510", 0, false},
      {"16.0.19029.1", 0, false},  // "9." occurs in it, but the major number is 16
      {"19.0.1", 0, false},
      {"garbage", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    StandInOptions o;
    o.version = c.version;
    RegisterOutlook(o);
    TOxOutlook outlook(nullptr);
    outlook.SetConnected(true);
    EXPECT_TRUE(outlook.Connected());
    EXPECT_TRUE(outlook.NameSpace());
    EXPECT_EQ(outlook.OfficeVersion(), c.code);
    // The adapter exists only when the code is above 2, so its presence on the component and the
    // sink count on the server must agree.
    EXPECT_EQ(outlook.EventAdapter() != nullptr, c.events);
    EXPECT_EQ(StandInApplication::Latest()->EventSinkCount(), c.events ? 1u : 0u);
    outlook.SetConnected(false);
    EXPECT_EQ(outlook.OfficeVersion(), 0);
    EXPECT_FALSE(outlook.NameSpace());
  }
}

TEST_F(OxTest, OlderClassFallback) {
  StandInOptions o;
  // Creating the first class now fails, which sends CreateOutlookInstance on to the older one.
  o.register_newer_class = false;
  RegisterOutlook(o);
  TOxOutlook outlook(nullptr);
  outlook.SetConnected(true);
  EXPECT_EQ(outlook.OfficeVersion(), 2);
  EXPECT_EQ(outlook.EventAdapter(), nullptr);
  // The last creation recorded is the second attempt, the one that succeeded.
  EXPECT_EQ(com::LastCreation().clsid, outlook_app::kApplicationClassOlder);
}

TEST_F(OxTest, OlderClassWithoutVersionIsRefused) {
  StandInOptions o;
  o.register_newer_class = false;
  // The older object can be created, but its GetIDsOfNames fails for "Version", so it is refused
  // only after it has been made.
  o.answers_version_name = false;
  RegisterOutlook(o);
  int before = StandInApplication::CreatedCount();
  TOxOutlook outlook(nullptr);
  EXPECT_EQ(ConnectFailure(outlook), kMsgOutlook97);
  EXPECT_EQ(std::string(kMsgOutlook97),
            "Outlook 97 is not supported.  Please update to a newer version of Outlook.");
  EXPECT_FALSE(outlook.Connected());
  EXPECT_EQ(outlook.OfficeVersion(), 0);
  // Only the older class is registered, so the two attempts make just one object.
  EXPECT_EQ(StandInApplication::CreatedCount(), before + 1);
  EXPECT_TRUE(StandInApplication::Live().empty());  // the refused object was released
}

TEST_F(OxTest, MissingClassesCannotCreateOutlook) {
  StandInOptions o;
  o.contacts_path = testing::ContactFixture("none.vcf");
  // The contacts file does not exist, so registration fails and leaves neither class to create.
  EXPECT_FALSE(outlook_app::RegisterStandIn(o));
  TOxOutlook outlook(nullptr);
  EXPECT_EQ(ConnectFailure(outlook), "Failed to create Outlook instance.");
  EXPECT_FALSE(outlook.Connected());
  EXPECT_EQ(com::LastCreation().result, com::REGDB_E_CLASSNOTREG);
}

TEST_F(OxTest, NamespaceFailures) {
  StandInOptions missing;
  missing.version = "10.0.2627";
  // This GetNamespace reports success but hands back no object, so the component's own null check
  // has to raise the message.
  missing.namespace_missing = true;
  RegisterOutlook(missing);
  TOxOutlook outlook(nullptr);
  EXPECT_EQ(ConnectFailure(outlook), "Failed to find MAPI namespace.");
  EXPECT_FALSE(outlook.Connected());
  // Version 10 had already set code 4 when the namespace failed; DoConnect's handler cleared it.
  EXPECT_EQ(outlook.OfficeVersion(), 0);  // reset although the version was known
  EXPECT_TRUE(StandInApplication::Live().empty());

  StandInOptions failing;
  // Here the call itself fails, and OleCheck turns its HRESULT into an EOleSysError, which passes
  // through the component unchanged.
  failing.namespace_result = com::E_FAIL;
  RegisterOutlook(failing);
  try {
    outlook.SetConnected(true);
    FAIL() << "connected";
  } catch (const com::EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), com::E_FAIL);
    EXPECT_EQ(e.Message(), "Unspecified error");
  }
  EXPECT_FALSE(outlook.Connected());
  // The changing flag was cleared although SetConnected was left by an exception.
  EXPECT_FALSE(outlook.Changing());
}

TEST_F(OxTest, RemoteActivation) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.SetMachineName("far-away-host");
  // The missing creation routine raises at once, so neither class is tried and the message is not
  // the general one about a failed instance.
  EXPECT_EQ(ConnectFailure(outlook), "You must install DCOM in order to run objects remotely.");
  EXPECT_FALSE(outlook.Connected());

  // Starts the layer again with the extended creation routine available, so the same machine name
  // now gets as far as an activation.
  RestartLayer(true);
  EXPECT_THROW(outlook.SetConnected(true), EOxOfficeError);  // nobody serves far-away-host
  // The name is not this computer's, so the context is 16, remote only. Both classes were tried,
  // and this record is of the second attempt.
  EXPECT_EQ(com::LastCreation().context, 16u);
  EXPECT_EQ(com::LastCreation().machine, "far-away-host");

  std::string here = com::ComputerName();
  ASSERT_FALSE(here.empty());
  // This computer's own name in the other case. Names are compared without regard to case, so the
  // context is 1 + 4 + 16 = 21, which allows a local server, and the connect succeeds.
  outlook.SetMachineName(rtl::UpperCase(here) == here ? rtl::LowerCase(here) : rtl::UpperCase(here));
  outlook.SetConnected(true);
  EXPECT_TRUE(outlook.Connected());
  EXPECT_EQ(com::LastCreation().context, 21u);
}

TEST_F(OxTest, PropertiesLockedWhileConnected) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.SetMachineName("a");
  // Both changes are made while disconnected. The name must be empty again for the connect below
  // to create the server on this machine.
  outlook.SetMachineName("");
  outlook.SetConnected(true);
  outlook.SetMachineName("");  // unchanged: allowed
  try {
    outlook.SetMachineName("other");
    FAIL();
  } catch (const EOxOfficeError& e) {
    EXPECT_EQ(e.Message(), "This property cannot be set while the server is connected.");
  }
  EXPECT_THROW(outlook.SetNewSession(true), EOxOfficeError);
  // Unlike the machine name and NewSession, this property has no connected check and may change at
  // any time.
  outlook.SetShowLoginDialog(true);
  EXPECT_TRUE(outlook.ShowLoginDialog());
  outlook.SetConnected(false);
  outlook.SetNewSession(true);
  EXPECT_TRUE(outlook.NewSession());
}

TEST_F(OxTest, ConnectTwiceConnectsOnceAndReconnectMakesANewObject) {
  RegisterOutlook();
  // The counters outlive the object: its destructor may still fire the events.
  int connects = 0, disconnects = 0;
  TOxOutlook outlook(nullptr);
  outlook.OnOxConnect = [&](rtl::TComponent* sender) {
    EXPECT_EQ(sender, &outlook);
    // The flag is still set here, because OnOxConnect runs inside SetConnected.
    EXPECT_TRUE(outlook.Changing());
    ++connects;
  };
  outlook.OnOxDisconnect = [&](rtl::TComponent*) {
    EXPECT_TRUE(outlook.Connected());  // fired before the server is released
    ++disconnects;
  };
  int before = StandInApplication::CreatedCount();
  outlook.SetConnected(true);
  // Already connected, so this does nothing: one event and one created object.
  outlook.SetConnected(true);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(StandInApplication::CreatedCount(), before + 1);
  outlook.SetConnected(false);
  outlook.SetConnected(false);
  EXPECT_EQ(disconnects, 1);
  outlook.SetConnected(true);
  // The first object was released by the disconnect, so connecting again has to create a second.
  EXPECT_EQ(StandInApplication::CreatedCount(), before + 2);
  EXPECT_FALSE(outlook.Changing());
}

TEST_F(OxTest, CheckConnectedAndLogoff) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  // Without the raise argument the answer is only returned, not raised.
  EXPECT_FALSE(outlook.CheckConnected(false, false));
  struct Case {
    bool property;
    const char* message;
  } cases[] = {{true, "You must be connected in order to access this property."},
               {false, "You must be connected in order to call this method."}};
  for (const auto& c : cases) {
    try {
      outlook.CheckConnected(true, c.property);
      FAIL();
    } catch (const EOxOfficeError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  try {
    // Logoff checks the connection first and asks for the method message, so the namespace is not
    // touched while disconnected.
    outlook.Logoff();
    FAIL();
  } catch (const EOxOfficeError& e) {
    EXPECT_EQ(e.Message(), "You must be connected in order to call this method.");
  }
  outlook.SetConnected(true);
  EXPECT_TRUE(outlook.CheckConnected(true, true));
  const auto& state = StandInApplication::Latest()->State();
  int logoffs = state.logoffs;
  outlook.Logoff();
  EXPECT_EQ(state.logoffs, logoffs + 1);
}

TEST_F(OxTest, LoadingKeepsConnectedUntilLoaded) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  outlook.BeginLoading();
  // Only remembered while the component is loading; no server is created until Loaded.
  outlook.SetConnected(true);
  EXPECT_FALSE(outlook.Connected());
  outlook.Loaded();
  EXPECT_TRUE(outlook.Connected());
}

TEST_F(OxTest, DestructionDisconnects) {
  RegisterOutlook();
  int disconnects = 0;
  {
    // Owns the component: when the block ends, the owner destroys it, and its destructor
    // disconnects.
    rtl::TComponent owner(nullptr);
    auto* outlook = new TOxOutlook(&owner);
    outlook->OnOxDisconnect = [&](rtl::TComponent*) { ++disconnects; };
    outlook->SetConnected(true);
    EXPECT_EQ(StandInApplication::Live().size(), 1u);
  }
  // One event shows that the destructor went through SetConnected and did not just drop the
  // server.
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(StandInApplication::Live().empty());
}

TEST_F(OxTest, GetInstanceHandlerSuppliesTheServer) {
  RegisterOutlook();
  TOxOutlook outlook(nullptr);
  com::ComPtr<outlook_app::_Application> supplied;
  ASSERT_EQ(com::CoCreateInstance(outlook_app::kApplicationClass, nullptr, 5,
                                  outlook_app::_Application::kIID, supplied.PutVoid()),
            com::S_OK);
  // Taken after the supplied object was made, so an unchanged count below proves that the
  // component created none itself.
  int created = StandInApplication::CreatedCount();
  outlook.OnGetInstance = [&](rtl::TComponent*, com::ComPtr<com::IDispatch>& instance,
                              const com::GUID& clsid, const com::GUID& iid) {
    // Only the first class is asked for, since the supplied object satisfies it and the older
    // class is not tried.
    EXPECT_EQ(clsid, outlook_app::kApplicationClass);
    EXPECT_EQ(iid, outlook_app::_Application::kIID);
    // Gives the component a reference of its own; supplied keeps the one it has.
    instance = com::ComPtr<com::IDispatch>(supplied.Get());
  };
  outlook.SetConnected(true);
  EXPECT_EQ(outlook.Application(), supplied.Get());
  EXPECT_EQ(StandInApplication::CreatedCount(), created);
}

TEST_F(OxTest, ServerInfoAndFileFilter) {
  StandInOptions o;
  o.version = "10.0.2627";
  RegisterOutlook(o);
  TOxOutlook outlook(nullptr);
  rtl::TStringList lines;
  outlook.GetServerInfo(lines);  // from an instance made for the purpose
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Get(0), "Product=Outlook");
  EXPECT_EQ(lines.Get(1), "Version=10.0.2627");
  EXPECT_FALSE(outlook.Connected());
  // Reading the temporary instance set code 4 for version 10, but GetServerInfo put back the 0
  // from before.
  EXPECT_EQ(outlook.OfficeVersion(), 0);
  // Filled with other text first, to show that the call replaces both values, the extension with
  // an empty text.
  std::string filter = "x", extension = "y";
  outlook.GetFileFilter(filter, extension);
  EXPECT_EQ(filter, "All Files|*.*");
  EXPECT_EQ(extension, "");
  EXPECT_FALSE(outlook.GetServerObject(1));
  EXPECT_EQ(outlook.Version(), "1.64");
  // The component's version is fixed: setting it is accepted but changes nothing.
  outlook.SetVersion("2.0");
  EXPECT_EQ(outlook.Version(), "1.64");
}

TEST_F(OxTest, VersionFromStringTable) {
  TOxOutlook outlook(nullptr);
  // The base class's reading gives 1 for a version it does not know, and 0 only for an empty text.
  // OutlookVersionCode, which connecting uses, gives 0 for both, so "11.0.5510" is 1 here and 0 in
  // the table of connected versions.
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"9.0.0.2711", 3}, {"10.0.2627", 4}, {"11.0.5510", 1}, {"", 0}, {"x.1", 1},
      {"9", 3},          {".9", 1},        {"10", 4},        {"+9.1", 3}, {"-9.1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(outlook.VersionFromString(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// An application that answers like Outlook 2000 but offers no connection
// points; everything else it passes to a real stand-in application.
class NoEventsApplication final : public com::ComObject<outlook_app::_Application> {
 public:
  // Holds the real application for its whole life, since most calls are passed on to it.
  explicit NoEventsApplication(outlook_app::_Application* inner) : inner_(inner) {}
  // Answers for the three interfaces the component needs to accept the object. The connection
  // point container is refused, and on that the sink's registration fails.
  com::HRESULT QueryInterface(const com::GUID& iid, void** out) override {
    if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID ||
        iid == outlook_app::_Application::kIID)
      return com::ReturnInterface<outlook_app::_Application>(this, out);
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::HRESULT GetTypeInfoCount(std::uint32_t* n) override { return inner_->GetTypeInfoCount(n); }
  com::HRESULT GetTypeInfo(std::uint32_t i, com::LCID l, com::ITypeInfo** t) override {
    return inner_->GetTypeInfo(i, l, t);
  }
  com::HRESULT GetIDsOfNames(const com::GUID& iid, const char16_t* const* names, std::uint32_t n,
                             com::LCID l, com::DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, n, l, ids);
  }
  com::HRESULT Invoke(com::DISPID id, const com::GUID& iid, com::LCID l, std::uint16_t f,
                      com::DISPPARAMS* p, com::VARIANT* r, com::EXCEPINFO* e,
                      std::uint32_t* a) override {
    return inner_->Invoke(id, iid, l, f, p, r, e, a);
  }
  // Fixed text, whatever the inner application reports: major 9 gives code 3, so the component
  // does try to hook up events. The string is newly allocated because the caller frees it.
  com::HRESULT get_Version(com::BSTR* value) override {
    *value = com::SysAllocString(u"9.0.0.2711");
    return com::S_OK;
  }
  com::HRESULT get_Name(com::BSTR* value) override { return inner_->get_Name(value); }
  com::HRESULT GetNamespace(com::BSTR type, outlook_app::_NameSpace** result) override {
    return inner_->GetNamespace(type, result);
  }

 private:
  com::ComPtr<outlook_app::_Application> inner_;
};

TEST_F(OxTest, FailedEventHookUpFailsTheConnect) {
  RegisterOutlook();
  com::ComPtr<outlook_app::_Application> inner;
  ASSERT_EQ(com::CoCreateInstance(outlook_app::kApplicationClass, nullptr, 5,
                                  outlook_app::_Application::kIID, inner.PutVoid()),
            com::S_OK);
  // Held here so that its reference count can be read after the failed connect.
  com::ComPtr<NoEventsApplication> fake(new NoEventsApplication(inner.Get()));
  TOxOutlook outlook(nullptr);
  outlook.OnGetInstance = [&](rtl::TComponent*, com::ComPtr<com::IDispatch>& instance,
                              const com::GUID&, const com::GUID&) {
    instance = com::ComPtr<com::IDispatch>(fake.Get());
  };
  try {
    outlook.SetConnected(true);
    FAIL() << "connected";
  } catch (const EEventSinkException& e) {
    EXPECT_EQ(e.Message(), "Cannot Register Events");
  }
  EXPECT_FALSE(outlook.Connected());
  EXPECT_EQ(outlook.OfficeVersion(), 0);
  // ConnectEvents had already stored the adapter when AddSink raised, so this shows that
  // ReleaseServer freed it.
  EXPECT_EQ(outlook.EventAdapter(), nullptr);
  EXPECT_EQ(fake->RefCount(), 1u);  // everything the component took was released
}

TEST_F(OxTest, LayerStartUpInstallsTheLateBoundHandler) {
  EXPECT_NE(com::DispCallByIDHook(), nullptr);
  EXPECT_GE(com::OleInitCount(), 1);
  EXPECT_EQ(OxCreateInstanceEx(), nullptr);  // no remote activation by default
  RestartLayer(true);
  EXPECT_NE(OxCreateInstanceEx(), nullptr);
  // Shutting the layer down removes the hook. It is started again at the end, so that the test
  // leaves the layer running as it found it.
  OxSharedFinalize();
  EXPECT_EQ(com::DispCallByIDHook(), nullptr);
  OxSharedInitialize();
}

}  // namespace
}  // namespace ox
