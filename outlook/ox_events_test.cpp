// Events from the server to the component, and the sink and adapter beneath.
#include <gtest/gtest.h>

#include <vector>

#include "outlook/ox_errors.h"
#include "outlook/ox_event_sink.h"
#include "outlook/ox_outlook.h"
#include "outlook/ox_test_support.h"
#include "platform/com/connection_point.h"
#include "platform/outlook/stand_in_application.h"

namespace ox {
namespace {

using outlook_app::StandInApplication;
using testing::OxTest;

// The two identifiers differ only in their first field, so a lookup that skipped that field would
// take one interface for the other.
constexpr com::GUID kEvents = com::MakeGuid(0xABCDEF01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
constexpr com::GUID kOtherEvents = com::MakeGuid(0xABCDEF02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// A server with connection points for kEvents and kOtherEvents (or none).
class Server final : public com::ComObject<com::IConnectionPointContainer> {
 public:
  // Both points are made even when with_points is false; the flag only decides whether
  // QueryInterface answers for the container interface.
  explicit Server(bool with_points) : with_points_(with_points) {
    points_[0] = com::ComPtr<com::ConnectionPoint>(new com::ConnectionPoint(this, kEvents));
    points_[1] = com::ComPtr<com::ConnectionPoint>(new com::ConnectionPoint(this, kOtherEvents));
  }
  // With with_points_ false the container interface is refused with E_NOINTERFACE, which is how a
  // server without events looks to a sink. A refusal also clears *out, so the caller is not left
  // with a stale pointer.
  com::HRESULT QueryInterface(const com::GUID& iid, void** out) override {
    if (iid == com::IUnknown::kIID || (with_points_ && iid == com::IConnectionPointContainer::kIID))
      return com::ReturnInterface<com::IConnectionPointContainer>(this, out);
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::HRESULT FindConnectionPoint(const com::GUID& iid, com::IConnectionPoint** point) override {
    // Asks each point which interface it serves and hands out the first match. An identifier that
    // neither point serves ends below with a null point and CONNECT_E_NOCONNECTION.
    for (auto& p : points_) {
      com::GUID its;
      p->GetConnectionInterface(&its);
      if (its == iid) return com::ReturnInterface<com::IConnectionPoint>(p.Get(), reinterpret_cast<void**>(point));
    }
    *point = nullptr;
    return com::CONNECT_E_NOCONNECTION;
  }
  // Public, so that the tests can fire events through a point and count its sinks directly.
  com::ComPtr<com::ConnectionPoint> points_[2];
  bool with_points_;
};

// One event as the handler received it, kept so that a test can check it after Fire has returned.
struct Call {
  rtl::TComponent* component;
  com::GUID iid;
  com::DISPID id;
  std::vector<com::VARIANT> args;
};

class Sinks : public ::testing::Test {
 protected:
  // The handler captures the fixture by pointer, so it must not be called after the test object is
  // gone. It copies the span into a vector because a span only refers to the sender's arguments.
  // The copy is shallow, which is enough for the integers fired through it here.
  TOxEventHandler Recorder() {
    return [this](rtl::TComponent* c, const com::GUID& iid, com::DISPID id,
                  std::span<com::VARIANT> args) {
      calls.push_back({c, iid, id, std::vector<com::VARIANT>(args.begin(), args.end())});
    };
  }
  std::vector<Call> calls;
  rtl::TComponent component{nullptr};
};

TEST_F(Sinks, ServerWithoutConnectionPointsRefusesTheSink) {
  com::ComPtr<Server> server(new Server(false));
  TOxEventAdapter adapter(server.Get(), Recorder(), &component);
  try {
    adapter.AddSink(kEvents);
    FAIL();
  } catch (const EEventSinkException& e) {
    EXPECT_EQ(e.Message(), "Cannot Register Events");
  }
  // The failed AddSink leaves no entry behind: the count stays 0 and the lookup gives -1, its
  // value for an interface that was not found.
  EXPECT_EQ(adapter.SinkCount(), 0);
  EXPECT_EQ(adapter.IndexOfSink(kEvents), -1);
  // A container without the wanted interface refuses too.
  com::ComPtr<Server> other(new Server(true));
  // This server does answer as a container, but its points serve only kEvents and kOtherEvents.
  // The search for the IDispatch identifier therefore finds nothing, and the sink's constructor
  // raises.
  EXPECT_THROW(TOxEventSink(other.Get(), com::IDispatch::kIID, Recorder(), &component),
               EEventSinkException);
}

TEST_F(Sinks, OneSinkPerInterfaceAndUnadviseOnFree) {
  // Declared outside the inner block so that the server outlives the adapter and its points can
  // still be counted afterwards.
  com::ComPtr<Server> server(new Server(true));
  {
    TOxEventAdapter adapter(server.Get(), Recorder(), &component);
    adapter.AddSink(kEvents);
    // Adding the same interface again is ignored. The three calls leave two sinks, kEvents at
    // index 0 and kOtherEvents at 1, and each point of the server holds just one.
    adapter.AddSink(kEvents);
    adapter.AddSink(kOtherEvents);
    EXPECT_EQ(adapter.SinkCount(), 2);
    EXPECT_EQ(adapter.IndexOfSink(kEvents), 0);
    EXPECT_EQ(adapter.IndexOfSink(kOtherEvents), 1);
    EXPECT_EQ(adapter.IndexOfSink(com::IDispatch::kIID), -1);
    EXPECT_EQ(server->points_[0]->SinkCount(), 1u);
    EXPECT_EQ(server->points_[1]->SinkCount(), 1u);
    // The server may count references as it likes; the sink stays.
    TOxEventSink* sink = adapter.Sink(0);
    // Release reports 1 however often it is called and does not destroy the sink, because its life
    // belongs to the adapter and not to a reference count.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->AddRef(), 1u);
    com::ComPtr<com::IDispatch> as_events;
    // A sink answers for the event interface it was made for, through an IDispatch pointer. The
    // sink for kEvents refuses kOtherEvents, although the same adapter has a sink for that one
    // too.
    EXPECT_EQ(sink->QueryInterface(kEvents, as_events.PutVoid()), com::S_OK);
    com::ComPtr<com::IDispatch> wrong;
    EXPECT_EQ(sink->QueryInterface(kOtherEvents, wrong.PutVoid()), com::E_NOINTERFACE);
    // Starts at 7 so that the zero expected below shows that the call wrote the count even though
    // it reports E_NOTIMPL.
    std::uint32_t n = 7;
    EXPECT_EQ(sink->GetTypeInfoCount(&n), com::E_NOTIMPL);
    EXPECT_EQ(n, 0u);
    const char16_t* names[] = {u"X"};
    com::DISPID id;
    EXPECT_EQ(sink->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::E_NOTIMPL);
  }
  // Leaving the block destroyed the adapter, which withdrew both sinks from their points.
  EXPECT_EQ(server->points_[0]->SinkCount(), 0u);
  EXPECT_EQ(server->points_[1]->SinkCount(), 0u);
}

TEST_F(Sinks, ArgumentsArriveInDeclaredOrder) {
  com::ComPtr<Server> server(new Server(true));
  TOxEventAdapter adapter(server.Get(), Recorder(), &component);
  adapter.AddSink(kEvents);
  // Three positional arguments (1, 2, 3), passed last first.
  com::OleVariant rg[] = {com::OleVariant::Int(3), com::OleVariant::Int(2), com::OleVariant::Int(1)};
  // Plain copies of the variants; rg stays their owner. DISPPARAMS then takes the array, no named
  // DISPIDs, three arguments and a named count of 0.
  std::vector<com::VARIANT> raw = {*rg[0].Ptr(), *rg[1].Ptr(), *rg[2].Ptr()};
  com::DISPPARAMS params{raw.data(), nullptr, 3, 0};
  server->points_[0]->Fire(77, &params);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].component, &component);
  EXPECT_EQ(calls[0].iid, kEvents);
  EXPECT_EQ(calls[0].id, 77);
  ASSERT_EQ(calls[0].args.size(), 3u);
  // The sink turned the passed order 3, 2, 1 around, so args[0] holds 1 and args[2] holds 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[0].args[i].lVal, i + 1);
}

TEST_F(Sinks, NamedArgumentsTable) {
  com::ComPtr<Server> server(new Server(true));
  TOxEventAdapter adapter(server.Get(), Recorder(), &component);
  adapter.AddSink(kEvents);
  // Named arguments come first in rgvarg, each paired with the DISPID at the same index, which is
  // its slot; the positional ones follow, last first. For {30, 20, 10} with {2, 1}, 30 goes to
  // slot 2, 20 to slot 1, and the positional 10 to slot 0.
  struct Case {
    std::vector<std::int32_t> rgvarg;  // values as COM passes them
    std::vector<com::DISPID> named;    // DISPIDs of the first rgvarg entries
    std::vector<std::int32_t> slots;   // what the handler sees; -1 = missing
  } cases[] = {
      {{20, 10}, {}, {10, 20}},
      {{99, 10}, {1}, {10, 99}},         // second argument by name
      {{30, 20, 10}, {2, 1}, {10, 20, 30}},
      {{20, 10}, {1, 0}, {10, 20}},      // both named, in any order
      {{10, 20}, {0, 1}, {10, 20}},
      {{55, 10}, {7}, {10, -1}},         // a DISPID outside the list is left out
  };
  for (const auto& c : cases) {
    calls.clear();
    std::vector<com::VARIANT> raw;
    // The temporary OleVariant is gone after this statement. The copied variant stays usable only
    // because an integer owns no memory; a string would need an owner that lives on.
    for (auto v : c.rgvarg) raw.push_back(*com::OleVariant::Int(v).Ptr());
    // A copy, because c is const and DISPPARAMS takes a pointer to DISPIDs that may be changed.
    std::vector<com::DISPID> named = c.named;
    com::DISPPARAMS params{raw.data(), named.empty() ? nullptr : named.data(),
                           static_cast<std::uint32_t>(raw.size()),
                           static_cast<std::uint32_t>(named.size())};
    server->points_[0]->Fire(1, &params);
    // An assertion that ends the test, since the checks below index calls[0].
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), c.slots.size());
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      if (c.slots[i] < 0) {
        // A slot that no argument filled carries the usual COM mark for an omitted argument. With
        // {55, 10} and DISPID 7, only slots 0 and 1 exist, so 55 is dropped and slot 1 keeps this
        // mark.
        EXPECT_EQ(calls[0].args[i].vt, com::VT_ERROR);
        EXPECT_EQ(calls[0].args[i].scode, com::DISP_E_PARAMNOTFOUND);
      } else {
        EXPECT_EQ(calls[0].args[i].vt, com::VT_I4);
        EXPECT_EQ(calls[0].args[i].lVal, c.slots[i]);
      }
    }
  }
}

TEST_F(Sinks, AHandlerThatRaisesDoesNotUnwindIntoTheServer) {
  com::ComPtr<Server> server(new Server(true));
  // Made directly, without an adapter, so that Invoke can be called and its result seen. C++
  // exceptions must not cross a COM call, so the sink has to report the failure by HRESULT and
  // EXCEPINFO.
  TOxEventSink sink(server.Get(), kEvents,
                    [](rtl::TComponent*, const com::GUID&, com::DISPID, std::span<com::VARIANT>) {
                      throw rtl::Exception("handler failed");
                    },
                    &component);
  com::DISPPARAMS none;
  com::EXCEPINFO excep;
  EXPECT_EQ(sink.Invoke(1, com::GUID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr, &excep, nullptr),
            com::DISP_E_EXCEPTION);
  // The receiver of an EXCEPINFO must free its strings; Attach takes over this one without copying
  // it.
  com::Bstr description = com::Bstr::Attach(excep.bstrDescription);
  EXPECT_EQ(description.ToAnsi(), "handler failed");
}

// The component over the stand-in: each event reaches its handler.
TEST_F(OxTest, ApplicationEventsReachTheHandlers) {
  outlook_app::StandInOptions o;
  // Major number 9 gives version code 3, and only codes above 2 get the application events hooked
  // up.
  o.version = "9.0.0.2711";
  RegisterOutlook(o);
  TOxOutlook outlook(nullptr);
  std::vector<std::string> seen;
  com::IDispatch* sent_item = nullptr;
  outlook.OnItemSend = [&](rtl::TComponent* sender, com::IDispatch* it, com::VARIANT_BOOL& cancel) {
    EXPECT_EQ(sender, &outlook);
    seen.push_back("ItemSend");
    sent_item = it;
    cancel = com::VARIANT_TRUE;
  };
  outlook.OnNewMail = [&](rtl::TComponent*) { seen.push_back("NewMail"); };
  outlook.OnReminder = [&](rtl::TComponent*, com::IDispatch* it) {
    seen.push_back(it ? "Reminder+item" : "Reminder");
  };
  outlook.OnOptionsPagesAdd = [&](rtl::TComponent*, com::IDispatch* pages) {
    seen.push_back(pages ? "OptionsPagesAdd+pages" : "OptionsPagesAdd");
  };
  outlook.OnStartup = [&](rtl::TComponent*) { seen.push_back("Startup"); };
  outlook.OnQuit = [&](rtl::TComponent*) { seen.push_back("Quit"); };
  outlook.SetConnected(true);
  auto app = StandInApplication::Latest();
  ASSERT_TRUE(app);
  ASSERT_EQ(app->EventSinkCount(), 1u);

  // Any automation object will do as the item being sent.
  com::IDispatch* mail = outlook.NameSpace();
  EXPECT_TRUE(app->FireItemSend(mail));  // the handler's Cancel reaches the server
  EXPECT_EQ(sent_item, mail);
  app->FireNewMail();
  app->FireReminder(mail);
  app->FireOptionsPagesAdd(mail);
  app->FireStartup();
  app->FireQuit();
  EXPECT_EQ(seen, (std::vector<std::string>{"ItemSend", "NewMail", "Reminder+item",
                                            "OptionsPagesAdd+pages", "Startup", "Quit"}));
  // Unknown DISPIDs and other interfaces are ignored.
  app->FireEvent(0xF0FF, {});
  // 0xF003 is the DISPID of NewMail, but DispatchEvent compares the interface first and returns,
  // so no second "NewMail" is recorded.
  outlook.DispatchEvent(kEvents, 0xF003, {});
  EXPECT_EQ(seen.size(), 6u);

  outlook.SetConnected(false);
  EXPECT_EQ(app->EventSinkCount(), 0u);  // disconnect unadvised
  // With no sink left, no handler sets Cancel and the result is false.
  EXPECT_FALSE(app->FireItemSend(nullptr));
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(OxTest, CancelThatIsNotByReferenceStaysLocal) {
  RegisterOutlook();
  // Stays disconnected throughout: DispatchEvent needs only its arguments and the handlers, not a
  // server.
  TOxOutlook outlook(nullptr);
  com::VARIANT_BOOL seen_cancel = 0;
  int calls = 0;
  outlook.OnItemSend = [&](rtl::TComponent*, com::IDispatch* item, com::VARIANT_BOOL& cancel) {
    ++calls;
    EXPECT_EQ(item, nullptr);
    seen_cancel = cancel;
    cancel = com::VARIANT_TRUE;
  };
  const com::GUID& events = outlook_app::kApplicationEventsIID;
  com::OleVariant text = com::OleVariant::Ansi("not an item");
  com::OleVariant flag = com::OleVariant::Bool(false);
  // The text stands where the item should be, so the handler gets a null item. The flag is a plain
  // VT_BOOL, whose value is copied into a local that the handler may change.
  std::vector<com::VARIANT> by_value = {*text.Ptr(), *flag.Ptr()};
  outlook.DispatchEvent(events, outlook_app::kEventItemSend, by_value);
  EXPECT_EQ(seen_cancel, com::VARIANT_FALSE);
  EXPECT_EQ(by_value[1].boolVal, com::VARIANT_FALSE);  // the handler's change stayed local
  outlook.DispatchEvent(events, outlook_app::kEventItemSend, {});  // arguments missing
  EXPECT_EQ(seen_cancel, com::VARIANT_FALSE);
  // seen_cancel also started out as 0, so this count is what shows that the handler ran with its
  // arguments missing too.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ox
