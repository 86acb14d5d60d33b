// Open BLOBs of a cursor: open, read, write, free, limits, handles, posting
// and stale chains, on a real BLOB file with a stand-in cursor.
#include "db/table/open_blobs.h"

#include "db/table/blob_chain.h"
#include "db/table/blob_field_ref.h"
#include "db/table/blob_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class OpenBlobsTest : public BlobTableTest {};

// Follows one field through its life: opened empty, written, posted, freed, read back, emptied and
// posted again.
TEST_F(OpenBlobsTest, WriteReadAndEmptyThroughPosts) {
  std::vector<uint8_t> r = Record(1);
  // An empty field still gets a buffer and a handle; the value flag stays false until bytes
  // arrive.
  EXPECT_EQ(blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false), 0);
  EXPECT_LT(Ref(r, kMemo).Reference, 0);
  EXPECT_FALSE(Ref(r, kMemo).HasValue);
  const std::string text(989, 'q');
  Put(r, kMemo, 0, text);
  EXPECT_TRUE(Ref(r, kMemo).HasValue);
  Post(r);
  // The stored image carries the chain's first block, while the working record r still holds the
  // handle because the BLOB stays open after the post.
  const TBlobFieldRef stored = Ref(host_->stored[1], kMemo);
  EXPECT_EQ(stored.Reference, 1);
  EXPECT_TRUE(stored.HasValue);
  EXPECT_EQ(stored.Revision, 101);
  EXPECT_EQ(Blob(table_)->GetBlockCount(), 3u);
  blobs_->FreeBlob(kMemo, r.data(), true);
  // The field was empty when opened, so block 1 comes from the buffer's FirstBlock, which the post
  // updated.
  EXPECT_EQ(Ref(r, kMemo).Reference, 1);
  EXPECT_EQ(blobs_->Count(), 0u);

  // Read back from the stored image; then emptied, the chain is freed.
  std::vector<uint8_t> again = host_->stored[1];
  EXPECT_EQ(blobs_->OpenBlob(kMemo, again.data(), TBlobMode::Write, true, false), 989);
  EXPECT_EQ(ReadAll(again, kMemo), std::vector<uint8_t>(text.begin(), text.end()));
  blobs_->TruncateBlob(kMemo, again.data(), 0, true);
  EXPECT_FALSE(Ref(again, kMemo).HasValue);
  Post(again);
  EXPECT_EQ(Ref(host_->stored[1], kMemo).Reference, 0);
  EXPECT_FALSE(Ref(host_->stored[1], kMemo).HasValue);
  // The chain's three blocks were the whole file, and the free list now starts at block 3.
  EXPECT_EQ(Blob(table_)->Header().FreeHead(), 3);
  EXPECT_EQ(host_->reads, 0);  // every open ended its table read
}

TEST_F(OpenBlobsTest, CompressedFieldReadsBackAndStaysPlainInMemory) {
  std::vector<uint8_t> r = Record(1);
  blobs_->OpenBlob(kPacked, r.data(), TBlobMode::Write, true, false);
  const std::string text(5000, 'z');
  Put(r, kPacked, 0, text);
  Post(r);
  // Read while still open after the post: storing must not leave compressed bytes in the buffer.
  EXPECT_EQ(ReadAll(r, kPacked), std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(Blob(table_)->GetBlockCount(), 1u);  // the stream fits one block
  blobs_->FreeBlob(kPacked, r.data(), true);
  // The first buffer is gone, so this open has to read the chain from the file and unpack it.
  EXPECT_EQ(blobs_->OpenBlob(kPacked, r.data(), TBlobMode::Read, true, false), 5000);
  EXPECT_EQ(ReadAll(r, kPacked), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST_F(OpenBlobsTest, ModesOffsetsAndBounds) {
  std::vector<uint8_t> w = Record(1), ro = Record(2);
  blobs_->OpenBlob(kMemo, w.data(), TBlobMode::Write, true, false);
  // Writing past the end of an empty BLOB fills the gap, so ten zero bytes precede the text.
  Put(w, kMemo, 10, "hello");
  std::vector<uint8_t> expected(10, 0);
  for (char c : std::string("hello")) expected.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadAll(w, kMemo), expected);

  blobs_->OpenBlob(kMemo, ro.data(), TBlobMode::Read, true, false);
  Put(ro, kMemo, 0, "ignored");
  blobs_->TruncateBlob(kMemo, ro.data(), 40, true);
  EXPECT_EQ(blobs_->GetBlobSize(kMemo, ro.data(), true), 0);
  // New BLOBs go to the end of the list, so position 1 is the one opened for reading.
  EXPECT_FALSE(blobs_->Blobs()[1]->Modified);

  uint8_t buf[32];
  // The BLOB is 15 bytes long: offset 15 is its end and gives nothing, and offset 12 leaves the
  // last three bytes, "llo".
  EXPECT_EQ(blobs_->GetBlob(kMemo, w.data(), 15, buf, 4, true), 0u);
  EXPECT_EQ(blobs_->GetBlob(kMemo, w.data(), 12, buf, 30, true), 3u);
  EXPECT_EQ(buf[0], 'l');

  // Each call must raise 10029. The write at INT32_MAX fails by a single byte, since its offset
  // alone would still be in range.
  const struct {
    const char* what;
    std::function<void()> call;
  } bad[] = {
      {"negative read offset", [&] { blobs_->GetBlob(kMemo, w.data(), -1, buf, 1, true); }},
      {"negative read count", [&] { blobs_->GetBlob(kMemo, w.data(), 0, buf, -1, true); }},
      {"negative write offset", [&] { Put(w, kMemo, -4, "x"); }},
      {"write past 2^31 - 1", [&] { Put(w, kMemo, INT32_MAX, "x"); }},
      {"negative truncate", [&] { blobs_->TruncateBlob(kMemo, w.data(), -1, true); }},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.call), TARN_INVALIDBLOBLEN);
  }
  // The refused writes and truncation left the length alone, because the range is checked before
  // the buffer is touched.
  EXPECT_EQ(blobs_->GetBlobSize(kMemo, w.data(), true), 15);
}

TEST_F(OpenBlobsTest, HandlesUsesAndTheOpenLimit) {
  std::vector<uint8_t> r = Record(1);
  blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false);
  // Opening the same field again adds a use to the one buffer, so two frees are needed before it
  // goes.
  EXPECT_EQ(blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false), 0);
  ASSERT_EQ(blobs_->Count(), 1u);
  EXPECT_EQ(blobs_->Blobs()[0]->UseCount, 2);
  // The handle is the registry's, for this session only.
  const THandle<TBlobBuffer> handle{-Ref(r, kMemo).Reference};
  THandleRegistry& registry = GetEngine().Handles();
  EXPECT_EQ(registry.Find(handle, session_), blobs_->Blobs()[0].get());
  EXPECT_EQ(registry.Find(handle, NewSession()), nullptr);
  blobs_->FreeBlob(kMemo, r.data(), true);
  EXPECT_EQ(blobs_->Count(), 1u);
  blobs_->FreeBlob(kMemo, r.data(), true);
  EXPECT_EQ(blobs_->Count(), 0u);
  // No chain was ever stored for this record, so the last free puts back 0.
  EXPECT_EQ(Ref(r, kMemo).Reference, 0);
  EXPECT_EQ(registry.Find(handle, session_), nullptr);

  // Not open, freed twice, or opened by another cursor.
  EXPECT_EQ(ErrorOf([&] { blobs_->GetBlobSize(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorOf([&] { blobs_->FreeBlob(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);
  // A second cursor with its own list but the same registry and session. Its handle is live, yet
  // blobs_ must refuse it because lookups go through the cursor's own list.
  FakeBlobCursor other_host(*Blob(table_), fields_);
  TOpenBlobs other(other_host, session_, GetEngine().Handles());
  other.OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false);
  // The same foreign handle gives different codes: 9998 from an open, 10030 from the other calls.
  EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Read, true, false); }),
            TARN_INVALIDBLOBOFFSET);
  EXPECT_EQ(ErrorOf([&] { blobs_->GetBlobSize(kMemo, r.data(), true); }), TARN_INVALIDBLOBHANDLE);

  // An internal reader's release-pending BLOB, opened again for writing, stays.
  std::vector<uint8_t> p = Record(2);
  blobs_->OpenBlob(kMemo, p.data(), TBlobMode::Read, true, true);
  blobs_->OpenBlob(kMemo, p.data(), TBlobMode::Write, true, false);
  // The second open took over the pending use, hence 1 and not 2.
  EXPECT_EQ(blobs_->Blobs()[0]->UseCount, 1);
  EXPECT_FALSE(blobs_->Blobs()[0]->ReleasePending);

  std::vector<std::vector<uint8_t>> records;
  // Together with the BLOB of record 2 these 127 reach the limit of 128.
  for (int i = 0; i < 127; ++i) records.push_back(Record(10 + i));
  for (auto& rec : records) blobs_->OpenBlob(kMemo, rec.data(), TBlobMode::Read, true, true);
  EXPECT_EQ(blobs_->Count(), 128u);
  std::vector<uint8_t> one_more = Record(500);
  EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, one_more.data(), TBlobMode::Read, true, false); }),
            TARN_OPENBLOBLIMIT);
  blobs_->FreeAllBlobs(false);  // the release-pending ones go
  // The survivor is record 2's BLOB, whose release-pending flag the open for writing cleared.
  EXPECT_EQ(blobs_->Count(), 1u);
}

TEST_F(OpenBlobsTest, StaleChainReloadsOrReportsTheRecordGone) {
  // The second argument is the record id; the "another record" case below changes it to 78.
  std::vector<uint8_t> r = Record(1, 77);
  blobs_->OpenBlob(kMemo, r.data(), TBlobMode::Write, true, false);
  Put(r, kMemo, 0, "first");
  Post(r);
  blobs_->FreeBlob(kMemo, r.data(), true);
  const std::vector<uint8_t> old_image = host_->stored[1];

  // Another cursor rewrites the BLOB.
  std::vector<uint8_t> theirs = host_->stored[1];
  blobs_->OpenBlob(kMemo, theirs.data(), TBlobMode::Write, true, false);
  Put(theirs, kMemo, 0, "second!");
  Post(theirs);
  blobs_->FreeBlob(kMemo, theirs.data(), true);

  // The old image names a revision that has since been replaced, so the first load is stale and
  // the open goes back to the stored record.
  std::vector<uint8_t> mine = old_image;
  // Length 7 is "second!"; the old text would give 5.
  EXPECT_EQ(blobs_->OpenBlob(kMemo, mine.data(), TBlobMode::Read, true, false), 7);
  EXPECT_EQ(Ref(mine, kMemo).Revision, Ref(host_->stored[1], kMemo).Revision);
  blobs_->FreeBlob(kMemo, mine.data(), true);

  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  } gone[] = {
      {"deleted", [](std::vector<uint8_t>& s) { s[kRecordStatusOffset] = kRecordDeleted; }},
      {"another record", [](std::vector<uint8_t>& s) { PutLE32(&s[kRecordIDOffset], 78); }},
  };
  for (const auto& c : gone) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> saved = host_->stored[1];
    c.change(host_->stored[1]);
    mine = old_image;
    EXPECT_EQ(ErrorOf([&] { blobs_->OpenBlob(kMemo, mine.data(), TBlobMode::Read, true, false); }),
              TARN_KEYORRECDELETED);
    // A failed open must leave neither a list entry nor a begun table read.
    EXPECT_EQ(blobs_->Count(), 0u);
    EXPECT_EQ(host_->reads, 0);
    // Puts the image back so that the next case starts from a live record with the right id.
    host_->stored[1] = saved;
  }
}

TEST_F(OpenBlobsTest, OneWritePassServesOneRecord) {
  std::vector<uint8_t> a = Record(1), b = Record(2);
  blobs_->OpenBlob(kMemo, a.data(), TBlobMode::Write, true, false);
  blobs_->OpenBlob(kPacked, a.data(), TBlobMode::Write, true, false);
  Put(a, kMemo, 0, "one");
  Put(a, kPacked, 0, "two");
  // Two changed fields of one record may go in the same pass.
  EXPECT_TRUE(blobs_->WriteBlobs());
  EXPECT_FALSE(blobs_->WriteBlobs());  // nothing changed since
  TBlobChainStore store(*Blob(table_), nullptr);
  // The reference stays valid while the list grows, since the list holds pointers and the buffers
  // themselves do not move.
  TBlobBuffer& memo = *blobs_->Blobs()[0];
  // Reads the chain from the file by the buffer's current block and revision, so it shows what was
  // stored and not the bytes in memory.
  auto stored = [&] {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(store.Read(memo.FirstBlock, memo.Revision, 0, bytes), TBlobLoad::Loaded);
    return std::string(bytes.begin(), bytes.end());
  };
  const uint32_t blocks = Blob(table_)->GetBlockCount();

  // Changed BLOBs of two records: refused before anything is written.
  blobs_->OpenBlob(kMemo, b.data(), TBlobMode::Write, true, false);
  Put(a, kMemo, 0, "uno");
  Put(b, kMemo, 0, "dos");
  EXPECT_EQ(ErrorOf([&] { blobs_->WriteBlobs(); }), TARN_MEMOCORRUPT);
  EXPECT_EQ(stored(), "one");
  // Freeing drops "dos" unwritten, which leaves changes of record 1 alone for the next pass.
  blobs_->FreeBlob(kMemo, b.data(), true);

  // A store that fails half-way (its first block rewritten, then a free list
  // that names no block) is put back by the record-write journal, and the
  // open BLOB keeps its state for the next try.
  const std::string big(5000, 'x');
  Put(a, kMemo, 0, big);
  const int32_t head = Blob(table_)->Header().FreeHead();
  // Five past the block count, so the store fails when it needs a further block for the longer
  // text.
  Blob(table_)->SetFreeBlock(static_cast<int32_t>(blocks) + 5);
  table_->BeginRecordWrite();
  EXPECT_EQ(ErrorOf([&] { blobs_->WriteBlobs(); }), TARN_MEMOCORRUPT);
  table_->UndoRecordWrite();
  // The bad head was set before the record write began, so the test puts the old one back itself.
  Blob(table_)->SetFreeBlock(head);
  EXPECT_EQ(Blob(table_)->GetBlockCount(), blocks);
  EXPECT_EQ(stored(), "one");
  EXPECT_TRUE(memo.Modified);
  // Modified survived the failure, so a second call stores the text without another Put.
  EXPECT_TRUE(blobs_->WriteBlobs());
  EXPECT_EQ(stored(), big);
}

}  // namespace
}  // namespace tarn
