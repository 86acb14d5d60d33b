/*
 * Checks that handlers set on the engine component are reached through the core engine's own
 * calls, and that the built-in work returns once they are removed. A test sets handlers, calls the
 * core engine directly and compares what the handlers saw with what came back. The last test sends
 * parameters in engine form through a server procedure and decodes the answer. The engine type and
 * the server flag are switched on just for the calls that need them.
 */
#include "db/components/engine_events.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/components/components_test_support.h"
#include "db/components/query_params.h"
#include "db/components/tarn_session.h"
#include "db/engine/core/data_engine.h"
#include "db/sql/sql_statement.h"

namespace tarn {
namespace {

using EngineEventsTest = ComponentsTest;

// Reversing the bytes stands in for compression: it undoes itself, and "abcdef" becoming "fedcba"
// shows that the handler ran and not the built-in code.
TEST_F(EngineEventsTest, CompressionEventsReplaceTheBuiltInWorkWhileSet) {
  TTarnEngine& e = Engine();
  int compressed = 0, decompressed = 0;
  e.SetOnCompress([&](TTarnEngine* sender, const uint8_t* in, std::size_t n, uint8_t level,
                      TEngineBuffer& out) {
    EXPECT_EQ(sender, &e);
    EXPECT_EQ(level, 6);
    ++compressed;
    out.assign(in, in + n);
    std::reverse(out.begin(), out.end());
  });
  e.SetOnDecompress([&](TTarnEngine*, const uint8_t* in, std::size_t n, TEngineBuffer& out) {
    ++decompressed;
    out.assign(in, in + n);
    std::reverse(out.begin(), out.end());
  });
  const std::string text = "abcdef";
  TEngineBuffer packed = e.Engine().Compress(text.data(), text.size(), 6);
  EXPECT_EQ(std::string(packed.begin(), packed.end()), "fedcba");
  TEngineBuffer unpacked = e.Engine().Decompress(packed.data(), packed.size());
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(decompressed, 1);

  // With a null handler the core engine must have no hook left for the event and must compress by
  // itself. The counter still being 1 at the end proves that the old handler was not called again.
  e.SetOnCompress(nullptr);
  e.SetOnDecompress(nullptr);
  EXPECT_EQ(e.Engine().HookFor(TEngineEvent::Compress), nullptr);
  TEngineBuffer zlib = e.Engine().Compress(text.data(), text.size(), 6);
  TEngineBuffer back = e.Engine().Decompress(zlib.data(), zlib.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  EXPECT_EQ(compressed, 1);
}

TEST_F(EngineEventsTest, FullTextEventsSeeTableAndFieldNames) {
  TTarnEngine& e = Engine();
  // Puts both names into the text, so a single comparison shows that table, field and text arrived
  // in the right places.
  e.SetOnTextIndexFilter([](TTarnEngine*, const std::string& table, const std::string& field,
                            std::string& text) { text = table + " " + field + " " + text; });
  e.SetOnTextIndexTokenFilter([](TTarnEngine*, const std::string&, const std::string&,
                                 const std::string& token, bool& include) {
    include = token != "skip";
  });
  std::string filtered;
  EXPECT_TRUE(e.Engine().FilterTextIndexText("T", "F", "words", filtered));
  EXPECT_EQ(filtered, "T F words");
  EXPECT_FALSE(e.Engine().FilterTextIndexToken("T", "F", "skip"));
  EXPECT_TRUE(e.Engine().FilterTextIndexToken("T", "F", "keep"));
}

TEST_F(EngineEventsTest, ServerEventsReachOnlyAServerEngine) {
  TTarnEngine& e = Engine();
  std::vector<std::string> calls;
  e.ServerEvents.OnServerStart = [&](TTarnEngine*) { calls.push_back("start"); };
  e.ServerEvents.OnServerLogin = [&](TTarnEngine*, const std::string& user, void*) {
    calls.push_back("login " + user);
  };
  e.ServerEvents.OnServerConnect = [&](TTarnEngine*, bool, const std::string& address,
                                       void*& data) {
    calls.push_back("connect " + address);
    // The address of the local list serves as a recognisable pointer, which DoServerConnect must
    // return below.
    data = &calls;
  };
  // The engine is not a server yet, so this call must not reach the handler. The final list, with
  // a single "start", confirms it.
  e.Engine().DoServerStart();
  EXPECT_TRUE(calls.empty());
  e.SetEngineType(TEngineType::etServer);
  e.Engine().DoServerStart();
  e.Engine().DoServerLogin("ann", nullptr);
  EXPECT_EQ(e.Engine().DoServerConnect(false, "10.0.0.2"), &calls);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "login ann", "connect 10.0.0.2"}));
  // Back to a client, so that this engine fires no more server events.
  e.SetEngineType(TEngineType::etClient);
}

TEST_F(EngineEventsTest, DefaultsClearTheEvents) {
  TTarnEngine& e = Engine();
  // This handler writes no output. If it were still set after ApplyDefaults, the round trip at the
  // end could not give the text back.
  e.SetOnCompress([](TTarnEngine*, const uint8_t*, std::size_t, uint8_t, TEngineBuffer&) {});
  e.ServerEvents.OnServerStop = [](TTarnEngine*) {};
  // Must clear both kinds of event: those assigned through a setter, which the core engine has to
  // be told about, and the plain members of ServerEvents.
  e.ApplyDefaults();
  EXPECT_FALSE(e.OnCompress());
  EXPECT_FALSE(e.ServerEvents.OnServerStop);
  // The built-in compression is back.
  const std::string text = "text";
  TEngineBuffer packed = e.Engine().Compress(text.data(), text.size(), 6);
  TEngineBuffer back = e.Engine().Decompress(packed.data(), packed.size());
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// Returns the new parameter so that the caller can set its value in the same statement.
TTarnParam* NewParam(TTarnParams& params, const std::string& name) {
  TTarnParam* p = params.AddParam();
  p->SetName(name);
  return p;
}

TEST_F(EngineEventsTest, ServerProcedureReadsTheRequestAndAnswersThroughTheSessionsParameters) {
  TTarnEngine& e = Engine();
  TTarnSession* session = GetDefaultSession();
  session->SetActive(true);
  e.ServerEvents.OnServerProcedure = [&](TTarnEngine* sender, TTarnSession* s, const std::string& name) {
    EXPECT_EQ(sender, &e);
    EXPECT_EQ(s, session);
    EXPECT_EQ(name, "AddUp");
    // The same collection carries the request in and the answer out.
    TTarnParams& p = s->ProcedureParams();
    const int sum = p.ParamByName("A")->AsInteger() + p.ParamByName("B")->AsInteger();
    const std::string note = p.ParamByName("Note")->AsString();
    // The request values must be read before this line. Clearing drops A, B and Note, so that only
    // Sum and Echo travel back, which the count of 2 checks.
    p.Clear();
    NewParam(p, "Sum")->SetAsInteger(sum);
    NewParam(p, "Echo")->SetAsMemo(note + note);
  };
  TTarnParams request(nullptr);
  NewParam(request, "A")->SetAsInteger(20);
  NewParam(request, "B")->SetAsInteger(22);
  NewParam(request, "Note")->SetAsMemo("memo");
  TStatementParams block;
  request.BuildEngineParams(block);
  TProcedureParams in;
  in.Descriptors = block.Descriptors;
  in.Values = block.Buffer;
  // Blob contents are kept apart from the value buffer and are copied in their order, since a
  // value refers to its blob by number.
  for (const std::string& blob : block.Blobs) in.BlobCopies.emplace_back(blob.begin(), blob.end());
  TProcedureParams out;
  GetEngine().IsServer = true;
  GetEngine().DoServerProcedure(session->EngineSession(), "AddUp", in, out);
  GetEngine().IsServer = false;
  e.ServerEvents.OnServerProcedure = nullptr;

  TTarnParams reply(nullptr);
  // The handle is an index into BlobCopies, and an unknown one is answered with false. The content
  // is a view into out, which therefore has to stay alive during the load.
  reply.LoadFromEngine(out.Descriptors, out.Values, [&out](uint32_t handle, std::string_view& content) {
    if (handle >= out.BlobCopies.size()) return false;
    content = std::string_view(reinterpret_cast<const char*>(out.BlobCopies[handle].data()), out.BlobCopies[handle].size());
    return true;
  });
  // An assert and not an expect, because the lookups by name below make sense only when both
  // parameters are there.
  ASSERT_EQ(reply.Count(), 2);
  EXPECT_EQ(reply.ParamByName("Sum")->AsInteger(), 42);
  EXPECT_EQ(reply.ParamByName("Echo")->AsString(), "memomemo");
}

}  // namespace
}  // namespace tarn
