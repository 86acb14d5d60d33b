/*
 * Checks the validity test on null, live, freed and never-constructed addresses, then while other
 * threads construct and destroy objects.
 */
#include "db/engine/core/safe_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tarn {
namespace {

class Cursorlike : public TSafeObject {
 public:
  int value = 7;
};

TEST(SafeObjectTest, ValidWhileAliveOnly) {
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));
  auto object = std::make_unique<Cursorlike>();
  const TSafeObject* handle = object.get();
  EXPECT_TRUE(TSafeObject::IsValid(handle));
  EXPECT_EQ(object->Signature(), "MCSCDV_MJP");
  object.reset();
  EXPECT_FALSE(TSafeObject::IsValid(handle));  // no read of the freed object
}

TEST(SafeObjectTest, ForeignPointersAreNotValid) {
  Cursorlike live;
  // Zeroed storage with the right size and alignment in which no constructor ran, so its address
  // was never registered and the set lookup already answers false.
  alignas(Cursorlike) unsigned char junk[sizeof(Cursorlike)] = {};
  EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(junk)));
  EXPECT_TRUE(TSafeObject::IsValid(&live));
}

TEST(SafeObjectTest, ChecksFromManyThreads) {
  // Objects come and go on several threads while a long-lived one stays valid.
  Cursorlike stable;
  // Four threads of 200 rounds register and remove 800 objects in total around the checks of the
  // stable one.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        auto mine = std::make_unique<Cursorlike>();
        EXPECT_TRUE(TSafeObject::IsValid(mine.get()));
        EXPECT_TRUE(TSafeObject::IsValid(&stable));
      }
    });
  }
  // The lambdas capture stable by reference, so the threads must end before it does.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(TSafeObject::IsValid(&stable));
}

}  // namespace
}  // namespace tarn
