// The stand-in application through the class registry, as a client sees it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "platform/com/class_registry.h"
#include "platform/com/late_bound.h"
#include "platform/com/ole_error.h"
#include "platform/com/ole_init.h"
#include "platform/outlook/stand_in_application.h"
#include "platform/outlook/contact_file_error.h"
#include "platform/outlook/contact_source.h"
#include "platform/outlook/stand_in_registration.h"
#include "platform/outlook/testdata/expected_contacts.h"

namespace outlook_app::stand_in_test {
namespace {

using com::ComPtr;

// Without the environment variable the path is relative, so the tests must then run from the
// folder that contains platform.
std::string Fixture(const char* name) {
  const char* dir = std::getenv("FERROVANE_TEST_DATA");
  return std::string(dir ? dir : "platform/outlook/testdata") + "/" + name;
}

// Gives each test an initialised OLE library and removes both classes afterwards, so one test's
// registration cannot reach the next.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override { com::OleInitialize(); }
  // gtest also runs this after a failed ASSERT, which is why the tests do not unregister for
  // themselves. The classes go first, while OLE is still initialised.
  void TearDown() override {
    UnregisterStandIn();
    com::OleUninitialize();
  }
  ComPtr<_Application> Create(const com::GUID& clsid = kApplicationClass) {
    ComPtr<_Application> app;
    EXPECT_EQ(com::CoCreateInstance(clsid, nullptr, 5, _Application::kIID, app.PutVoid()), com::S_OK);
    return app;
  }
  // Walks from the application to the contacts collection. The namespace and folder pointers are
  // released on return; the collection does not need them, as it holds the shared state itself.
  ComPtr<_Items> ItemsOf(_Application* app) {
    ComPtr<_NameSpace> ns;
    com::Bstr mapi(u"MAPI");
    EXPECT_EQ(app->GetNamespace(mapi.Get(), ns.Put()), com::S_OK);
    ComPtr<MAPIFolder> folder;
    EXPECT_EQ(ns->GetDefaultFolder(olFolderContacts, folder.Put()), com::S_OK);
    ComPtr<_Items> items;
    EXPECT_EQ(folder->get_Items(items.Put()), com::S_OK);
    return items;
  }
  // Drops the result code, so a caller learns of a failure from the null pointer. The index counts
  // from 1.
  static ComPtr<com::IDispatch> Item(_Items* items, int index) {
    ComPtr<com::IDispatch> item;
    com::OleVariant v = com::OleVariant::Int(index);
    items->Item(v.Ref(), item.Put());
    return item;
  }
  StandInOptions WithFixture(const char* name = "contacts.vcf") {
    StandInOptions o;
    o.contacts_path = Fixture(name);
    return o;
  }
};

TEST_F(StandIn, WithoutASourceNothingIsRegistered) {
  StandInOptions o;
  o.contacts_path = Fixture("missing.vcf");
  EXPECT_FALSE(RegisterStandIn(o));
  EXPECT_FALSE(com::IsClassRegistered(kApplicationClass));
  EXPECT_FALSE(com::IsClassRegistered(kApplicationClassOlder));
  // A working registration is made here so that the next, failing one has something to remove.
  ASSERT_TRUE(RegisterStandIn(WithFixture()));
  EXPECT_FALSE(RegisterStandIn(o));  // a failed registration removes the earlier one
  EXPECT_FALSE(com::IsClassRegistered(kApplicationClass));
}

TEST_F(StandIn, AFailedRegistrationSaysWhy) {
  // The first two cases find no file, so the message lists the names looked for. In the other
  // three a file is found but refused, and the message is its path followed by the reason.
  struct Case {
    const char* file;
    std::string problem;
  } cases[] = {
      {"", NoContactSource({ProgramFolder() + "OutlookContacts.vcf", ProgramFolder() + "OutlookContacts.csv"})},
      {"missing.vcf", NoContactSource({Fixture("missing.vcf")})},
      {"exports/bank_statement.csv", Fixture("exports/bank_statement.csv") + ": " + kNotAnOutlookExport},
      {"exports/empty.csv", Fixture("exports/empty.csv") + ": " + kNoReadableContact},
      {"exports/noise.vcf", Fixture("exports/noise.vcf") + ": " + kNoReadableContact},
  };
  for (const Case& c : cases) {
    StandInOptions o;
    // The case with no file name keeps the default path and so takes the usual search. It expects
    // that neither of the two default files lies beside the test program.
    if (c.file[0] != '\0') o.contacts_path = Fixture(c.file);
    // A value left in the environment would be taken as the source by the usual search and spoil
    // the first case.
    unsetenv("FERROVANE_CONTACTS");
    std::string problem;
    EXPECT_FALSE(RegisterStandIn(o, &problem)) << c.file;
    EXPECT_EQ(problem, c.problem);
    EXPECT_FALSE(com::IsClassRegistered(kApplicationClass));
  }
}

TEST_F(StandIn, TheEnvironmentNamesTheSource) {
  setenv("FERROVANE_CONTACTS", Fixture("contacts.csv").c_str(), 1);
  // The result is kept and the variable removed before the ASSERT, which could otherwise leave the
  // test with the variable still set.
  bool registered = RegisterStandIn();
  unsetenv("FERROVANE_CONTACTS");
  ASSERT_TRUE(registered);
  std::int32_t count = 0;
  ItemsOf(Create().Get())->get_Count(&count);
  // The CSV file has the three contacts only; the vCard file gives 4 because it also has a
  // distribution list.
  EXPECT_EQ(count, 3);

  // A relative name that names nothing is reported whole.
  setenv("FERROVANE_CONTACTS", "nowhere/contacts.vcf", 1);
  std::string problem;
  registered = RegisterStandIn({}, &problem);
  unsetenv("FERROVANE_CONTACTS");
  EXPECT_FALSE(registered);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(problem, std::string("no contact export found (looked for ") + cwd + "/nowhere/contacts.vcf): " +
                         kNoContactSource);
}

TEST_F(StandIn, ClassesFollowTheOptions) {
  StandInOptions o = WithFixture();
  // With one class off and the other on, the test shows that the two switches work separately and
  // that the older class alone is enough to create the application.
  o.register_newer_class = false;
  ASSERT_TRUE(RegisterStandIn(o));
  EXPECT_FALSE(com::IsClassRegistered(kApplicationClass));
  EXPECT_TRUE(com::IsClassRegistered(kApplicationClassOlder));
  EXPECT_TRUE(Create(kApplicationClassOlder));
}

TEST_F(StandIn, ApplicationAnswersVersionNameAndNamespace) {
  StandInOptions o = WithFixture();
  o.version = "10.0.2627";
  ASSERT_TRUE(RegisterStandIn(o));
  auto app = Create();
  com::Bstr version, name;
  ASSERT_EQ(app->get_Version(version.Put()), com::S_OK);
  EXPECT_EQ(version.ToAnsi(), "10.0.2627");
  app->get_Name(name.Put());
  EXPECT_EQ(name.ToAnsi(), "Outlook");
  // Late bound, as a client without the type library would call it.
  EXPECT_EQ(com::Bstr(com::GetDispatchProperty(app.Get(), "version").Ref().bstrVal).ToAnsi(),
            "10.0.2627");
  com::OleVariant mapi[] = {com::OleVariant::Ansi("MAPI")};
  // The late-bound call hands the namespace back as a plain IDispatch in a VARIANT, so it has to
  // be queried for _NameSpace before the typed calls below.
  com::OleVariant ns = com::CallDispatchMethod(app.Get(), "GetNamespace", mapi);
  EXPECT_EQ(ns.Type(), com::VT_DISPATCH);
  ComPtr<_NameSpace> typed = ComPtr<com::IDispatch>(ns.Ref().pdispVal).Query<_NameSpace>();
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Logoff(), com::S_OK);

  ComPtr<_NameSpace> other;
  // A namespace name other than MAPI is refused. NamespaceSwitches passes it in lower case and
  // succeeds, so case does not matter.
  com::Bstr wrong(u"OTHER");
  EXPECT_EQ(app->GetNamespace(wrong.Get(), other.Put()), com::E_INVALIDARG);
  ComPtr<MAPIFolder> inbox;
  // A folder kind other than contacts is refused as an invalid argument.
  EXPECT_EQ(typed->GetDefaultFolder(6, inbox.Put()), com::E_INVALIDARG);
}

TEST_F(StandIn, NamespaceSwitches) {
  // In the second case the call succeeds but gives no object, so a client has to test the pointer
  // as well as the result code.
  struct Case {
    bool missing;
    com::HRESULT result;
    com::HRESULT expect;
    bool object;
  } cases[] = {
      {false, com::S_OK, com::S_OK, true},
      {true, com::S_OK, com::S_OK, false},
      {false, com::E_FAIL, com::E_FAIL, false},
  };
  for (const auto& c : cases) {
    StandInOptions o = WithFixture();
    o.namespace_missing = c.missing;
    o.namespace_result = c.result;
    // Registering again replaces the registration of the previous case, so Create sees the current
    // options.
    ASSERT_TRUE(RegisterStandIn(o));
    ComPtr<_NameSpace> ns;
    com::Bstr mapi(u"mapi");
    EXPECT_EQ(Create()->GetNamespace(mapi.Get(), ns.Put()), c.expect);
    EXPECT_EQ(static_cast<bool>(ns), c.object);
  }
}

TEST_F(StandIn, VersionNameCanBeWithheld) {
  StandInOptions o = WithFixture();
  o.answers_version_name = false;
  ASSERT_TRUE(RegisterStandIn(o));
  auto app = Create();
  const char16_t* names[] = {u"Version"};
  // Starts at 0 so that the last check proves the call wrote DISPID_UNKNOWN, which is -1.
  com::DISPID id = 0;
  EXPECT_EQ(app->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, com::DISPID_UNKNOWN);
}

TEST_F(StandIn, ItemsAreContactsOrLists) {
  ASSERT_TRUE(RegisterStandIn(WithFixture()));
  auto items = ItemsOf(Create().Get());
  std::int32_t count = 0;
  ASSERT_EQ(items->get_Count(&count), com::S_OK);
  EXPECT_EQ(count, 4);
  auto expected = testing::FixtureContacts();
  // Folder positions of the contacts. Position 2 is the distribution list, which the expected
  // values leave out, so expected[1] belongs to position 3 and expected[2] to position 4.
  const int contact_at[] = {1, 3, 4};
  for (int i = 0; i < 3; ++i) {
    auto contact = Item(items.Get(), contact_at[i]).Query<_ContactItem>();
    ASSERT_TRUE(contact);
    com::Bstr full, middle;
    contact->get_FullName(full.Put());
    contact->get_MiddleName(middle.Put());
    EXPECT_EQ(full.ToAnsi(), expected[i][kFullName]);
    EXPECT_EQ(middle.ToAnsi(), expected[i][kMiddleName]);
  }
  // The job title, beside the 49, by its own getter and by name.
  auto jose = Item(items.Get(), 1).Query<_ContactItem>();
  com::Bstr job;
  ASSERT_EQ(jose->get_JobTitle(job.Put()), com::S_OK);
  EXPECT_EQ(job.ToAnsi(), "Director");
  EXPECT_EQ(com::Bstr(com::GetDispatchProperty(jose.Get(), "JobTitle").Ref().bstrVal).ToAnsi(), "Director");
  auto list = Item(items.Get(), 2);
  ASSERT_TRUE(list);
  ComPtr<_ContactItem> refused;
  // PutVoid hands over the pointer's address and QueryInterface sets it to null before refusing,
  // so refused must be empty afterwards.
  EXPECT_EQ(list->QueryInterface(_ContactItem::kIID, refused.PutVoid()), com::E_NOINTERFACE);
  EXPECT_FALSE(refused);
}

TEST_F(StandIn, ItemIndexChecks) {
  ASSERT_TRUE(RegisterStandIn(WithFixture()));
  auto items = ItemsOf(Create().Get());
  // The folder has four entries, so 0 and 5 lie just outside and 4 is the last valid index. The
  // text "1" is refused for its type although it reads as a valid number.
  struct Case {
    com::OleVariant index;
    com::HRESULT hr;
  } cases[] = {
      {com::OleVariant::Int(0), com::DISP_E_BADINDEX},
      {com::OleVariant::Int(5), com::DISP_E_BADINDEX},
      {com::OleVariant::Int(-1), com::DISP_E_BADINDEX},
      {com::OleVariant::Ansi("1"), com::DISP_E_TYPEMISMATCH},
      {com::OleVariant::Int(4), com::S_OK},
  };
  for (auto& c : cases) {
    ComPtr<com::IDispatch> item;
    EXPECT_EQ(items->Item(c.index.Ref(), item.Put()), c.hr);
    EXPECT_EQ(static_cast<bool>(item), c.hr == com::S_OK);
  }
}

TEST_F(StandIn, OneGetterCanFail) {
  StandInOptions o = WithFixture();
  // Written in lower case on purpose of the match: the option finds CompanyName whatever the case.
  o.failing_property = "companyname";
  o.failing_item = 3;
  o.failing_result = com::DISP_E_EXCEPTION;
  ASSERT_TRUE(RegisterStandIn(o));
  auto items = ItemsOf(Create().Get());
  auto first = Item(items.Get(), 1).Query<_ContactItem>();
  auto third = Item(items.Get(), 3).Query<_ContactItem>();
  com::Bstr text;
  // The failure is tied to item 3, so the same getter on item 1 must still succeed.
  EXPECT_EQ(first->get_CompanyName(text.Put()), com::S_OK);
  EXPECT_EQ(third->get_CompanyName(text.Put()), com::DISP_E_EXCEPTION);
  // Get clears the output before it tests for the failure, so no text from the previous call is
  // left.
  EXPECT_EQ(text.Get(), nullptr);
  // Only the named property fails; another getter of the same item still answers.
  EXPECT_EQ(third->get_FullName(text.Put()), com::S_OK);
  // The same failure through late binding.
  EXPECT_THROW(com::GetDispatchProperty(third.Get(), "CompanyName"), com::EOleSysError);
  EXPECT_EQ(com::Bstr(com::GetDispatchProperty(first.Get(), "CompanyName").Ref().bstrVal).ToAnsi(),
            testing::FixtureContacts()[0][kCompanyName]);
}

// A sink that keeps the DISPIDs it sees and sets Cancel.
class Sink final : public com::ComObject<com::IDispatch> {
 public:
  com::HRESULT QueryInterface(const com::GUID& iid, void** out) override {
    // The event interface is answered with the plain IDispatch pointer, because the events arrive
    // through Invoke.
    if (iid == com::IUnknown::kIID || iid == com::IDispatch::kIID || iid == kApplicationEventsIID)
      return com::ReturnInterface<com::IDispatch>(this, out);
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::HRESULT GetTypeInfoCount(std::uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::ITypeInfo**) override {
    return com::E_NOTIMPL;
  }
  // Events are sent by DISPID, so the sink needs no name lookup.
  com::HRESULT GetIDsOfNames(const com::GUID&, const char16_t* const*, std::uint32_t, com::LCID,
                             com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID id, const com::GUID&, com::LCID, std::uint16_t,
                      com::DISPPARAMS* p, com::VARIANT*, com::EXCEPINFO*, std::uint32_t*) override {
    ids.push_back(id);
    args.push_back(p->cArgs);
    // DISPPARAMS holds arguments last to first, so rgvarg[0] is the event's last parameter,
    // Cancel, passed by reference. Writing through it is how the sink answers the sender.
    if (id == kEventItemSend) *p->rgvarg[0].pboolVal = com::VARIANT_TRUE;
    return com::S_OK;
  }
  std::vector<com::DISPID> ids;
  std::vector<std::uint32_t> args;
};

TEST_F(StandIn, EventsReachAdvisedSinks) {
  ASSERT_TRUE(RegisterStandIn(WithFixture()));
  // The count is static and other tests create applications too, so only the difference from this
  // value is checked.
  int before = StandInApplication::CreatedCount();
  auto app = Create();
  EXPECT_EQ(StandInApplication::CreatedCount(), before + 1);
  // Reaches the object behind the client's pointer, since the Fire methods are called on the class
  // itself and not through _Application.
  auto stand_in = StandInApplication::Latest();
  ASSERT_TRUE(stand_in);
  auto container = app.Query<com::IConnectionPointContainer>();
  ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(kApplicationEventsIID, point.Put()), com::S_OK);
  ComPtr<Sink> sink(new Sink);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink.Get(), &cookie), com::S_OK);
  // True because the sink sets Cancel. After Unadvise nobody sets it, and the same call below
  // answers false.
  EXPECT_TRUE(stand_in->FireItemSend(nullptr));
  stand_in->FireNewMail();
  stand_in->FireReminder(nullptr);
  stand_in->FireOptionsPagesAdd(nullptr);
  stand_in->FireStartup();
  stand_in->FireQuit();
  // The ids appear in the order of the Fire calls above, so this checks both that each event
  // arrives once and that it carries its own id.
  EXPECT_EQ(sink->ids, (std::vector<com::DISPID>{0xF002, 0xF003, 0xF004, 0xF005, 0xF006, 0xF007}));
  // ItemSend passes two arguments, the item and Cancel; Reminder and OptionsPagesAdd pass one;
  // NewMail, Startup and Quit pass none.
  EXPECT_EQ(sink->args, (std::vector<std::uint32_t>{2, 0, 1, 1, 0, 0}));
  EXPECT_EQ(point->Unadvise(cookie), com::S_OK);
  EXPECT_FALSE(stand_in->FireItemSend(nullptr));
  EXPECT_EQ(stand_in->EventSinkCount(), 0u);
}

}  // namespace
}  // namespace outlook_app::stand_in_test
