#include "db/server/reply_packer.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace tarn
