// Upgrade of an older table built byte by byte in format 3 (a 127-byte data
// header, 768-byte field descriptors, 9-byte record headers, BLOB references
// as byte offsets, a 4,096-byte index header): the records keep their values,
// BLOB references become block numbers with revision stamps 1 to 20, reserved
// field names and old default keywords are renamed, every index is rebuilt,
// and the old files stay under the upgrade names.  A current table is left
// alone; a failure in the BLOB step leaves the old table as it was.
#include "db/table/table_upgrade.h"

#include "db/table/maintenance_test_support.h"
#include "db/table/index_file.h"
#include "db/table/text_index_param_pages.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/exception.h"

namespace tarn::testing_support {
namespace {

using TLines = std::vector<std::string>;

constexpr int kRecords = 10;
constexpr int32_t kOldBlock = 96;  // a multiple of 8: the blocks keep their size
// Old record: 9-byte header, ID at 9 (1 + 4), RecordHash (a string of 10) at
// 14, Stamp (a timestamp) at 40, Notes at 50 and Pic at 55 (1 + a 4-byte
// byte offset each).
constexpr uint16_t kOldRecordSize = 64;

void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) { PutLE16(&b[at], v); }
void Put32(std::vector<uint8_t>& b, std::size_t at, int32_t v) { PutLE32(&b[at], static_cast<uint32_t>(v)); }
void PutShort(std::vector<uint8_t>& b, std::size_t at, const std::string& s) {
  b[at] = static_cast<uint8_t>(s.size());
  std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}
std::string NoteOf(int n) { return n == kRecords ? std::string(150, 'z') : "note " + std::to_string(n); }

class TableUpgradeTest : public MaintenanceTest {
 protected:
  // T.dat, T.idx and T.blb of a format 3 table: record 4 deleted, record n's
  // Notes in block n (record 10's over blocks 10 and 11), Pic always null.
  void WriteOldTable() {
    const int fields = 5;
    std::vector<uint8_t> dat(127 + 768 * fields + kRecords * kOldRecordSize, 0);
    dat[8] = 3;
    Put32(dat, 4, kOldBlock);
    Put32(dat, 9, 0);
    Put32(dat, 13, kRecords + 1);
    Put32(dat, 17, kRecords);
    Put16(dat, 21, kOldRecordSize);
    Put16(dat, 23, fields);
    Put16(dat, 25, 2);
    PutShort(dat, 35, "Old table");
    Put16(dat, 107, 1);
    struct TOldField {
      const char* name;
      uint8_t type, sub, size;
      uint16_t offset;
      const char* def;
    } defs[fields] = {{"ID", TEngineDataType::Integer, 0, 0, 9, ""},
                      {"RecordHash", TEngineDataType::String, 0, 10, 14, ""},
                      {"Stamp", TEngineDataType::TimeStamp, 0, 0, 40, "NOW"},
                      {"Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo, 0, 50, ""},
                      {"Pic", TEngineDataType::Blob, TEngineDataType::SubTypeGraphic, 0, 55, ""}};
    for (int i = 0; i < fields; ++i) {
      const std::size_t d = 127 + 768 * static_cast<std::size_t>(i);
      Put16(dat, d, static_cast<uint16_t>(i + 1));
      PutShort(dat, d + 2, defs[i].name);
      dat[d + 84] = defs[i].type;
      dat[d + 85] = defs[i].sub;
      dat[d + 86] = defs[i].size;
      Put16(dat, d + 90, defs[i].offset);
      PutShort(dat, d + 196, defs[i].def);
    }
    std::vector<uint8_t> blb(512 + (kRecords + 1) * kOldBlock, 0);
    Put32(blb, 13, static_cast<int32_t>(blb.size()));  // end of file, a byte offset
    auto block_at = [](int b) { return 512 + static_cast<std::size_t>(b - 1) * kOldBlock; };
    for (int n = 1; n <= kRecords; ++n) {
      const std::size_t r = 127 + 768 * fields + static_cast<std::size_t>(n - 1) * kOldRecordSize;
      dat[r] = n == 4 ? 1 : 0;
      Put32(dat, r + 5, n);
      dat[r + 9] = 1;
      Put32(dat, r + 10, n * 10);
      dat[r + 14] = 1;
      const std::string text = "r" + std::to_string(n);
      std::copy(text.begin(), text.end(), dat.begin() + static_cast<std::ptrdiff_t>(r + 15));
      if (n == 4) continue;
      dat[r + 50] = 1;
      Put32(dat, r + 51, static_cast<int32_t>(block_at(n)));
      const std::string note = NoteOf(n);
      const int first_part = std::min<int>(static_cast<int>(note.size()), kOldBlock - 18);
      const std::size_t b = block_at(n);
      Put16(blb, b + 8, static_cast<uint16_t>(first_part));
      Put32(blb, b + 14, static_cast<int32_t>(note.size()));
      std::copy(note.begin(), note.begin() + first_part, blb.begin() + static_cast<std::ptrdiff_t>(b + 18));
      if (first_part < static_cast<int>(note.size())) {
        const std::size_t c = block_at(n + 1);
        Put32(blb, b + 4, static_cast<int32_t>(c));
        Put32(blb, c, static_cast<int32_t>(b));
        Put16(blb, c + 8, static_cast<uint16_t>(note.size() - first_part));
        std::copy(note.begin() + first_part, note.end(), blb.begin() + static_cast<std::ptrdiff_t>(c + 18));
      }
    }
    std::vector<uint8_t> idx(4096, 0);
    idx[13] = 1;
    idx[3978] = 1;  // the default RecordID primary index
    PutShort(idx, 14 + 120, "ByID");
    Put16(idx, 14 + 120 + 31, 9);
    idx[14 + 120 + 37] = 1;
    Put16(idx, 14 + 120 + 54, 1);
    WriteFile("T.dat", dat);
    WriteFile("T.idx", idx);
    WriteFile("T.blb", blb);
  }
  TLines Upgrade(bool* failed = nullptr) {
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    TLines lines;
    c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
    const uint16_t error = ErrorOf([&] { UpgradeTable(c); });
    if (failed) *failed = error != 0;
    else EXPECT_EQ(error, 0);
    return lines;
  }
};

TEST_F(TableUpgradeTest, AFormatThreeTableBecomesCurrentWithItsRecordsAndBlobs) {
  WriteOldTable();
  const TLines log = Upgrade();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "Field name 'RecordHash' is a reserved field name and has been changed to "
                       "'_RecordHash'"),
            1);
  for (const char* kept : {"T.dup", "T.iup", "T.bup"})
    EXPECT_TRUE(std::filesystem::exists(Path(kept))) << kept;
  auto o = OpenT("T");
  TDataCursor& c = *o->cursor;
  EXPECT_EQ(c.GetFieldDef(2).Name(), "_RecordHash");
  EXPECT_EQ(c.GetFieldDef(3).GetText(TFieldDescriptor::kDefaultValueOffset, TFieldDescriptor::kValueTextMax),
            "CURRENT_TIMESTAMP");
  EXPECT_EQ(c.Table()->GetRecordCount(), kRecords - 1);
  EXPECT_EQ(c.GetIndexCount(), 1);
  EXPECT_TRUE(c.Table()->HasDefaultPrimaryIndex());
  uint8_t header[512];
  c.Table()->GetDataHeader(header);
  EXPECT_EQ(GetLE32s(&header[55]), 2 * kRecords);  // the BLOB revision counter
  std::vector<uint8_t> rec(c.GetRecordSize());
  c.SelectIndex(kPhysicalOrder);
  c.SetToBegin();
  for (int n = 1; n <= kRecords; ++n) {
    if (n == 4) continue;
    SCOPED_TRACE(n);
    ASSERT_EQ(c.GetNextRecord(rec.data()), rrOk);
    int32_t id = 0;
    c.GetFieldValue(1, rec.data(), &id);
    EXPECT_EQ(id, n * 10);
    const TBlobFieldRef notes = GetBlobFieldRef(c.GetFieldDef(4), rec.data());
    const TBlobFieldRef pic = GetBlobFieldRef(c.GetFieldDef(5), rec.data());
    EXPECT_EQ(notes.Reference, n);  // a block number now
    EXPECT_EQ(notes.Revision, 2 * (n - 1) + 1);
    EXPECT_EQ(pic.Revision, 2 * (n - 1) + 2);
    TOpenBlobs& b = o->blobs->Blobs();
    const int32_t length = b.OpenBlob(4, rec.data(), TBlobMode::Read, false, false);
    std::string text(static_cast<std::size_t>(length), '\0');
    b.GetBlob(4, rec.data(), 0, text.data(), length, false);
    b.FreeBlob(4, rec.data(), false);
    EXPECT_EQ(text, NoteOf(n));
  }
  o.reset();
  ExpectIndexesMatch("T");
  TDataCursor v(db_);
  v.SetTableName("T");
  v.Exclusive = true;
  EXPECT_TRUE(v.RepairTable({.VerifyOnly = true}));
}

TEST_F(TableUpgradeTest, ACurrentTableOrAFailedConversionChangesNothing) {
  MakeTable("T");
  Fill("T", 3, [](int) { return false; });
  sessions_.clear();
  EngineFiles().Clear();
  auto before = Files();
  session_ = NewSession();
  db_ = session_->OpenDataDir("", dir_, {});
  EXPECT_EQ(Upgrade(), TLines{"T is already at the highest table version of 4.00, upgrade aborted"});
  sessions_.clear();
  EngineFiles().Clear();
  EXPECT_TRUE(Files() == before);
  // Damage found on the way changes nothing: a BLOB file that ends before its
  // header says (found after the data and index files were converted aside),
  // and a data header counting more records than the file holds.
  const std::function<void()> damages[] = {
      [&] {
        std::vector<uint8_t> blb = ReadFile("T.blb");
        blb.resize(blb.size() - kOldBlock);
        WriteFile("T.blb", blb);
      },
      [&] { Patch("T.dat", 13, {0xE9, 0x03, 0, 0}); }};
  for (const auto& damage : damages) {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(e.path());
    WriteOldTable();
    damage();
    before = Files();
    session_ = NewSession();
    db_ = session_->OpenDataDir("", dir_, {});
    bool failed = false;
    Upgrade(&failed);
    EXPECT_TRUE(failed);
    sessions_.clear();
    EngineFiles().Clear();
    auto after = Files();
    after.erase("tarn.lck");
    before.erase("tarn.lck");
    EXPECT_TRUE(after == before);
  }
}

TEST_F(TableUpgradeTest, OldValueTextsBecomeTheirCanonicalForms) {
  rtl::TFormatSettings local;  // a locale writing 24.12.1999, 13:05 and 3,5
  local.DecimalSeparator = ',';
  local.ThousandSeparator = '.';
  local.DateSeparator = '.';
  local.ShortDateFormat = "dd.mm.yyyy";
  local.ShortTimeFormat = "hh:nn";
  local.LongTimeFormat = "hh:nn:ss";
  const struct {
    const char* text;
    uint8_t type;
    const char* expected;
  } cases[] = {{"now", TEngineDataType::TimeStamp, "CURRENT_TIMESTAMP"},
               {"Date", TEngineDataType::TimeStamp, "CURRENT_DATE"},
               {"TIME", TEngineDataType::Time, "CURRENT_TIME"},
               {"date", TEngineDataType::Date, "CURRENT_DATE"},
               {"NOW", TEngineDataType::Date, "NOW"},
               {"", TEngineDataType::TimeStamp, ""},
               {"", TEngineDataType::Float, ""},
               {"12", TEngineDataType::Integer, "12"},
               {"3,5", TEngineDataType::String, "3,5"},
               {"24.12.1999", TEngineDataType::Date, "1999-12-24"},
               {"1999-12-24", TEngineDataType::Date, "1999-12-24"},
               {"3,5", TEngineDataType::Float, "3.5"},
               {"-2,25", TEngineDataType::Float, "-2.25"},
               {"12,5", TEngineDataType::Bcd, "12.5"},
               {"13:05", TEngineDataType::Time, "13:05"},
               {"13:05:30", TEngineDataType::Time, "13:05:30"},
               {"24.12.1999 13:05", TEngineDataType::TimeStamp, "1999-12-24 13:05"},
               {"24.12.1999", TEngineDataType::TimeStamp, "1999-12-24"},
               {"13:05", TEngineDataType::TimeStamp, "13:05"},
               {"soon", TEngineDataType::TimeStamp, "soon"}};
  for (const auto& k : cases) EXPECT_EQ(ConvertOldValueText(k.text, k.type, local), k.expected) << k.text;
  EXPECT_THROW(ConvertOldValueText("abc", TEngineDataType::Float, local), rtl::EConvertError);
}

// A format 5 table keeps its full-text parameters: the old chain (pages 2,
// then 1, of 4,096 bytes with the next page at offset 7) is carried into the
// new index file and read back whole after the upgrade's index rebuild.
TEST_F(TableUpgradeTest, AFormatFiveTableKeepsItsFullTextParameters) {
  TTextIndexParams params;
  for (int i = 0; i < 20; ++i) params.StopWords.push_back(std::string(250, static_cast<char>('a' + i)));
  params.Space.Include(' ');
  params.Space.Include(';');
  for (uint8_t ch = 'a'; ch <= 'z'; ++ch) params.Include.Include(ch);
  // The parameter stream laid out over pages as the engine lays it out.
  constexpr std::size_t kPage = 4096, kPayload = kPage - 13;
  std::vector<std::vector<uint8_t>> pages(1, std::vector<uint8_t>(kPage, 0));
  std::size_t at = 0;
  auto put = [&](const void* bytes, std::size_t n) {
    if (n > kPayload - at) {
      pages.emplace_back(kPage, 0);
      at = 0;
    }
    std::memcpy(&pages.back()[13 + at], bytes, n);
    at += n;
  };
  auto put32 = [&](int32_t v) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    put(b, 4);
  };
  put32(static_cast<int32_t>(params.StopWords.size()));
  for (const std::string& w : params.StopWords) {
    put32(static_cast<int32_t>(w.size()));
    put(w.data(), w.size());
  }
  for (const TCharSet* set : {&params.Space, &params.Include}) {
    put32(32);
    put(set->Bits, 32);
  }
  ASSERT_EQ(pages.size(), 2u);
  // Data file: ID (an integer) at 9 and Name (a string of 10) at 14, 2 records.
  constexpr uint16_t kSize = 32;
  std::vector<uint8_t> dat(127 + 768 * 2 + 2 * kSize, 0);
  dat[8] = 5;
  Put32(dat, 13, 3);
  Put32(dat, 17, 2);
  Put16(dat, 21, kSize);
  Put16(dat, 23, 2);
  const char* names[] = {"ID", "Name"};
  for (int i = 0; i < 2; ++i) {
    const std::size_t d = 127 + 768 * static_cast<std::size_t>(i);
    Put16(dat, d, static_cast<uint16_t>(i + 1));
    PutShort(dat, d + 2, names[i]);
    dat[d + 84] = i == 0 ? TEngineDataType::Integer : TEngineDataType::String;
    dat[d + 86] = i == 0 ? 0 : 10;
    Put16(dat, d + 90, i == 0 ? 9 : 14);
  }
  for (int n = 1; n <= 2; ++n) {
    const std::size_t r = 127 + 768 * 2 + static_cast<std::size_t>(n - 1) * kSize;
    Put32(dat, r + 5, n);
    dat[r + 9] = 1;
    Put32(dat, r + 10, n);
    dat[r + 14] = 1;
    dat[r + 15] = static_cast<uint8_t>('a' + n);
  }
  std::vector<uint8_t> idx(3 * kPage, 0);
  idx[3978] = 1;
  idx[3891] = 1;  // the full-text index over Name
  Put16(idx, 3908, 2);
  Put32(idx, 3950, 2);  // the chain starts at page 2, goes on at page 1
  pages[0][0] = pages[1][0] = 4;
  Put32(pages[0], 7, 1);
  std::copy(pages[0].begin(), pages[0].end(), idx.begin() + 2 * kPage);
  std::copy(pages[1].begin(), pages[1].end(), idx.begin() + kPage);
  WriteFile("T.dat", dat);
  WriteFile("T.idx", idx);
  Upgrade();
  TDataCursor c(db_);
  c.SetTableName("T");
  c.OpenCursor();
  auto& file = *static_cast<TIndexFile*>(c.Table()->IndexFile.get());
  TTextIndexParams read;
  ASSERT_TRUE(TTextIndexParamPages(file, &c).Read(read));
  EXPECT_TRUE(read == params);
  EXPECT_EQ(c.Table()->GetRecordCount(), 2);
}

TEST_F(TableUpgradeTest, AFormatFiveParameterChainThatLoopsIsRefused) {
  std::vector<uint8_t> dat(127 + 768, 0);
  dat[8] = 5;
  Put32(dat, 13, 1);
  Put16(dat, 21, 16);
  Put16(dat, 23, 1);
  Put16(dat, 127, 1);
  PutShort(dat, 129, "ID");
  dat[127 + 84] = TEngineDataType::Integer;
  Put16(dat, 127 + 90, 9);
  std::vector<uint8_t> idx(3 * 4096, 0);
  Put32(idx, 3950, 1);
  Put32(idx, 4096 + 7, 2);
  Put32(idx, 2 * 4096 + 7, 1);  // back to the first page
  WriteFile("T.dat", dat);
  WriteFile("T.idx", idx);
  bool failed = false;
  Upgrade(&failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFile("T.idx"), idx);
  EXPECT_FALSE(std::filesystem::exists(Path("T.iup")));
}

}  // namespace
}  // namespace tarn::testing_support
