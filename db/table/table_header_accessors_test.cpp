// The shared open table's data header counters, forwarded to the data file:
// what each accessor changes in the header image and then on disk.
#include "db/table/le_bytes.h"
#include "db/table/table_header.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

class TableHeaderAccessorsTest : public TableFilesTest {
 protected:
  int32_t DiskHeader32(std::size_t at) {
    const std::vector<uint8_t> bytes = ReadFile("T.dat");
    return bytes.size() >= at + 4 ? static_cast<int32_t>(GetLE32(bytes.data() + at)) : -1;
  }
};

TEST_F(TableHeaderAccessorsTest, CountersChangeTheHeaderImageAndReachTheFileAtFlush) {
  TDataTable* t = Create("T", SampleDefinition());
  t->FlushBuffers(false, true, false, false, false);
  struct {
    const char* what;
    std::function<int32_t()> change;  // answers the value now expected
    std::function<int32_t()> read;
    std::size_t offset;
  } cases[] = {
      {"record count set", [&] { t->SetRecordCount(7); return 7; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"record count raised", [&] { t->IncRecordCount(); return 8; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"record count lowered", [&] { t->DecRecordCount(); t->DecRecordCount(); return 6; },
       [&] { return t->GetRecordCount(); }, TTableFileHeader::kRecordCount},
      {"last RecordID set", [&] { t->SetLastRecordID(41); return 41; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"next RecordID", [&] { return t->NextRecordID() == 42 ? 42 : -2; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"RecordID wraps to 1",
       [&] { t->SetLastRecordID(2147483647); return t->NextRecordID() == 1 ? 1 : -2; },
       [&] { return t->GetLastRecordID(); }, TTableFileHeader::kLastRecordID},
      {"autoinc set", [&] { t->SetLastAutoInc(1000); return 1000; },
       [&] { return t->GetLastAutoInc(); }, TTableFileHeader::kLastAutoInc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t on_disk = DiskHeader32(c.offset);
    const uint32_t changes = t->GetDataChangeCount();
    const int32_t expected = c.change();
    EXPECT_EQ(c.read(), expected);
    EXPECT_TRUE(Data(t)->IsHeaderChanged());
    EXPECT_EQ(DiskHeader32(c.offset), on_disk);  // nothing written yet
    t->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(DiskHeader32(c.offset), expected);
    EXPECT_EQ(t->GetDataChangeCount(), changes + 1);
    EXPECT_FALSE(Data(t)->IsHeaderChanged());
  }
  // The BLOB revision counter runs on its own.
  const int32_t revision = t->NextBlobRevision();
  EXPECT_EQ(t->NextBlobRevision(), revision + 1);
  Close(t);
}

TEST_F(TableHeaderAccessorsTest, FreeRecordSlotIsTheListHeadOrTheNextRecord) {
  TDataTable* t = Create("T", SampleDefinition());
  for (uint32_t n = 1; n <= 4; ++n) PutRecord(t, n, 1);
  EXPECT_EQ(t->GetFreeRecordSlot(), 5);
  t->SetFreeRecordHead(2);
  EXPECT_EQ(t->GetFreeRecordSlot(), 2);
  t->SetFreeRecordHead(9);  // names no record
  EXPECT_EQ(ErrorOf([&] { t->GetFreeRecordSlot(); }), TARN_FILECORRUPT);
  t->SetFreeRecordHead(0);
  EXPECT_EQ(t->GetFreeRecordSlot(), 5);
  t->FlushBuffers(false, true, false, false, false);
  Close(t);
}

}  // namespace
}  // namespace tarn
