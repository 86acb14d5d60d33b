// Table information: a closed cursor reads the description, last update and
// encryption flag from the data header and gives what the open cursor gives;
// an encrypted table needs its password first; a foreign or older format is
// refused.  Progress reports follow the session's ProgressSteps.
#include "db/table/maintenance_test_support.h"

namespace tarn::testing_support {
namespace {

class TableInfoTest : public MaintenanceTest {};

TEST_F(TableInfoTest, ClosedCursorReadsTheHeaderAsTheOpenOneDoes) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TTableDefinition def = SampleDefinition();
    def.Encrypted = encrypted;
    def.Password = encrypted ? "secret" : "";
    const std::string name = encrypted ? "E" : "P";
    CreateClosed(name, def);
    TDataCursor closed(db_);
    closed.SetTableName(name);
    const std::string description = closed.GetDescription();
    const double updated = closed.GetLastUpdated();
    EXPECT_EQ(description, "Sample table");
    EXPECT_EQ(closed.GetEncrypted(), encrypted);
    EXPECT_EQ(closed.GetTablePassword(), def.Password);
    TDataCursor open(db_);
    open.SetTableName(name);
    open.OpenCursor();
    EXPECT_EQ(open.GetDescription(), description);
    EXPECT_EQ(open.GetLastUpdated(), updated);
    EXPECT_EQ(open.GetEncrypted(), encrypted);
    EXPECT_EQ(open.GetTablePassword(), def.Password);
    open.CloseCursor();
  }
  // Another session without the password is refused before anything is read.
  TDataSession* other = NewSession();
  TDataDirectory* db = other->OpenDataDir("", dir_, {});
  {
    TDataCursor c(db);
    c.SetTableName("E");
    EXPECT_EQ(ErrorOf([&] { c.GetDescription(); }), TARN_NOTSUFFTABLERIGHTS);
    TDataCursor p(db);
    p.SetTableName("P");
    EXPECT_EQ(p.GetDescription(), "Sample table");
  }
  other->CloseDataDir(db);
}

TEST_F(TableInfoTest, OlderHeadersAreReadInTheirLayoutAndForeignOnesRefused) {
  // A format 3 data file: its 127-byte header, then (not read here) the rest.
  std::vector<uint8_t> old(300, 0);
  old[8] = 3;
  const std::string text = "Old contacts";
  old[35] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), old.begin() + 36);
  PutLEDouble(&old[27], 45000.5);  // days from year 1, as stored
  old[107] = 2;                     // user major version
  const struct {
    const char* what;
    uint8_t version, encrypted;
    uint16_t error;
  } cases[] = {{"format 3", 3, 0, 0},
               {"format 3, encrypted", 3, 1, TARN_OLDVERSION},
               {"format 7", 7, 0, TARN_BADSIGNATURE}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    old[8] = k.version;
    old[86] = k.encrypted;
    WriteFile("O.dat", old);
    TDataCursor c(db_);
    c.SetTableName("O");
    std::string description;
    EXPECT_EQ(ErrorOf([&] { description = c.GetDescription(); }), k.error);
    if (k.error != 0) continue;
    EXPECT_EQ(description, text);
    EXPECT_FALSE(c.GetEncrypted());
    EXPECT_EQ(c.GetLastUpdated(), 45000.5 + 693594.0);
    std::array<uint8_t, 512> header{};
    c.GetDataHeader(header.data());
    EXPECT_EQ(header[8], 3);
    EXPECT_EQ(GetLE16(&header[193]), 2);
    EXPECT_EQ(GetLE32(&header[59]), 4096u);
  }
}

// The data header of a table that another session has open comes from the
// open table; asking for it leaves the table writable for every session that
// opens it afterwards, and the header matches the one on disk.
TEST_F(TableInfoTest, AskingForTheHeaderOfAnOpenTableLeavesItWritable) {
  MakeTable("T");
  Fill("T", 3, [](int) { return false; });
  auto append_one = [](TDataCursor& c) {
    static int32_t amount = 7;
    ++amount;
    std::vector<uint8_t> rec(c.GetRecordSize());
    c.InitNewRecord(rec.data());
    c.SetFieldValue(kAmount, rec.data(), &amount);
    c.SetFieldValue(kName, rec.data(), ("new" + std::to_string(amount)).c_str());
    c.AppendRecord(rec.data());
  };
  TDataSession* reader_session = NewSession();
  TDataDirectory* reader_db = reader_session->OpenDataDir("", dir_, {});
  TDataSession* writer_session = NewSession();
  TDataDirectory* writer_db = writer_session->OpenDataDir("", dir_, {});
  {
    TDataCursor holder(db_);
    holder.SetTableName("T");
    holder.OpenCursor();
    std::array<uint8_t, 512> open_header{}, closed_header{}, reader_header{};
    holder.GetDataHeader(open_header.data());
    TDataCursor closed(db_);
    closed.SetTableName("T");
    closed.GetDataHeader(closed_header.data());
    EXPECT_EQ(closed_header, open_header) << "the open table's header";
    // Another session with the table closed reads the file.
    TDataCursor reader(reader_db);
    reader.SetTableName("T");
    reader.GetDataHeader(reader_header.data());
    EXPECT_EQ(GetLE32(&reader_header[41]), 3u) << "record count";

    TDataCursor writer(writer_db);
    writer.SetTableName("T");
    writer.OpenCursor();
    EXPECT_EQ(ErrorOf([&] { append_one(writer); }), 0) << "a later session may still write";
    EXPECT_EQ(ErrorOf([&] { append_one(holder); }), 0);
    writer.CloseCursor();
    holder.CloseCursor();
  }
  reader_session->CloseDataDir(reader_db);
  writer_session->CloseDataDir(writer_db);
  auto o = OpenT("T");
  EXPECT_EQ(o->cursor->GetRecordCount(), 5);
}

TEST_F(TableInfoTest, ProgressStepsOfZeroReportOnlyTheEnd) {
  MakeTable("T");
  Fill("T", 50, [](int) { return false; });
  const struct {
    uint16_t steps;
    int smallest_gap;
  } cases[] = {{0, 0}, {20, 5}, {4, 25}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.steps);
    session_->SetProgressSteps(k.steps);
    std::vector<int> progress;
    TDataCursor c(db_);
    c.SetTableName("T");
    c.Exclusive = true;
    c.SetProgressHandler([&](int p) { progress.push_back(p); });
    EXPECT_EQ(c.OptimizeTable("", true), 50);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    if (k.steps == 0) {
      EXPECT_EQ(progress, std::vector<int>{100});
    }
    // Every report but the closing 100 is at least a step above the one before.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i)
      EXPECT_GE(progress[i], progress[i - 1] + k.smallest_gap);
    if (progress.size() > 1) {
      EXPECT_LT(progress[progress.size() - 2], 100);
    }
  }
}

}  // namespace
}  // namespace tarn::testing_support
