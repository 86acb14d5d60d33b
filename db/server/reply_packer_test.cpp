#include "db/server/reply_packer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/data_engine.h"

namespace tarn {
namespace {

// A reply of count values, each some text the deflate finds runs in.
void Fill(TRemoteMessage& message, int count, int seed) {
  message.Reset(static_cast<uint16_t>(seed));
  for (int i = 0; i < count; ++i)
    message.WriteText("record " + std::to_string(seed * 1000 + i) +
                      std::string(static_cast<std::size_t>(i % 40), 'x'));
}

// Messages packed by a packer, several queued at once, come out as Pack
// makes them on the calling thread with the connection's context: the
// chain starts afresh with each message, and the caller's context is not
// touched.
TEST(ReplyPacker, PacksAsTheConnectionWouldInTheOrderGiven) {
  TDataEngine& engine = GetEngine();
  const std::string key = "packer key";
  TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
  struct TCase {
    int values;
    int level;
    bool enciphered;
  };
  const TCase cases[] = {
      {1000, 1, true}, {3, 1, true}, {1000, 0, true}, {500, 1, false}, {2000, 1, true},
  };
  TReplyPacker packer(cipher);
  std::vector<std::unique_ptr<TRemoteMessage>> queued;
  std::vector<uint64_t> tickets;
  int seed = 0;
  for (const TCase& c : cases) {
    auto m = std::make_unique<TRemoteMessage>(engine);
    Fill(*m, c.values, ++seed);
    tickets.push_back(
        packer.Pack(*m, {.SessionLevel = c.level, .Cipher = c.enciphered ? &cipher : nullptr}));
    queued.push_back(std::move(m));
  }
  seed = 0;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(packer.Wait(tickets[n]));
    TRemoteMessage here(engine);
    Fill(here, cases[n].values, ++seed);
    here.Pack({.SessionLevel = cases[n].level, .Cipher = cases[n].enciphered ? &cipher : nullptr});
    EXPECT_EQ(queued[n]->Bytes(), here.Bytes());
  }
}

// A block cipher hook that holds the first call made off the test's thread
// (the packer's thread, in the middle of its first message) until it is let
// go, and fails every call while Failing is set.  Each block is XORed with
// a constant: the same bytes on any thread.
struct TGate {
  std::thread::id TestThread = std::this_thread::get_id();
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Held = false;  // the packer's thread is in the hook, waiting
  bool Open = false;
  bool TimedOut = false;  // let go without Open
  std::atomic<bool> Failing{false};
};
void GateBlock(void* data, TCryptoContext&, uint8_t* block) {
  auto* gate = static_cast<TGate*>(data);
  if (gate->Failing) throw std::runtime_error("cipher step failed");
  if (std::this_thread::get_id() != gate->TestThread) {
    std::unique_lock<std::mutex> lock(gate->Mutex);
    if (!gate->Open) {
      gate->Held = true;
      gate->Changed.notify_all();
      // Let go after a while all the same, so that a packer that leaves the
      // waits to this thread fails the test instead of hanging it.
      if (!gate->Changed.wait_for(lock, std::chrono::seconds(20), [gate] { return gate->Open; }))
        gate->TimedOut = true;
    }
  }
  for (int i = 0; i < 8; ++i) block[i] ^= 0x5A;
}

// A message the packer's thread has not started when it is waited for is
// packed by the waiting thread, as the packer would have packed it; one
// withdrawn before the thread started it is left unpacked; a pack that
// raises on the waiting thread answers false, and the packer goes on.  The
// packer's thread is held in its first message meanwhile, so the waits
// cannot have been served by it.
TEST(ReplyPacker, WaiterPacksWhatTheThreadHasNotStarted) {
  TDataEngine engine;
  TGate gate;
  engine.SetOnEncryptBlock(&gate, GateBlock);
  const std::string key = "take-over key";
  TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
  const TRemotePackOptions options{.SessionLevel = 1, .Cipher = &cipher};
  auto packed_here = [&](int values, int seed) {
    TRemoteMessage here(engine);
    Fill(here, values, seed);
    here.Pack(options);
    return here.Bytes();
  };
  TReplyPacker packer(cipher);
  TRemoteMessage held(engine), taken(engine), withdrawn(engine), failing(engine), after(engine);
  Fill(held, 800, 1);
  Fill(taken, 900, 2);
  Fill(withdrawn, 700, 3);
  Fill(failing, 600, 4);
  Fill(after, 500, 5);
  const std::vector<uint8_t> withdrawn_before = withdrawn.Bytes();
  const uint64_t held_ticket = packer.Pack(held, options);
  {
    std::unique_lock<std::mutex> lock(gate.Mutex);
    gate.Changed.wait(lock, [&] { return gate.Held; });
  }
  const uint64_t taken_ticket = packer.Pack(taken, options);
  const uint64_t withdrawn_ticket = packer.Pack(withdrawn, options);
  ASSERT_TRUE(packer.Wait(taken_ticket));
  {
    std::lock_guard<std::mutex> lock(gate.Mutex);
    ASSERT_FALSE(gate.TimedOut) << "the wait was served by the packer's thread";
  }
  EXPECT_EQ(taken.Bytes(), packed_here(900, 2));
  packer.Withdraw(withdrawn_ticket);
  EXPECT_EQ(withdrawn.Bytes(), withdrawn_before);
  {
    std::lock_guard<std::mutex> lock(gate.Mutex);
    gate.Open = true;
  }
  gate.Changed.notify_all();
  ASSERT_TRUE(packer.Wait(held_ticket));
  EXPECT_EQ(held.Bytes(), packed_here(800, 1));
  // Whichever thread packs it, a pack that raises answers false.
  gate.Failing = true;
  EXPECT_FALSE(packer.Wait(packer.Pack(failing, options)));
  gate.Failing = false;
  ASSERT_TRUE(packer.Wait(packer.Pack(after, options)));
  EXPECT_EQ(after.Bytes(), packed_here(500, 5));
}

}  // namespace
}  // namespace tarn
