/*
 * Exercises the handle registry: objects registered for an owner get integer ids, and lookups must
 * match id, kind and owner together. Two probe types stand in for real cursors and statements and
 * are tied to their kinds by trait specialisations. Each test builds a registry of its own, so ids
 * and counts never carry over between tests. The tests go from id drawing through lookup and
 * removal to scoped ownership, and end with several threads sharing one registry.
 */
#include "db/engine/core/handle_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/core/engine_error_exception.h"

namespace tarn {

struct TProbeCursor {
  int Value = 0;
};
struct TProbeStatement {
  int Value = 0;
};
// An explicit specialisation must stand in a namespace enclosing the template, so these two are
// outside the unnamed namespace below, and ahead of the first use that would instantiate them.
template <>
struct THandleKindOf<TProbeCursor> {
  static constexpr THandleKind Kind = THandleKind::Cursor;
};
template <>
struct THandleKindOf<TProbeStatement> {
  static constexpr THandleKind Kind = THandleKind::Statement;
};

namespace {

// Stand-ins for two sessions: the registry only compares owner addresses.
const TDataSession* const kAlice = reinterpret_cast<const TDataSession*>(alignof(TDataSession));
// A multiple of the alignment keeps the pointer non-null and well aligned; with an alignment of 8
// the two owners are 8 and 16. Neither may be dereferenced.
const TDataSession* const kBob = reinterpret_cast<const TDataSession*>(2 * alignof(TDataSession));

TEST(HandleRegistryTest, IdsAreNonZeroDistinctAndBelowTwoToThe31) {
  THandleRegistry registry;
  std::vector<TProbeCursor> cursors(2000);
  std::set<int32_t> ids;
  for (auto& c : cursors) {
    const THandle<TProbeCursor> h = registry.Register(&c, kAlice);
    EXPECT_GT(h.Id, 0);  // non-zero and below 2^31 as a positive int32
    ids.insert(h.Id);
  }
  // The set drops duplicates, so equal sizes mean that no id came up twice.
  EXPECT_EQ(ids.size(), cursors.size());
  EXPECT_EQ(registry.Count(), cursors.size());
}

TEST(HandleRegistryTest, DrawsAgainOnZeroOnTheHighBitAndOnATakenId) {
  // The source repeats 7, then offers 0, 2^31 (masked to 0) and 2^31 + 7
  // (masked to the taken 7) before 9.
  std::vector<uint32_t> draws = {7, 0, 0x80000000u, 0x80000007u, 9};
  std::size_t next = 0;
  THandleRegistry registry([&] { return draws[next++]; });
  TProbeCursor a, b;
  EXPECT_EQ(registry.Register(&a, kAlice).Id, 7);
  EXPECT_EQ(registry.Register(&b, kAlice).Id, 9);
  // The first handle takes one draw and the second takes four, so all five are used.
  EXPECT_EQ(next, draws.size());
}

TEST(HandleRegistryTest, LookupAnswersOnlyTheRightKindOwnerAndLiveId) {
  THandleRegistry registry;
  TProbeCursor cursor{1};
  TProbeStatement statement{2};
  const auto hc = registry.Register(&cursor, kAlice);
  const auto hs = registry.Register(&statement, kAlice);
  EXPECT_EQ(registry.Find(hc, kAlice), &cursor);
  EXPECT_EQ(registry.Find(hs, kAlice), &statement);

  // Each row departs from a valid lookup in its handle or its owner, and must fail in both Find,
  // which answers null, and Get, which raises.
  struct TCase {
    const char* what;
    THandle<TProbeCursor> handle;
    const TDataSession* owner;
  };
  const TCase cases[] = {
      {"foreign session", hc, kBob},
      {"statement id asked as cursor", THandle<TProbeCursor>{hs.Id}, kAlice},
      {"no handle", THandle<TProbeCursor>{}, kAlice},
      {"never issued", THandle<TProbeCursor>{hc.Id ^ hs.Id ^ 0x5A5A}, kAlice},
      {"negative", THandle<TProbeCursor>{-hc.Id}, kAlice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(registry.Find(c.handle, c.owner), nullptr);
    try {
      registry.Get(c.handle, c.owner);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error raised";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TARN_REMOTEINVREQUEST);
    }
  }
  // Neither a foreign session nor the wrong kind can free a handle.
  EXPECT_FALSE(registry.Unregister(hc, kBob));
  // The id is live and the owner is right; only the handle's type differs.
  EXPECT_FALSE(registry.Unregister(THandle<TProbeStatement>{hc.Id}, kAlice));
  EXPECT_EQ(registry.Find(hc, kAlice), &cursor);

  EXPECT_TRUE(registry.Unregister(hc, kAlice));
  // Freeing an id a second time answers false and does not raise.
  EXPECT_FALSE(registry.Unregister(hc, kAlice));
  EXPECT_EQ(registry.Find(hc, kAlice), nullptr);
  EXPECT_EQ(registry.Find(hs, kAlice), &statement);
}

TEST(HandleRegistryTest, SessionUnregisterDropsOnlyItsOwnIds) {
  THandleRegistry registry;
  TProbeCursor a, b, c;
  const auto ha = registry.Register(&a, kAlice);
  const auto hb = registry.Register(&b, kAlice);
  const auto hc = registry.Register(&c, kBob);
  // The result is the number of ids dropped: a and b, but not c.
  EXPECT_EQ(registry.UnregisterSession(kAlice), 2u);
  EXPECT_EQ(registry.Find(ha, kAlice), nullptr);
  EXPECT_EQ(registry.Find(hb, kAlice), nullptr);
  EXPECT_EQ(registry.Find(hc, kBob), &c);
}

TEST(HandleRegistryTest, RegistrationUnregistersWhenItGoesAndMoves) {
  THandleRegistry registry;
  TProbeCursor cursor;
  THandle<TProbeCursor> handle;
  {
    THandleRegistration<TProbeCursor> outer;
    {
      THandleRegistration<TProbeCursor> inner(registry, &cursor, kAlice);
      handle = inner.Handle();
      outer = std::move(inner);
      // The move must empty inner, or its destructor at the next brace would free the id that
      // outer now holds.
      EXPECT_FALSE(inner.Handle());
    }
    EXPECT_EQ(outer.Handle(), handle);
    EXPECT_EQ(registry.Find(handle, kAlice), &cursor);
  }
  // The handle was copied out, so it can still be looked up after outer has unregistered it.
  EXPECT_EQ(registry.Find(handle, kAlice), nullptr);
  EXPECT_EQ(registry.Count(), 0u);
}

TEST(HandleRegistryTest, ThreadsRegisterLookUpAndFreeTogether) {
  THandleRegistry registry;
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  // Sized before the threads start; each thread writes only its own slot, so the counters need no
  // lock and are read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Counting from t + 1 keeps the first thread's owner from being null.
      const auto* owner = reinterpret_cast<const TDataSession*>((t + 1) * alignof(TDataSession));
      std::vector<TProbeCursor> cursors(16);
      for (int round = 0; round < kRounds; ++round) {
        TProbeCursor& mine = cursors[round % cursors.size()];
        const auto h = registry.Register(&mine, owner);
        if (registry.Find(h, owner) != &mine) ++failures[t];
        if (!registry.Unregister(h, owner)) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_EQ(registry.Count(), 0u);
}

}  // namespace
}  // namespace tarn
