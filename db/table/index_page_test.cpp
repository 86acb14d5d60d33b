// Index pages pack and unpack for every compression mode, unique flag and key
// length, against a reference packer written from the page format.
#include "db/table/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/engine/storage/index_descriptor.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/index_key_test_support.h"

namespace tarn {
namespace {

// With the 13-byte header this leaves 1011 bytes for packed entries, the figure behind the entry
// counts and capacities below.
constexpr uint32_t kPage = 1024;

using TKey = TTestKey;

// L: equal leading bytes with the previous key (at most K and 254).
int RefLeading(const TKey* prev, const TKey& key) {
  // The first key of a page has no predecessor, so nothing is shared. The loop indexes both keys
  // with one bound, so they must be equally long.
  if (!prev) return 0;
  int n = 0;
  while (n < static_cast<int>(key.size()) && n < 254 && (*prev)[n] == key[n]) ++n;
  return n;
}

// T: trailing zeros, never touching the 4-byte suffix of a non-unique key.
int RefTrailing(const TKey& key, int lead, bool unique) {
  const int k = static_cast<int>(key.size());
  // The scan runs backwards from the last byte that may be dropped: the final byte of a unique
  // key, or the one just before the 4-byte suffix of a non-unique key.
  int from = unique ? k - 1 : k - 5;
  // Bytes already counted as leading are excluded, so L and T can never cover the same byte and
  // the packed length never goes negative.
  int limit = unique ? k - lead : k - lead - 4;
  // With fewer than five bytes left after the shared ones, the suffix takes all of them and no
  // zero can be dropped.
  if (!unique && k - lead < 5) return 0;
  int n = 0;
  while (n < limit && n < 254 && from - n >= 0 && key[from - n] == 0) ++n;
  return n;
}

void Put(std::vector<uint8_t>& out, const uint8_t* p, int n) { out.insert(out.end(), p, p + n); }

// The packed entries of a leaf as the format table gives them.
std::vector<uint8_t> ReferencePack(const std::vector<TKey>& keys, const std::vector<int32_t>& values,
                                   uint8_t c, bool unique, int& packed_size) {
  std::vector<uint8_t> out;
  packed_size = 0;
  for (std::size_t a = 0; a < keys.size(); ++a) {
    const TKey& key = keys[a];
    const int k = static_cast<int>(key.size());
    // A mode that stores no L must use 0 here. Otherwise RefTrailing would stop at shared bytes
    // which that mode still has to write or drop itself.
    const int lead = (c == icDuplicateByte || c == icFull) ? RefLeading(a ? &keys[a - 1] : nullptr, key) : 0;
    const int trail = (c == icTrailingByte || c == icFull) ? RefTrailing(key, lead, unique) : 0;
    uint8_t value[4];
    PutLE32(value, static_cast<uint32_t>(values[a]));
    const std::size_t start = out.size();
    switch (c) {
      case icNone:
        Put(out, key.data(), k);
        break;
      case icDuplicateByte:
        out.push_back(static_cast<uint8_t>(lead));
        Put(out, key.data() + lead, k - lead);
        break;
      case icTrailingByte:
        out.push_back(static_cast<uint8_t>(trail));
        if (unique) {
          Put(out, key.data(), k - trail);
        } else {
          // The dropped zeros of a non-unique key lie in its middle, so the key goes out in two
          // parts. With K = 9 and T = 4 that is 1 byte, then the 4-byte suffix.
          Put(out, key.data(), k - trail - 4);
          Put(out, key.data() + k - 4, 4);
        }
        break;
      case icFull:
        out.push_back(static_cast<uint8_t>(lead));
        out.push_back(static_cast<uint8_t>(trail));
        // When L reaches into the suffix, the split form would give a negative length: K = 9 and L
        // = 7 make 9 - 0 - 4 - 7 = -2. T is 0 in that case, so the 2 remaining bytes are written
        // in one piece.
        if (unique || k - lead < 5) {
          Put(out, key.data() + lead, k - trail - lead);
        } else {
          Put(out, key.data() + lead, k - trail - 4 - lead);
          Put(out, key.data() + k - 4, 4);
        }
        break;
    }
    Put(out, value, 4);
    // An uncompressed page keeps no packed size, so the expected header field stays 0 in that
    // mode.
    if (c != icNone) packed_size += static_cast<int>(out.size() - start);
  }
  return out;
}

struct TMode {
  uint8_t compression;
  bool unique;
  int key_length;
};

class IndexPageMatrix : public ::testing::TestWithParam<TMode> {};

// Builds a leaf out of order, compares its image with the reference, loads and saves it again,
// then empties it entry by entry. The packed size is checked against an independent result after
// the inserts and after each delete.
TEST_P(IndexPageMatrix, LeafPacksAsTheFormatSaysAndUnpacksToTheSameEntries) {
  const TMode m = GetParam();
  // An entry packs to at most K + 6 bytes: two length bytes, the key and the value. Keeping to 3
  // to 20 entries makes any key content fit: K = 300 gives the minimum of 3, at most 918 of the
  // 1011 bytes.
  const int entries = std::max(3, std::min(20, static_cast<int>((kPage - 13) / (m.key_length + 6)) - 1));
  const std::vector<TKey> keys = SortedTestKeys(m.key_length, m.unique, entries, 7u * m.key_length + m.compression, TKeyBytes::Any);
  std::vector<int32_t> values;
  // Inserted out of order: every insertion keeps L, T and the packed size right.
  TPage page(kPage);
  page.Clear(255);
  // The format must follow Clear, which resets the parameters, and precede the first insert, since
  // the key length fixes where each entry lies.
  page.SetFormat(static_cast<uint16_t>(m.key_length), m.unique, false, m.compression);
  page.SetKind(pkLeaf);
  std::vector<std::size_t> order(keys.size());
  // Steps of 7 scatter the inserts: 20 entries go in as 0, 7, 14, 1, 8 and so on. This visits
  // every slot unless the count is divisible by 7; 14 entries would give only 0 and 7, which the
  // placed flags and the second loop allow for.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 7) % order.size();
  std::vector<bool> placed(keys.size(), false);
  for (std::size_t i : order) {
    if (placed[i]) continue;
    int position = 0;
    // Counts the smaller keys already present, which is the entry to insert after. With keys 0, 7
    // and 14 placed, key 1 gets position 1 and becomes entry 2.
    for (std::size_t j = 0; j < i; ++j) position += placed[j] ? 1 : 0;
    page.InsertKey(keys[i].data(), position);
    page.SetValue(position, static_cast<int32_t>(1000 + i));
    // This has to follow each insert directly: the new key also becomes the predecessor of the
    // entry after it, whose L may change.
    page.UpdateCompression(position, true);
    placed[i] = true;
  }
  for (std::size_t i = 0; i < order.size(); ++i)
    if (!placed[i]) {
      // Going upwards, all keys below i are in place by now, so i itself is the number of entries
      // before it.
      int position = static_cast<int>(i);
      page.InsertKey(keys[i].data(), position);
      page.SetValue(position, static_cast<int32_t>(1000 + i));
      page.UpdateCompression(position, true);
    }
  for (std::size_t i = 0; i < keys.size(); ++i) values.push_back(static_cast<int32_t>(1000 + i));
  int packed_size = 0;
  const std::vector<uint8_t> reference = ReferencePack(keys, values, m.compression, m.unique, packed_size);
  // Checked before SaveToDisk, which recomputes the packed size and would hide an error in the
  // incremental upkeep.
  EXPECT_EQ(page.GetPackedSize(), packed_size);

  // The non-zero fill exposes any byte that saving leaves unwritten, above all in the tail that
  // must be zeroed.
  std::vector<uint8_t> image(kPage, 0xEE);
  page.SaveToDisk(image.data());
  EXPECT_EQ(image[0], pkLeaf);
  EXPECT_EQ(GetLE16(&image[1]), keys.size());
  EXPECT_EQ(GetLE16(&image[11]), packed_size);
  // Stops here if the reference is too long, since the comparison below would then read past the
  // end of the image.
  ASSERT_LE(reference.size(), kPage - 13);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), image.begin() + 13));
  EXPECT_TRUE(std::all_of(image.begin() + 13 + static_cast<std::ptrdiff_t>(reference.size()), image.end(),
                          [](uint8_t b) { return b == 0; }));

  TPage back(kPage);
  back.Clear(255);
  // The image carries neither key length nor compression, so the loading page needs the same
  // format beforehand. The kind and entry count come from the image.
  back.SetFormat(static_cast<uint16_t>(m.key_length), m.unique, false, m.compression);
  back.LoadFromDisk(image.data());
  ASSERT_EQ(back.GetKeyCount(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(TKey(back.GetKey(static_cast<int>(i + 1)), back.GetKey(static_cast<int>(i + 1)) + m.key_length), keys[i]);
    EXPECT_EQ(back.GetValue(static_cast<int>(i + 1)), values[i]);
    EXPECT_EQ(back.GetLeading(static_cast<int>(i + 1)), page.GetLeading(static_cast<int>(i + 1)));
    EXPECT_EQ(back.GetTrailing(static_cast<int>(i + 1)), page.GetTrailing(static_cast<int>(i + 1)));
  }
  std::vector<uint8_t> again(kPage, 0);
  back.SaveToDisk(again.data());
  EXPECT_EQ(again, image);

  // Deleting keeps the bookkeeping incremental and right.
  while (back.GetKeyCount() > 0) {
    // Taking the middle entry gives the deleted one neighbours on both sides until few are left,
    // so the successor's L has to be worked out against a new predecessor.
    int position = (back.GetKeyCount() + 1) / 2;
    // Must run before DeleteKey, while the entry and its key can still be read.
    back.UpdateCompression(position, false);
    back.DeleteKey(position);
    // Read before RecomputePackedSize overwrites the field with the value counted afresh.
    const int incremental = back.GetPackedSize();
    back.RecomputePackedSize();
    ASSERT_EQ(incremental, back.GetPackedSize());
  }
}

// Gives 4 x 2 x 7 = 56 modes. K = 5 leaves a non-unique key a single byte before its suffix, and K
// = 300 exceeds the 254 limit of a length byte.
std::vector<TMode> AllModes() {
  std::vector<TMode> modes;
  for (uint8_t c = 0; c <= 3; ++c)
    for (bool unique : {true, false})
      for (int k : {5, 6, 9, 10, 17, 68, 300})
        modes.push_back({c, unique, k});
  return modes;
}

INSTANTIATE_TEST_SUITE_P(AllModes, IndexPageMatrix, ::testing::ValuesIn(AllModes()),
                         [](const ::testing::TestParamInfo<TMode>& info) {
                           // The test framework needs unique names of letters, digits and
                           // underscores, such as C3NonUniqueK300.
                           return "C" + std::to_string(info.param.compression) +
                                  (info.param.unique ? "Unique" : "NonUnique") + "K" +
                                  std::to_string(info.param.key_length);
                         });

TEST(IndexPage, InteriorPagesPackKeyValueAndCountUnlessNoCounts) {
  for (bool no_counts : {false, true}) {
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(9, false, no_counts, icFull);  // interior pages are never compressed
    page.SetKind(pkRootInterior);
    const uint8_t a[9] = {1, 2, 3, 0, 0, 0, 0, 0, 7}, b[9] = {1, 2, 4, 0, 0, 0, 0, 0, 8};
    int position = 0;
    page.InsertKey(a, position);
    page.SetValue(position, 11);
    page.SetCount(position, 40);
    // The first insert left position at 1, so this key goes in after it as entry 2.
    page.InsertKey(b, position);
    page.SetValue(position, 12);
    page.SetCount(position, 2);
    // Does nothing on an interior page: it is not compressed and its packed size is 0, so the call
    // returns at once.
    page.UpdateCompression(position, true);
    EXPECT_EQ(page.GetPackedSize(), 0);
    EXPECT_EQ(page.TotalCount(), no_counts ? 0 : 42);
    EXPECT_EQ(page.CountBefore(2), no_counts ? 0 : 40);
    std::vector<uint8_t> image(kPage, 0xEE);
    page.SaveToDisk(image.data());
    // 9 key bytes and a 4-byte value make 13; the count adds 4. The second entry therefore starts
    // at offset 26 or 30.
    const std::size_t entry = no_counts ? 13 : 17;
    EXPECT_TRUE(std::all_of(image.begin() + 13 + 2 * static_cast<std::ptrdiff_t>(entry), image.end(),
                            [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13, image.begin() + 22), std::vector<uint8_t>(a, a + 9));
    EXPECT_EQ(GetLE32(&image[22]), 11u);
    if (!no_counts) {
      EXPECT_EQ(GetLE32(&image[26]), 40u);
    }
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13 + static_cast<std::ptrdiff_t>(entry),
                                   image.begin() + 22 + static_cast<std::ptrdiff_t>(entry)),
              std::vector<uint8_t>(b, b + 9));
    TPage back(kPage);
    back.Clear(255);
    back.SetFormat(9, false, no_counts, icFull);
    back.LoadFromDisk(image.data());
    EXPECT_EQ(back.GetValue(2), 12);
    EXPECT_EQ(back.GetCount(2), no_counts ? 0 : 2);
  }
}

// The worked examples of the page format.
TEST(IndexPage, FormatExamples) {
  {  // compression 1, K = 5, keys differing in the last byte: L = 4, 1 byte, value.
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(5, true, false, icDuplicateByte);
    page.SetKind(pkRootLeaf);
    const uint8_t k1[5] = {1, 0x80, 0, 0, 1}, k2[5] = {1, 0x80, 0, 0, 2};
    int p = 0;
    page.InsertKey(k1, p);
    page.SetValue(p, 1);
    page.UpdateCompression(p, true);
    page.InsertKey(k2, p);
    page.SetValue(p, 2);
    page.UpdateCompression(p, true);
    EXPECT_EQ(page.GetLeading(2), 4);
    std::vector<uint8_t> image(kPage);
    page.SaveToDisk(image.data());
    const std::vector<uint8_t> second = {4, 2, 2, 0, 0, 0};
    // The first entry takes 1 + 5 + 4 = 10 bytes, as it shares nothing. The second needs only L,
    // one key byte and the value, 6 bytes.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13 + 10, image.begin() + 13 + 16), second);
    EXPECT_EQ(page.GetPackedSize(), 10 + 6);
  }
  {  // compression 2, unique, K = 10, two bytes then 8 zeros: T = 8, 7 bytes.
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(10, true, false, icTrailingByte);
    page.SetKind(pkLeaf);
    const uint8_t key[10] = {0x31, 0x32, 0, 0, 0, 0, 0, 0, 0, 0};
    int p = 0;
    page.InsertKey(key, p);
    page.SetValue(p, 77);
    page.UpdateCompression(p, true);
    EXPECT_EQ(page.GetTrailing(1), 8);
    EXPECT_EQ(page.GetPackedSize(), 7);
    std::vector<uint8_t> image(kPage);
    page.SaveToDisk(image.data());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 13, image.begin() + 20),
              (std::vector<uint8_t>{8, 0x31, 0x32, 77, 0, 0, 0}));
    TPage back(kPage);
    back.Clear(255);
    back.SetFormat(10, true, false, icTrailingByte);
    back.LoadFromDisk(image.data());
    EXPECT_EQ(std::vector<uint8_t>(back.GetKey(1), back.GetKey(1) + 10), std::vector<uint8_t>(key, key + 10));
  }
  {  // compression 2, non-unique: zeros inside the last 4 key bytes stay.
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(9, false, false, icTrailingByte);
    page.SetKind(pkLeaf);
    const uint8_t key[9] = {0x31, 0, 0, 0, 0, 0, 0, 1, 0};
    int p = 0;
    page.InsertKey(key, p);
    page.UpdateCompression(p, true);
    // The scan starts at index 4 and passes four zeros before meeting 0x31. The zero in the last
    // byte belongs to the suffix and is kept.
    EXPECT_EQ(page.GetTrailing(1), 4);
    EXPECT_EQ(page.GetPackedSize(), 9 - 4 + 5);
  }
  {  // no entries: nothing after the header; a data page is copied raw.
    TPage page(kPage);
    page.Clear(255);
    page.SetKind(pkLeaf);
    std::vector<uint8_t> image(kPage, 0xEE);
    page.SaveToDisk(image.data());
    // Byte 0 is skipped because it holds the leaf kind, which is not zero; the rest of the header
    // is zero too.
    EXPECT_TRUE(std::all_of(image.begin() + 1, image.end(), [](uint8_t b) { return b == 0; }));
    TPage data(kPage);
    data.Clear(255);
    data.SetKind(pkData);
    data.SetKeyCount(0);
    // The area must be sized for raw data before DataArea is written up to its last byte.
    data.SizeForData();
    for (uint32_t i = 0; i < kPage - 13; ++i) data.DataArea()[i] = static_cast<uint8_t>(i);
    data.SaveToDisk(image.data());
    EXPECT_EQ(image[13 + 200], 200);
    TPage back(kPage);
    back.Clear(255);
    back.LoadFromDisk(image.data());
    EXPECT_EQ(back.DataArea()[kPage - 14], static_cast<uint8_t>(kPage - 14));
  }
  {  // deleting the only entry leaves count 0 and position 0
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(5, true, false, icNone);
    page.SetKind(pkRootLeaf);
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    int p = 0;
    page.InsertKey(key, p);
    page.DeleteKey(p);
    EXPECT_EQ(page.GetKeyCount(), 0);
    EXPECT_EQ(p, 0);
    // Entry 1 no longer exists, and an out-of-range number reads as 0 instead of leftover bytes.
    EXPECT_EQ(page.GetValue(1), 0);
  }
}

TEST(IndexPage, CapacitiesAtPageSize1024) {
  struct TCase {
    uint8_t kind;
    uint16_t k;
    // The expected capacity is 1011 divided by the stored entry size, rounded down: 1011 / (5 + 4)
    // = 112 for a leaf, and 1011 / (5 + 8) = 77 for an interior page with counts.
    bool no_counts;
    int capacity;
  } cases[] = {{pkLeaf, 5, false, 112}, {pkRootInterior, 5, false, 77}, {pkInterior, 5, true, 112},
               {pkLeaf, 68, true, 14}, {pkInterior, 68, false, 13}};
  for (const TCase& c : cases) {
    TPage page(kPage);
    page.Clear(255);
    page.SetFormat(c.k, true, c.no_counts, icNone);
    page.SetKind(c.kind);
    EXPECT_EQ(page.Capacity(), c.capacity);
    std::vector<uint8_t> key(c.k, 0);
    for (int i = 0; i <= c.capacity; ++i) {
      // Also asked when the page holds exactly its capacity, which does not yet count as full. In
      // memory a page must hold one entry more than fits on disk.
      EXPECT_FALSE(page.IsFull());
      key[c.k - 1] = static_cast<uint8_t>(i);
      key[c.k - 2] = static_cast<uint8_t>(i >> 8);
      int p = i;
      page.InsertKey(key.data(), p);
    }
    EXPECT_TRUE(page.IsFull());  // the (capacity + 1)th entry makes it full
  }
  // A compressed leaf is full when its packed entries exceed P - 13.
  TPage page(kPage);
  page.Clear(255);
  page.SetFormat(10, true, false, icFull);
  page.SetKind(pkLeaf);
  std::vector<uint8_t> key(10, 0);
  int inserted = 0;
  // Keys differ in their first two bytes and end in eight zeros, so after the first they pack to 7
  // bytes: L, T, one key byte and the value. That is far below the 14 of an uncompressed entry, so
  // many more fit.
  while (!page.IsFull()) {
    key[0] = static_cast<uint8_t>(inserted >> 8);
    key[1] = static_cast<uint8_t>(inserted);
    int p = inserted;
    page.InsertKey(key.data(), p);
    page.UpdateCompression(p, true);
    ++inserted;
  }
  EXPECT_GT(inserted, page.Capacity());
  EXPECT_GT(page.GetPackedSize(), kPage - 13);
}

// A copy carries the whole state of a page into one that held more entries
// of another index: it saves the same image, changes the same way after, and
// entries it grows by read as zero, not as the bytes it held before.
TEST(IndexPage, CopyHoldsTheSourceStateOverAFullerPage) {
  for (uint8_t kind : {pkLeaf, pkInterior}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int k = 9;
    const std::vector<TKey> keys = SortedTestKeys(k, false, 12, 5u + kind, TKeyBytes::Few);
    TPage source(kPage);
    source.Clear(255);
    source.SetFormat(static_cast<uint16_t>(k), false, false, icFull);
    source.SetKind(kind);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      int p = static_cast<int>(i);
      source.InsertEntry(keys[i].data(), p, static_cast<int32_t>(100 + i), static_cast<int32_t>(3 + i));
      source.UpdateCompression(p, true);
    }
    source.SetPrevPage(7);
    source.SetNextPage(9);
    // The target held twice as many entries of other bytes and another format.
    TPage copy(kPage);
    copy.Clear(255);
    // Every parameter but the key length differs from the source, so a copy that failed to bring
    // them along would save another image.
    copy.SetFormat(static_cast<uint16_t>(k), true, true, icNone);
    copy.SetKind(pkRootLeaf);
    const std::vector<uint8_t> stale(k, 0xAB);
    for (std::size_t i = 0; i < 2 * keys.size(); ++i) {
      int p = static_cast<int>(i);
      copy.InsertEntry(stale.data(), p, -1, -1);
      copy.SetTrailing(p, 3);
    }
    copy.Assign(source);

    // Two different fills keep a byte that neither save writes from comparing equal.
    std::vector<uint8_t> want(kPage, 0xEE), got(kPage, 0x11);
    source.SaveToDisk(want.data());
    copy.SaveToDisk(got.data());
    EXPECT_EQ(got, want);
    ASSERT_EQ(copy.GetKeyCount(), keys.size());
    EXPECT_EQ(copy.TotalCount(), source.TotalCount());
    EXPECT_EQ(copy.GetPackedSize(), source.GetPackedSize());

    // An insert in the middle and one at the end change both alike.
    const std::vector<uint8_t> extra = {0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0x09};
    for (TPage* page : {&source, &copy}) {
      int middle = 3, end = page->GetKeyCount();
      page->InsertEntry(extra.data(), middle, 55, 1);
      page->UpdateCompression(middle, true);
      page->InsertEntry(stale.data(), end, 56, 1);
      page->UpdateCompression(end, true);
    }
    source.SaveToDisk(want.data());
    copy.SaveToDisk(got.data());
    EXPECT_EQ(got, want);

    // Entries added by raising the count start zeroed.
    const int before = copy.GetKeyCount();
    // Raises the count from 14 to 28. Entries 15 to 24 lie where the target held 0xAB keys before
    // the copy, so stale bytes would show here.
    copy.SetKeyCount(static_cast<uint16_t>(2 * keys.size() + 4));
    for (int a = before + 1; a <= copy.GetKeyCount(); ++a) {
      EXPECT_EQ(copy.GetValue(a), 0) << a;
      EXPECT_EQ(copy.GetTrailing(a), 0) << a;
      EXPECT_TRUE(std::all_of(copy.GetKey(a), copy.GetKey(a) + k, [](uint8_t b) { return b == 0; })) << a;
    }
  }
  // A data page's state is its whole area.
  TPage data(kPage);
  data.Clear(255);
  data.SetKind(pkData);
  data.SizeForData();
  for (uint32_t i = 0; i < kPage - TPage::kHeaderSize; ++i) data.DataArea()[i] = static_cast<uint8_t>(i * 7 + 1);
  TPage copy(kPage);
  copy.Clear(255);
  // The copy never called SizeForData itself, so Assign has to provide room for all 1011 bytes.
  copy.Assign(data);
  EXPECT_TRUE(std::equal(data.DataArea(), data.DataArea() + (kPage - TPage::kHeaderSize), copy.DataArea()));
}

TEST(IndexPage, DamagedImagesAreRefusedNotOverrun) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> head;
  } cases[] = {
      {"count beyond the page", {2, 0xFF, 0x7F}},
      {"leading count on the first entry", {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"trailing count above the key", {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}},
      {"unknown kind with entries", {9, 1, 0}},
      {"more entries than the smallest packed entry allows", {2, 0x60, 0x01}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites only the first bytes, and the filler stands in the rest. The counts are
    // little-endian: 0x60, 0x01 is 352 entries, while even 6-byte entries, the smallest in this
    // format, number at most 168 in 1011 bytes.
    std::vector<uint8_t> image(kPage, 0x55);
    std::copy(c.head.begin(), c.head.end(), image.begin());
    TPage page(kPage);
    page.Clear(255);
    // Full compression puts L at offset 13 and T at offset 14, where the damaged lengths 3 and 200
    // are placed; T may not exceed the key length of 10.
    page.SetFormat(10, true, false, icFull);
    EXPECT_ANY_THROW(page.LoadFromDisk(image.data()));
  }
}

}  // namespace
}  // namespace tarn
