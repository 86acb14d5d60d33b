// Test support of the maintenance tests (optimize, verify, repair): a cursor
// opened exclusively with its BLOB helper installed, a sample table with an
// Amount, a unique Name and (unless left out) a memo, filled by rule, and access to the raw
// bytes of its records and BLOB blocks.  Used only by *_test.cpp files here.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/codec/le_bytes.h"
#include "db/table/blob_field_ref.h"
#include "db/table/cursor_blobs.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {

// One record as the maintenance tests compare it.
struct TRow {
  int32_t id = 0;
  int32_t amount = 0;
  std::string notes;
  std::vector<uint8_t> hash;
  bool operator==(const TRow&) const = default;
};

// What the sample table has besides Amount and Name.
struct TSampleOptions {
  bool Notes = true;             // the memo field
  bool TextIndexOnName = false;  // Name's words in the full-text index
  bool Encrypted = false;        // under the password "Secret", which the session holds
};

class MaintenanceTest : public TableFilesTest {
 public:
  static constexpr int kAmount = 1, kName = 2, kNotes = 3;

  void MakeTable(const std::string& name, const TSampleOptions& options = {}) {
    std::vector<TFieldDescriptor> fields = {MakeField(kAmount, "Amount", TEngineDataType::Integer),
                                            MakeField(kName, "Name", TEngineDataType::String, 0, 20)};
    if (options.Notes)
      fields.push_back(MakeField(kNotes, "Notes", TEngineDataType::Blob, TEngineDataType::SubTypeMemo));
    TTableDefinition def = MakeDefinition(fields, {{"ByAmount", {kAmount}, false, false, {}, 0},
                                                   {"ByName", {kName}, true, false, {}, 0}});
    if (options.TextIndexOnName) {
      const int16_t text_fields[] = {kName};
      def.IndexDefs[kTextIndexSlot] = MakeTextIndex(text_fields, 1).Data;
    }
    if (options.Encrypted) {
      def.Encrypted = true;
      def.Password = "Secret";
      session_->AddPassword("Secret");
    }
    CreateClosed(name, def);
  }
  static bool HasNotes(TDataCursor& c) { return c.GetFieldCount() >= kNotes; }

  struct TOpened {
    std::unique_ptr<TDataCursor> cursor;
    std::unique_ptr<TCursorBlobs> blobs;
    ~TOpened() {
      if (blobs) blobs->Close();
      if (cursor) cursor->CloseCursor();
    }
  };
  std::unique_ptr<TOpened> OpenT(const std::string& name, TDataDirectory* db = nullptr) {
    auto o = std::make_unique<TOpened>();
    o->cursor = std::make_unique<TDataCursor>(db ? db : db_);
    o->cursor->SetTableName(name);
    o->cursor->Exclusive = true;
    o->cursor->OpenCursor();
    o->blobs = std::make_unique<TCursorBlobs>(*o->cursor);
    o->cursor->SetRecordWriteHooks(o->blobs.get());
    return o;
  }

  // Record i: Amount a scramble of i, Name "n<i>", a memo on every third of
  // (i % 700) x's and i; then the physical records `deleted` picks go.
  void Fill(const std::string& name, int rows, const std::function<bool(int)>& deleted) {
    auto o = OpenT(name);
    TDataCursor& c = *o->cursor;
    std::vector<uint8_t> rec(c.GetRecordSize());
    for (int i = 1; i <= rows; ++i) {
      c.InitNewRecord(rec.data());
      const int32_t amount = static_cast<int32_t>((i * 7919) % 100003);
      c.SetFieldValue(kAmount, rec.data(), &amount);
      c.SetFieldValue(kName, rec.data(), ("n" + std::to_string(i)).c_str());
      if (i % 3 == 0 && HasNotes(c)) SetNotes(*o, rec.data(), Notes(i));
      c.AppendRecord(rec.data(), {.PositionOnNew = false});
    }
    c.SelectIndex(kPhysicalOrder);
    for (int n = 1; n <= rows; ++n) {
      if (!deleted(n)) continue;
      c.GoToPhysicalRecord(n);
      ASSERT_EQ(c.GetCurRecord(rec.data(), false), rrOk);
      c.DeleteRecord(rec.data(), false);
    }
  }
  static std::string Notes(int i) {
    return std::string(static_cast<std::size_t>(i % 700), 'x') + std::to_string(i);
  }
  static void SetNotes(TOpened& o, uint8_t* rec, const std::string& text) {
    TOpenBlobs& b = o.blobs->Blobs();
    b.OpenBlob(kNotes, rec, TBlobMode::Write, false, true);
    b.PutBlob(kNotes, rec, 0, text.data(), static_cast<int64_t>(text.size()), false);
  }
  static std::string GetNotes(TOpened& o, uint8_t* rec) {
    if (o.cursor->GetFieldValue(kNotes, rec, nullptr)) return "<null>";
    TOpenBlobs& b = o.blobs->Blobs();
    const int32_t n = b.OpenBlob(kNotes, rec, TBlobMode::Read, false, false);
    std::string text(static_cast<std::size_t>(n), '\0');
    b.GetBlob(kNotes, rec, 0, text.data(), n, false);
    b.FreeBlob(kNotes, rec, false);
    return text;
  }

  // Where record n and field `field` of table T's data file lie.
  struct TLayout {
    std::size_t records = 0, record_size = 0;
    std::vector<std::size_t> field_offset;  // by position, [0] unused
    std::size_t Record(int n) const { return records + static_cast<std::size_t>(n - 1) * record_size; }
    std::size_t Field(int n, int position) const { return Record(n) + field_offset[position]; }
  };
  TLayout Layout(const std::string& name) {
    auto o = OpenT(name);
    TLayout l;
    l.record_size = o->cursor->GetRecordSize();
    l.records = 512 + 768 * static_cast<std::size_t>(o->cursor->GetFieldCount());
    l.field_offset.push_back(0);
    for (int i = 1; i <= o->cursor->GetFieldCount(); ++i)
      l.field_offset.push_back(o->cursor->GetFieldDef(i).Offset());
    return l;
  }
  // The live records in physical order.
  std::vector<TRow> Rows(const std::string& name, TDataDirectory* db = nullptr) {
    auto o = OpenT(name, db);
    TDataCursor& c = *o->cursor;
    c.SelectIndex(kPhysicalOrder);
    std::vector<uint8_t> rec(c.GetRecordSize());
    std::vector<TRow> rows;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      TRow r;
      r.id = GetRecordIdOf(rec.data());
      c.GetFieldValue(kAmount, rec.data(), &r.amount);
      r.hash.assign(rec.begin() + 9, rec.begin() + 25);
      if (HasNotes(c)) r.notes = GetNotes(*o, rec.data());
      rows.push_back(r);
    }
    return rows;
  }

  // Every index of the table holds exactly the live records (keys built
  // from the records, in key order).
  void ExpectIndexesMatch(const std::string& name) {
    auto o = OpenT(name);
    TDataCursor& c = *o->cursor;
    for (int index = 0; index <= c.GetIndexCount(); ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      c.SelectIndex(kPhysicalOrder);
      std::vector<uint8_t> rec(c.GetRecordSize());
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> expected;
      c.SetToBegin();
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> records;
      while (c.GetNextRecord(rec.data()) == rrOk)
        records.push_back({rec, c.GetPhysicalRecNo()});
      c.SetActiveIndex(static_cast<uint8_t>(index));
      for (auto& [image, n] : records) {
        std::vector<uint8_t> key(c.GetKeyLength());
        c.BuildKey(image.data(), key.data());
        expected.push_back({key, n});
      }
      std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        return c.CompareKeys(a.first.data(), b.first.data(), c.GetKeyLength()) < 0;
      });
      EXPECT_EQ(TTreeChecker(c).Check(expected), "");
    }
  }

  std::map<std::string, std::vector<uint8_t>> Files() {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      files[e.path().filename().string()] = ReadFile(e.path().filename().string());
    return files;
  }

  // Offset of BLOB block n in a BLOB file of the given block size.
  static std::size_t BlobBlock(int n, std::size_t block_size) {
    return 512 + static_cast<std::size_t>(n - 1) * block_size;
  }
  static std::vector<uint8_t> Le32(int32_t v) {
    std::vector<uint8_t> b(4);
    PutLE32(b.data(), static_cast<uint32_t>(v));
    return b;
  }
};

}  // namespace tarn::testing_support
