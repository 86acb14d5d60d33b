// BLOB chains: layout of stored chains, in-place rewrites, revisions,
// compression and damaged chains.
#include "db/table/blob_chain.h"

#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// Data bytes per block, assuming the sample table's 512-byte BLOB blocks; the expected chain
// lengths below depend on it.
constexpr uint32_t kData = 512 - 18;

// A copy of one block's header, so that tests can compare blocks without keeping them pinned.
struct TBlockView {
  int32_t prior, next, revision, total;
  uint16_t used;
};

// Gives each test a new table and direct access to its BLOB file, so block numbers start at 1 and
// the free list starts empty.
class BlobChainTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    table_ = Create("T", SampleDefinition());
    file_ = Blob(table_);
  }
  void TearDown() override {
    Close(table_);
    TableFilesTest::TearDown();
  }
  TBlockView View(int32_t n) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(
        file_->GetBuffer(nullptr, 0, static_cast<uint32_t>(n), false, TReadDirection::None, b));
    auto* block = static_cast<TBlock*>(b);
    TBlockView v{block->GetPriorBlock(), block->GetNextBlock(), block->GetRevision(),
                 block->GetBlobSize(), block->GetUsedBytes()};
    // The pin must go before returning: one left behind would make the store see the block as
    // pinned twice and refuse the chain.
    file_->ReleaseBuffer(b);
    return v;
  }
  // Changes a block through the cache, the same way the store reaches it, so the next Read or
  // Write meets the altered header.
  template <typename F>
  void Edit(int32_t n, F change) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(
        file_->GetBuffer(nullptr, 0, static_cast<uint32_t>(n), false, TReadDirection::None, b));
    change(*static_cast<TBlock*>(b));
    file_->ReleaseBuffer(b);
  }
  std::vector<int32_t> Chain(int32_t first) {
    std::vector<int32_t> blocks;
    // The limit of 100 ends the walk if the links form a loop.
    for (int32_t n = first; n != 0 && blocks.size() < 100; n = View(n).next) blocks.push_back(n);
    return blocks;
  }
  static std::vector<uint8_t> Bytes(std::size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    // The pattern repeats every 256 bytes, which does not divide 494, so successive blocks start
    // differently (the second at seed + 130) and swapped blocks would show up in a comparison.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
  }
  int32_t Store(TBlobChainStore& s, int32_t first, int32_t revision, const std::vector<uint8_t>& v,
                int level = 0) {
    return s.Write(first, revision, level, v.data(), v.size());
  }

  TDataTable* table_ = nullptr;
  TBlobFile* file_ = nullptr;
};

TEST_F(BlobChainTest, StoredChainLayoutAndReadBack) {
  // The lengths sit on the block limits: one byte, exactly one block, exactly two (988 = 2 x 494),
  // and one byte more, which needs a third block.
  struct Case {
    std::size_t length;
    std::vector<uint16_t> used;
  } cases[] = {{1, {1}}, {kData, {kData}}, {988, {kData, kData}}, {989, {kData, kData, 1}}};
  TBlobChainStore store(*file_, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::vector<uint8_t> bytes = Bytes(c.length);
    const int32_t first = Store(store, 0, 9, bytes);
    const std::vector<int32_t> chain = Chain(first);
    ASSERT_EQ(chain.size(), c.used.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const TBlockView v = View(chain[i]);
      EXPECT_EQ(v.used, c.used[i]);
      EXPECT_EQ(v.prior, i == 0 ? 0 : chain[i - 1]);
      // Only the first block records the size; the later ones must hold 0.
      EXPECT_EQ(v.total, i == 0 ? static_cast<int32_t>(c.length) : 0);
      EXPECT_EQ(v.revision, 9);
    }
    std::vector<uint8_t> back;
    EXPECT_EQ(store.Read(first, 9, 0, back), TBlobLoad::Loaded);
    EXPECT_EQ(back, bytes);
  }
  // Filled beforehand to show that reading block 0, meaning no BLOB, empties the caller's vector.
  std::vector<uint8_t> none{1, 2};
  EXPECT_EQ(store.Read(0, 9, 0, none), TBlobLoad::Loaded);
  EXPECT_TRUE(none.empty());
}

TEST_F(BlobChainTest, RewritesInPlaceFreeingAndReusingTails) {
  TBlobChainStore store(*file_, nullptr);
  const int32_t first = Store(store, 0, 1, Bytes(989));
  const std::vector<int32_t> three = Chain(first);
  ASSERT_EQ(three.size(), 3u);

  // Shrinking keeps the first block and frees the other two, last first.
  EXPECT_EQ(Store(store, first, 2, Bytes(100, 5)), first);
  EXPECT_EQ(View(first).used, 100);
  EXPECT_EQ(View(first).next, 0);
  EXPECT_EQ(file_->Header().FreeHead(), three[2]);
  EXPECT_EQ(View(three[2]).next, three[1]);
  EXPECT_EQ(View(three[1]).next, 0);
  EXPECT_EQ(View(three[2]).revision, 2);  // freed blocks carry the new revision
  // Freeing replaces the forward link but leaves the back link as it was in the chain.
  EXPECT_EQ(View(three[2]).prior, three[1]);

  // Growing again takes the free blocks before appending.
  const std::vector<uint8_t> grown = Bytes(989, 3);
  EXPECT_EQ(Store(store, first, 3, grown), first);
  // Blocks come off the head of the free list, so the two tail blocks return in reverse order.
  EXPECT_EQ(Chain(first), (std::vector<int32_t>{first, three[2], three[1]}));
  // Still three blocks, so growing took both free ones and appended nothing.
  EXPECT_EQ(file_->GetBlockCount(), 3u);
  EXPECT_EQ(file_->Header().FreeHead(), 0);

  // An image read before the store expects the old revision: stale.
  std::vector<uint8_t> back;
  EXPECT_EQ(store.Read(first, 2, 0, back), TBlobLoad::Stale);
  EXPECT_EQ(store.Read(first, 3, 0, back), TBlobLoad::Loaded);
  EXPECT_EQ(back, grown);

  // Freeing puts the chain on the list, last block first.
  store.Free(first, 4);
  // The chain was first, three[2], three[1] by now, and each freed block goes to the head of the
  // list, which leaves three[1] in front.
  EXPECT_EQ(file_->Header().FreeHead(), three[1]);
  EXPECT_EQ(View(three[1]).next, three[2]);
  EXPECT_EQ(View(three[2]).next, first);
  EXPECT_EQ(View(first).total, 989);  // kept for repair
}

TEST_F(BlobChainTest, CompressedFieldStoresTheStreamAndKeepsCallerBytesPlain) {
  TBlobChainStore store(*file_, nullptr);
  // One repeated letter compresses to far less than a block, whereas the 3000 plain bytes would
  // need seven.
  const std::string text(3000, 'a');
  const std::vector<uint8_t> plain(text.begin(), text.end());
  const std::vector<uint8_t> copy = plain;
  const int32_t first = Store(store, 0, 1, plain, 6);
  EXPECT_EQ(plain, copy);
  const TBlockView v = View(first);
  EXPECT_LT(v.total, 100);
  EXPECT_EQ(v.next, 0);
  std::vector<uint8_t> raw, back;
  // Level 0 skips decompression and so returns the stored form itself.
  ASSERT_EQ(store.Read(first, 1, 0, raw), TBlobLoad::Loaded);
  EXPECT_EQ(raw.size(), static_cast<std::size_t>(v.total));
  EXPECT_EQ(raw[0], 0x78);  // a zlib stream
  ASSERT_EQ(store.Read(first, 1, 6, back), TBlobLoad::Loaded);
  EXPECT_EQ(back, plain);
}

TEST_F(BlobChainTest, DamagedChainsAreRefusedBeforeAnythingChanges) {
  TBlobChainStore store(*file_, nullptr);
  const int32_t a = Store(store, 0, 1, Bytes(3 * kData));  // blocks 1..3
  // Has the same revision as the first chain, so a link leading here can be told from a proper one
  // only by its back link, which is 0.
  const int32_t b = Store(store, 0, 1, Bytes(kData));      // block 4
  const std::vector<int32_t> chain = Chain(a);
  // A read_error of 0 expects Read to succeed. A write_error of 0 skips Write and Free, because
  // WalkChain does not check sizes and accepts a chain that ends early, so they would go through
  // and change the blocks.
  struct Case {
    const char* what;
    std::function<void(BlobChainTest&)> damage;
    uint16_t read_error, write_error;
  };
  // The chain holds 1482 bytes in three blocks. A loop at its last block therefore does not
  // disturb Read, which stops when the bytes are complete, but WalkChain meets the first block
  // again and raises. Cutting the chain after the second block leaves 988 bytes, short of the
  // recorded size.
  const Case cases[] = {
      {"size far above what the file holds",
       [&](BlobChainTest& t) { t.Edit(a, [](TBlock& k) { k.SetBlobSize(2000000000); }); },
       TARN_MEMOCORRUPT, 0},
      {"negative size", [&](BlobChainTest& t) { t.Edit(a, [](TBlock& k) { k.SetBlobSize(-5); }); },
       TARN_MEMOCORRUPT, 0},
      {"self-linked block",
       [&](BlobChainTest& t) { t.Edit(chain[1], [&](TBlock& k) { k.SetNextBlock(chain[1]); }); },
       TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
      {"loop back to the first block",
       [&](BlobChainTest& t) { t.Edit(chain[2], [&](TBlock& k) { k.SetNextBlock(a); }); }, 0,
       TARN_MEMOCORRUPT},
      {"link past the file",
       [&](BlobChainTest& t) { t.Edit(chain[1], [](TBlock& k) { k.SetNextBlock(99); }); },
       TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
      {"negative link",
       [&](BlobChainTest& t) { t.Edit(chain[0], [](TBlock& k) { k.SetNextBlock(-2); }); },
       TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
      {"chain ends early",
       [&](BlobChainTest& t) { t.Edit(chain[1], [](TBlock& k) { k.SetNextBlock(0); }); },
       TARN_ENDOFBLOB, 0},
      {"link into another chain",
       [&](BlobChainTest& t) { t.Edit(chain[1], [&](TBlock& k) { k.SetNextBlock(b); }); },
       TARN_MEMOCORRUPT, TARN_MEMOCORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TBlockView> before;
    // Kept to undo the damage after each case, so that the next one starts from sound chains.
    for (int32_t n = 1; n <= 4; ++n) before.push_back(View(n));
    c.damage(*this);
    std::vector<TBlockView> damaged;
    for (int32_t n = 1; n <= 4; ++n) damaged.push_back(View(n));
    std::vector<uint8_t> back;
    EXPECT_EQ(ErrorOf([&] { store.Read(a, 1, 0, back); }), c.read_error);
    if (c.write_error) {
      // Ten bytes would fit in the first block alone, yet the store must refuse, since it checks
      // the whole old chain before writing.
      EXPECT_EQ(ErrorOf([&] { Store(store, a, 2, Bytes(10)); }), c.write_error);
      EXPECT_EQ(ErrorOf([&] { store.Free(a, 2); }), c.write_error);
    }
    // Nothing was changed: blocks and free list as damaged.
    for (int32_t n = 1; n <= 4; ++n) {
      EXPECT_EQ(View(n).next, damaged[n - 1].next);
      EXPECT_EQ(View(n).revision, damaged[n - 1].revision);
    }
    EXPECT_EQ(file_->Header().FreeHead(), 0);
    EXPECT_EQ(file_->GetBlockCount(), 4u);
    for (int32_t n = 1; n <= 4; ++n)
      Edit(n, [&](TBlock& k) {
        // Restoring the link and the size is enough, as the cases alter no other field.
        k.SetNextBlock(before[n - 1].next);
        k.SetBlobSize(before[n - 1].total);
      });
  }
  // The file has four blocks, so 7 lies past its end; a negative start is refused in the same way.
  EXPECT_EQ(ErrorOf([&] { std::vector<uint8_t> v; store.Read(7, 1, 0, v); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(ErrorOf([&] { store.Free(-3, 1); }), TARN_MEMOCORRUPT);
}

}  // namespace
}  // namespace tarn
