#include "db/server/reply_packer.h"
#include "db/engine/core/test_engine_hooks.h"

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

#include "db/engine/core/data_engine.h"

namespace tarn {
namespace {

// A reply of count values, each some text the deflate finds runs in.
void Fill(TRemoteMessage& message, int count, int seed) {
  message.Reset(static_cast<uint16_t>(seed));
  for (int i = 0; i < count; ++i)
    message.WriteText("record " + std::to_string(seed * 1000 + i) +
                      std::string(static_cast<std::size_t>(i % 40), 'x'));
}

// A packed message as its receiver reads it: deciphered with a context of its
// own from the key, inflated; its payload, then its code and compression byte.
std::vector<uint8_t> Received(TDataEngine& engine, const std::vector<uint8_t>& bytes,
                              const std::string& key, bool enciphered) {
  TRemoteMessage message(engine);
  message.ReceiveBuffer() = bytes;
  TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
  message.Decode({.Cipher = enciphered ? &cipher : nullptr});
  std::vector<uint8_t> read(message.UnreadBytes(), message.UnreadBytes() + message.BytesLeft());
  read.push_back(static_cast<uint8_t>(message.Code()));
  read.push_back(static_cast<uint8_t>(message.Code() >> 8));
  read.push_back(message.CompressionByte());
  return read;
}

// Messages packed by a packer, several queued at once, come out as Pack
// makes them on the calling thread with the connection's context: the
// chain starts afresh with each message, and the caller's context is not
// touched.  Pairs (their chains enciphered side by side) come out as each
// message alone, whatever their lengths.
TEST(ReplyPacker, PacksAsTheConnectionWouldInTheOrderGiven) {
  TDataEngine& engine = GetEngine();
  const std::string key = "packer key";
  TCryptoContext cipher = engine.CryptoInit(key.data(), key.size());
  struct TCase {
    int values;
    int level;
    bool enciphered;
    bool paired;  // queued with the next case as a pair, packed with its options
  };
  const TCase cases[] = {
      {1000, 1, true, false}, {3, 1, true, false},   {1000, 0, true, false},
      {500, 1, false, false}, {2000, 1, true, true}, {700, 1, true, false},
      {300, 1, true, true},   {2500, 1, true, false}, {900, 0, true, true},
      {4, 0, true, false},    {600, 1, false, true}, {800, 1, false, false},
  };
  TReplyPacker packer(cipher);
  std::vector<std::unique_ptr<TRemoteMessage>> queued;
  std::vector<uint64_t> tickets;
  int seed = 0;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const TCase& c = cases[n];
    const TRemotePackOptions options{.SessionLevel = c.level, .Cipher = c.enciphered ? &cipher : nullptr};
    auto m = std::make_unique<TRemoteMessage>(engine);
    Fill(*m, c.values, ++seed);
    if (!c.paired) {
      tickets.push_back(packer.Pack(*m, options));
      queued.push_back(std::move(m));
      continue;
    }
    auto second = std::make_unique<TRemoteMessage>(engine);
    Fill(*second, cases[++n].values, ++seed);
    const uint64_t ticket = packer.PackPair(*m, *second, options);
    tickets.push_back(ticket);
    tickets.push_back(ticket + 1);
    queued.push_back(std::move(m));
    queued.push_back(std::move(second));
  }
  seed = 0;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(packer.Wait(tickets[n]));
    // The second of a pair is packed with the first's options.
    const TCase& c = n > 0 && cases[n - 1].paired ? cases[n - 1] : cases[n];
    TRemoteMessage here(engine);
    Fill(here, cases[n].values, ++seed);
    here.Pack({.SessionLevel = c.level, .Cipher = c.enciphered ? &cipher : nullptr});
    // Level 1's fast deflate may make other (valid) bytes on the packer's
    // thread than here: the receiver must read the same message.
    if (c.level != 1) {
      EXPECT_EQ(queued[n]->Bytes(), here.Bytes());
    }
    EXPECT_EQ(Received(engine, queued[n]->Bytes(), key, c.enciphered),
              Received(engine, here.Bytes(), key, c.enciphered));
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

// A packer whose engine enciphers through the gate, with what the tests
// compare against: a message packed on the test's thread.
struct TGatedPacking {
  explicit TGatedPacking(const std::string& key) : cipher(engine.CryptoInit(key.data(), key.size())) {
    hooks.OnEncryptBlock = testing_support::Bind(&gate, GateBlock);
    hooks.Refresh();
  }
  std::vector<uint8_t> PackedHere(int values, int seed) {
    TRemoteMessage here(engine);
    Fill(here, values, seed);
    here.Pack(options);
    return here.Bytes();
  }
  // Queues message and returns once the packer's thread is held in it.
  uint64_t HoldThreadIn(TRemoteMessage& message) {
    const uint64_t ticket = packer.Pack(message, options);
    std::unique_lock<std::mutex> lock(gate.Mutex);
    gate.Changed.wait(lock, [&] { return gate.Held; });
    return ticket;
  }
  bool ThreadWasHeld() {
    std::lock_guard<std::mutex> lock(gate.Mutex);
    return !gate.TimedOut;
  }
  void LetThreadGo() {
    {
      std::lock_guard<std::mutex> lock(gate.Mutex);
      gate.Open = true;
    }
    gate.Changed.notify_all();
  }

  TDataEngine engine;
  TGate gate;
  testing_support::TFunctionHooks hooks{engine};
  TCryptoContext cipher;
  const TRemotePackOptions options{.SessionLevel = 1, .Cipher = &cipher};
  TReplyPacker packer{cipher};
};

// A message the packer's thread has not started when it is waited for is
// packed by the waiting thread, as the packer would have packed it; one
// withdrawn before the thread started it is left unpacked; a pack that
// raises on the waiting thread answers false, and the packer goes on.  The
// packer's thread is held in its first message meanwhile, so the waits
// cannot have been served by it.
TEST(ReplyPacker, WaiterPacksWhatTheThreadHasNotStarted) {
  TGatedPacking g("take-over key");
  TRemoteMessage held(g.engine), taken(g.engine), withdrawn(g.engine), failing(g.engine), after(g.engine);
  Fill(held, 800, 1);
  Fill(taken, 900, 2);
  Fill(withdrawn, 700, 3);
  Fill(failing, 600, 4);
  Fill(after, 500, 5);
  const std::vector<uint8_t> withdrawn_before = withdrawn.Bytes();
  const uint64_t held_ticket = g.HoldThreadIn(held);
  const uint64_t taken_ticket = g.packer.Pack(taken, g.options);
  const uint64_t withdrawn_ticket = g.packer.Pack(withdrawn, g.options);
  ASSERT_TRUE(g.packer.Wait(taken_ticket));
  ASSERT_TRUE(g.ThreadWasHeld()) << "the wait was served by the packer's thread";
  EXPECT_EQ(taken.Bytes(), g.PackedHere(900, 2));
  g.packer.Withdraw(withdrawn_ticket);
  EXPECT_EQ(withdrawn.Bytes(), withdrawn_before);
  g.LetThreadGo();
  ASSERT_TRUE(g.packer.Wait(held_ticket));
  EXPECT_EQ(held.Bytes(), g.PackedHere(800, 1));
  // Whichever thread packs it, a pack that raises answers false.
  g.gate.Failing = true;
  EXPECT_FALSE(g.packer.Wait(g.packer.Pack(failing, g.options)));
  g.gate.Failing = false;
  ASSERT_TRUE(g.packer.Wait(g.packer.Pack(after, g.options)));
  EXPECT_EQ(after.Bytes(), g.PackedHere(500, 5));
}

// Either message of a pair the thread has not started is taken alone by the
// waiting thread, and the other stays queued for the thread, which packs it
// alone; a message of a pair withdrawn leaves the other to be packed.  The
// thread is held in its first message meanwhile.
TEST(ReplyPacker, WaiterTakesOneMessageOfAPairNotStarted) {
  for (bool take_second : {false, true}) {
    SCOPED_TRACE(take_second ? "the second waited for" : "the first waited for");
    TGatedPacking g("pair key");
    TRemoteMessage held(g.engine), first(g.engine), second(g.engine), kept(g.engine), withdrawn(g.engine);
    Fill(held, 800, 1);
    Fill(first, 900, 2);
    Fill(second, 700, 3);
    Fill(withdrawn, 600, 4);
    Fill(kept, 500, 5);
    const std::vector<uint8_t> withdrawn_before = withdrawn.Bytes();
    const uint64_t held_ticket = g.HoldThreadIn(held);
    const uint64_t pair = g.packer.PackPair(first, second, g.options);
    const uint64_t other_pair = g.packer.PackPair(withdrawn, kept, g.options);
    ASSERT_TRUE(g.packer.Wait(take_second ? pair + 1 : pair));
    ASSERT_TRUE(g.ThreadWasHeld()) << "the wait was served by the packer's thread";
    if (take_second) {
      EXPECT_EQ(second.Bytes(), g.PackedHere(700, 3));
    } else {
      EXPECT_EQ(first.Bytes(), g.PackedHere(900, 2));
    }
    g.packer.Withdraw(other_pair);
    EXPECT_EQ(withdrawn.Bytes(), withdrawn_before);
    g.LetThreadGo();
    ASSERT_TRUE(g.packer.Wait(held_ticket));
    ASSERT_TRUE(g.packer.Wait(take_second ? pair : pair + 1));
    ASSERT_TRUE(g.packer.Wait(other_pair + 1));
    EXPECT_EQ(held.Bytes(), g.PackedHere(800, 1));
    EXPECT_EQ(first.Bytes(), g.PackedHere(900, 2));
    EXPECT_EQ(second.Bytes(), g.PackedHere(700, 3));
    EXPECT_EQ(kept.Bytes(), g.PackedHere(500, 5));
    EXPECT_EQ(withdrawn.Bytes(), withdrawn_before);
  }
}

// Both messages of a pair whose pack raises answer false, whichever thread
// packs them, and the packer goes on.
TEST(ReplyPacker, APairThatFailsFailsBoth) {
  TGatedPacking g("failing key");
  g.gate.Open = true;
  g.gate.Failing = true;
  TRemoteMessage first(g.engine), second(g.engine), after(g.engine);
  Fill(first, 300, 1);
  Fill(second, 400, 2);
  Fill(after, 200, 3);
  const uint64_t pair = g.packer.PackPair(first, second, g.options);
  EXPECT_FALSE(g.packer.Wait(pair + 1));
  EXPECT_FALSE(g.packer.Wait(pair));
  g.gate.Failing = false;
  ASSERT_TRUE(g.packer.Wait(g.packer.Pack(after, g.options)));
  EXPECT_EQ(after.Bytes(), g.PackedHere(200, 3));
}

}  // namespace
}  // namespace tarn
