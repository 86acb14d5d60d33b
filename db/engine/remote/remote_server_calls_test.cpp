/*
 * Checks the server-wide calls on the wire: the code and values each one sends, and the result it
 * makes of the reply. Exchange supplies the connection, login and logout around a single call, so
 * each test states only the part between them. A table of cases covers the simple calls, a second
 * test follows a procedure call through parameters, BLOB data and progress, and a third feeds
 * broken parameter lists straight to the reader without a connection.
 */
#include "db/engine/remote/remote_server_calls.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/remote_param_list.h"
#include "db/engine/remote/remote_test_peer.h"
#include "db/engine/protocol/request_codes.h"

namespace tarn {
namespace {

using test::TPeerSide;
using test::TScriptedPeer;

// Runs one exchange against a peer that checks the request and plays a reply.
void Exchange(const std::function<void(TPeerSide&)>& serve,
              const std::function<void(TRemoteClient&)>& call) {
  // The script captures by reference, which holds because the peer is joined before Exchange
  // returns.
  TScriptedPeer peer([&](TPeerSide& p) {
    p.Handshake();
    p.AcceptLogin();
    serve(p);
    p.Expect(REQUEST_LOGOUT);
  });
  test::TTestRemote remote(peer.Port());
  remote.ConnectAndLogin();
  call(remote.Client);
  // The script ends by waiting for this logout; without it the peer's thread would wait until its
  // time limit and fail.
  remote.Client.Logout();
}

TEST(RemoteServerCalls, EachCallSendsItsCodeAndValuesAndReadsItsReply) {
  // The calls store their results in these variables and the checks read them afterwards, so a
  // case's check must run before the next case overwrites them.
  std::vector<std::string> names;
  // The rights case replies 0x7ff, which has bits 0 to 10 all set, so a reader that dropped one of
  // them would fail.
  uint32_t rights = 0;
  std::string text;
  double when = 0;
  struct Case {
    const char* name;
    uint16_t code;
    std::vector<std::string> request_texts;
    std::function<void(TRemoteMessage&)> reply;
    std::function<void(TRemoteClient&)> call;
    std::function<void()> check;
  } cases[] = {
      {"in-memory tables", REQUEST_DELALLMEMTABLES, {"client-7"}, {},
       [](TRemoteClient& c) { RemoteDeleteAllMemoryTables(c, "client-7"); }, [] {}},
      {"own password", 840, {"Admin", "Quartz"}, {},
       [](TRemoteClient& c) { RemoteChangeUserPassword(c, "Admin", "Quartz"); }, [] {}},
      {"database names", REQUEST_GETDBNAMES, {},
       [](TRemoteMessage& m) {
         // The count goes first: 2 announces the two names that follow.
         m.WriteU32(2);
         m.WriteText("Sales");
         m.WriteText("Stock");
       },
       [&](TRemoteClient& c) { names = RemoteGetDatabaseNames(c); },
       [&] { EXPECT_EQ(names, (std::vector<std::string>{"Sales", "Stock"})); }},
      {"procedure names", REQUEST_GETPROCNAMES, {},
       [](TRemoteMessage& m) {
         m.WriteU32(1);
         m.WriteText("Nightly");
       },
       [&](TRemoteClient& c) { names = RemoteGetProcedureNames(c); },
       [&] { EXPECT_EQ(names, (std::vector<std::string>{"Nightly"})); }},
      {"rights", REQUEST_GETDBUSER, {"Sales", "Admin"}, [](TRemoteMessage& m) { m.WriteU32(0x7ff); },
       [&](TRemoteClient& c) { rights = RemoteGetDatabaseUserRights(c, "Sales", "Admin"); },
       [&] { EXPECT_EQ(rights, 0x7ffu); }},
      {"server name", REQUEST_GETSERVERNAME, {}, [](TRemoteMessage& m) { m.WriteText("Quarry"); },
       [&](TRemoteClient& c) { text = RemoteGetServerName(c); }, [&] { EXPECT_EQ(text, "Quarry"); }},
      {"server description", REQUEST_GETSERVERDESC, {},
       [](TRemoteMessage& m) { m.WriteText("Main office"); },
       [&](TRemoteClient& c) { text = RemoteGetServerDescription(c); },
       [&] { EXPECT_EQ(text, "Main office"); }},
      {"date and time", REQUEST_GETDATETIME, {},
       [](TRemoteMessage& m) { m.WriteU64(std::bit_cast<uint64_t>(46000.25)); },
       [&](TRemoteClient& c) { when = RemoteGetServerDateTime(c); },
       [&] { EXPECT_EQ(when, 46000.25); }},
      {"UTC date and time", REQUEST_GETUTCDATETIME, {},
       [](TRemoteMessage& m) { m.WriteU64(std::bit_cast<uint64_t>(46000.5)); },
       [&](TRemoteClient& c) { when = RemoteGetServerUtcDateTime(c); },
       [&] { EXPECT_EQ(when, 46000.5); }},
  };
  for (const Case& c : cases) {
    // A scoped trace belongs to the thread that sets it, so it labels failures raised here and not
    // those raised in the peer's script.
    SCOPED_TRACE(c.name);
    Exchange(
        [&](TPeerSide& p) {
          TRemoteMessage& m = p.Expect(c.code);
          for (const std::string& t : c.request_texts) EXPECT_EQ(m.ReadText(), t);
          // Nothing may follow the listed texts. For a case with no texts this proves that the
          // request was empty.
          EXPECT_TRUE(m.AtEnd());
          // An empty reply function is allowed: Reply tests it and then sends the code alone.
          p.Reply(0, c.reply);
        },
        c.call);
    c.check();
  }
}

// Builds one parameter definition. In the values buffer a parameter takes a leading byte at offset
// and then size bytes of data, so it fills size + 1 bytes.
TFieldDescriptor Param(const char* name, uint8_t type, uint16_t size, uint16_t offset) {
  TFieldDescriptor d;
  d.SetName(name);
  d.SetDataType(type);
  d.SetSize(size);
  d.SetOffset(offset);
  return d;
}

// An integer and a BLOB go out, the server reports progress (the client asks
// it to stop at 50 %) and sends a BLOB back; slots hold indexes, never
// addresses.
TEST(RemoteServerCalls, ProcedureCarriesParametersBlobsAndProgress) {
  TProcedureParams params;
  params.Descriptors = {Param("Count", TEngineDataType::Integer, 4, 0),
                        Param("Photo", TEngineDataType::Blob, 8, 5)};
  // Count takes 1 + 4 bytes at offset 0 and Photo 1 + 8 at offset 5, which makes 14.
  params.Values.assign(14, 0);
  params.Values[0] = 1;
  PutLE32(&params.Values[1], 1234);
  params.Values[5] = 1;
  // Photo's eight data bytes are a length at 6 and a slot at 10. The slot holds 0, the index of
  // its data in BlobCopies.
  PutLE32(&params.Values[6], 3);
  PutLE32(&params.Values[10], 0);
  // The copy holds four bytes while the length says 3, so the peer must receive only a, b and c.
  params.BlobCopies = {{'a', 'b', 'c', 'd'}};
  TProcedureParams results;
  std::vector<int> progress;
  Exchange(
      [&](TPeerSide& p) {
        TRemoteMessage& m = p.Expect(REQUEST_PROCEDURE);
        EXPECT_EQ(m.ReadText(), "Nightly");
        TProcedureParams got;
        ReadRemoteParams(m, got);
        // A failed ASSERT leaves only this lambda, which is enough to keep the indexing below from
        // running on a short list.
        ASSERT_EQ(got.Descriptors.size(), 2u);
        EXPECT_EQ(GetLE32(&got.Values[1]), 1234u);
        ASSERT_EQ(got.BlobCopies.size(), 1u);
        EXPECT_EQ(got.BlobCopies[0], (TEngineBuffer{'a', 'b', 'c'}));
        for (const int percent : {25, 50}) {
          p.Callback(7, [&](TRemoteMessage& c) {
            c.WriteText("Counting");
            c.WriteU16(static_cast<uint16_t>(percent));
            c.WriteBool(false);
          });
          // Each callback is answered before the next is sent. The answer carries the hook's abort
          // flag: false at 25, true at 50.
          EXPECT_EQ(p.Expect(REQUEST_CALLBACKRESPONSE).ReadBool(), percent >= 50);
        }
        // The peer still replies normally after the stop request, echoing the parameters it
        // decoded, so results shows a full round trip.
        p.Reply(0, [&](TRemoteMessage& r) { WriteRemoteParams(r, got); });
      },
      [&](TRemoteClient& c) {
        c.Hooks.OnProcedureProgress = [&](const std::string&, int percent, bool& abort) {
          progress.push_back(percent);
          // Abort is written on each call, so the answer never depends on the value it came in
          // with.
          abort = percent >= 50;
        };
        RemoteCallServerProcedure(c, "Nightly", params, results);
      });
  EXPECT_EQ(progress, (std::vector<int>{25, 50}));
  ASSERT_EQ(results.Descriptors.size(), 2u);
  EXPECT_EQ(results.Descriptors[1].Name(), "Photo");
  EXPECT_EQ(GetLE32(&results.Values[10]), 0u);  // index of its data
  ASSERT_EQ(results.BlobCopies.size(), 1u);
  // The echoed BLOB has three bytes, so the fourth one of the original copy was lost on the way
  // out, as its length demands.
  EXPECT_EQ(results.BlobCopies[0], (TEngineBuffer{'a', 'b', 'c'}));
}

// A list whose definitions do not fit the values they announce is refused
// before anything is copied.
TEST(RemoteServerCalls, MalformedParameterListsAreRefused) {
  // Each case has one definition and therefore five bytes of values. Offset 9 lies past them. The
  // BLOB of size 4 does fit, as 1 + 4 = 5, but its length and slot need 8 bytes.
  struct Case {
    const char* name;
    std::vector<TFieldDescriptor> defs;
  } cases[] = {
      {"offset past the values", {Param("A", TEngineDataType::Integer, 4, 9)}},
      {"BLOB value too small for length and slot", {Param("B", TEngineDataType::Blob, 4, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRemoteMessage m(GetEngine());
    // The list is written by hand, as a 16-bit count, the raw definitions and then the values,
    // because the broken definitions are the point of the test.
    m.Reset(0);
    m.WriteU16(static_cast<uint16_t>(c.defs.size()));
    for (const TFieldDescriptor& d : c.defs) m.WriteValue(d.Data.data(), d.Data.size());
    for (std::size_t i = 0; i < c.defs.size(); ++i) m.WriteValue("\1\0\0\0\0", 5);
    // Packing and then decoding the same message turns what was written into a message that can be
    // read, with no socket between.
    m.Pack({});
    m.Decode({});
    TProcedureParams got;
    try {
      ReadRemoteParams(m, got);
      // Reached only when nothing was thrown; the failure is recorded and the loop goes on to the
      // next case.
      ADD_FAILURE() << "accepted";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_UNCOMPRESS);
    }
  }
}

}  // namespace
}  // namespace tarn
