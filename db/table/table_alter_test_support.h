// Test support of the restructuring tests: the table's own definitions and
// settings as an alter request, an alter run with a recording data-lost
// handler, and the findings of a verification.  Used only by *_test.cpp
// files here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/table/alter_request_test_support.h"
#include "db/table/maintenance_test_support.h"
#include "db/table/table_alter.h"
#include "platform/rtl/scratch_folder.h"

namespace tarn::testing_support {

struct TQuestion {
  TDataLossCause cause;
  std::string context;
  bool operator==(const TQuestion&) const = default;
};

class AlterTest : public MaintenanceTest {
 protected:
  // The session's private directory is a folder of its own, apart from the
  // table's: a restructuring makes its temporary table and index backup
  // there and must leave nothing behind.
  void SetUp() override {
    MaintenanceTest::SetUp();
    private_.emplace();
    session_->SetPrivateDir(private_->Path());
  }
  void TearDown() override {
    MaintenanceTest::TearDown();
    private_.reset();
  }

  // The table's own definitions and settings as an alter request.
  TAlterTableRequest RequestOf(const std::string& name) { return AlterRequestOf(*OpenT(name)->cursor); }

  // Runs the alter on cursor c (default: a plain one); with `answer` a
  // handler records every question and answers (stop asking, continue) by
  // the question's index.
  void Alter(const std::string& name, const TAlterTableRequest& r,
             std::function<std::pair<bool, bool>(int)> answer = nullptr, std::vector<int>* progress = nullptr,
             TDataCursor* c = nullptr) {
    TDataCursor plain(db_);
    if (!c) c = &plain;
    c->SetTableName(name);
    c->Exclusive = true;
    if (answer) {
      c->SetDataLostHandler([this, answer](TDataLossCause cause, const std::string& context, bool& stop, bool& go) {
        questions_.push_back({cause, context});
        std::tie(stop, go) = answer(static_cast<int>(questions_.size()));
      });
    }
    if (progress) c->SetProgressHandler([progress](int p) { progress->push_back(p); });
    if (converter_) c->SetValueConverter(converter_);
    c->AlterTable(r);
  }

  // RecordID, Amount and Notes (or "-" without the field) of the live
  // records, fields found by name.
  std::vector<std::tuple<int32_t, int32_t, std::string>> Values(const std::string& name) {
    auto o = OpenT(name);
    TDataCursor& c = *o->cursor;
    c.SelectIndex(kPhysicalOrder);
    const int amount_at = c.FindFieldNo("Amount");
    const int notes_at = c.FindFieldNo("Notes");
    std::vector<uint8_t> rec(c.GetRecordSize());
    std::vector<std::tuple<int32_t, int32_t, std::string>> rows;
    c.SetToBegin();
    while (c.GetNextRecord(rec.data()) == rrOk) {
      int32_t amount = 0;
      c.GetFieldValue(amount_at, rec.data(), &amount);
      std::string notes = "-";
      if (notes_at > 0 && !c.GetFieldValue(notes_at, rec.data(), nullptr)) {
        TOpenBlobs& b = o->blobs->Blobs();
        const int32_t n = b.OpenBlob(static_cast<uint16_t>(notes_at), rec.data(), TBlobMode::Read, false, false);
        notes.assign(static_cast<std::size_t>(n), '\0');
        b.GetBlob(static_cast<uint16_t>(notes_at), rec.data(), 0, notes.data(), n, false);
        b.FreeBlob(static_cast<uint16_t>(notes_at), rec.data(), false);
      } else if (notes_at > 0) {
        notes = "<null>";
      }
      rows.emplace_back(GetRecordIdOf(rec.data()), amount, notes);
    }
    return rows;
  }

  // What a verification of the table finds (no lines: sound).
  std::vector<std::string> Findings(const std::string& name) { return VerificationFindings(db_, name); }

  std::optional<rtl::test_support::ScratchFolder> private_;
  std::vector<TQuestion> questions_;
  // Installed on the altering cursor when set.
  const TFieldValueConverter* converter_ = nullptr;
};

}  // namespace tarn::testing_support
