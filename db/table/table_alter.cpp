// TDataCursor::AlterTable: restructuring of a table, run by TTableAlter
// (table_alter_phases.h).
//
// The new definitions are checked as a create checks them, then compared with
// the table's (table_alter_work.h) to find how much work the change needs.
// When only names, descriptions, user versions, the description or the last
// autoinc value change, the definitions and settings are overwritten in place
// and no record is touched.  When the records keep their form but indexes or
// the full-text parameters change, only the indexes are rebuilt in the index
// file, with a backup of it to fall back on (table_alter_indexes.h), and the
// rest is written in place.  Any other change rebuilds the table: a new table
// is made under a temporary name, every live record is carried over (fields
// matched by number, values converted to their new form, BLOBs copied), and
// the new files replace the old ones through the whole-file exchange, the old
// ones kept under the backup names unless no backup is wanted.  Until the
// exchange the old files are untouched, and the temporary table is deleted
// whatever ends the copy.
//
// The temporary table and the index backup are made in the work database
// (work_database.h): the session's private directory unless temporary tables
// belong in the table's database.  A new table made elsewhere moves into the
// table's folder before the exchange (copied when the folders lie on
// different filesystems), so that the exchange stays within one folder.
//
// A value or record that cannot be carried over is a data-loss question to
// the cursor's handler.  Without a handler a dropped field is carried over as
// asked, while a key violation, a failed validity check, a failed conversion
// or any other failure of a record ends the alter with its error.
#include "db/table/table_alter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/file_exchange.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/table_move.h"
#include "db/table/cursor_blobs.h"
#include "db/table/data_cursor.h"
#include "db/table/data_loss_questions.h"
#include "db/table/rounded_progress.h"
#include "db/table/table_alter_indexes.h"
#include "db/table/table_alter_phases.h"
#include "db/table/table_alter_records.h"
#include "db/table/table_alter_work.h"
#include "db/table/work_database.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {
namespace {

int32_t RoundUpTo8(int32_t n) { return n <= 0 ? n : (n + 7) / 8 * 8; }

bool EmptySet(const TCharSet& set) {
  return std::all_of(std::begin(set.Bits), std::end(set.Bits), [](uint8_t b) { return b == 0; });
}

// The stop words given, sorted, each once.
std::vector<std::string> SortedStopWords(std::vector<std::string> words) {
  auto less = [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; };
  std::stable_sort(words.begin(), words.end(), less);
  words.erase(std::unique(words.begin(), words.end(),
                          [](const std::string& a, const std::string& b) { return rtl::SameText(a, b); }),
              words.end());
  return words;
}

// A password the new table needs, lent to the session while the alter runs.
class TLentPassword {
 public:
  TLentPassword(TDataSession* session, const std::string& password) : session_(session), password_(password) {
    lent_ = !password.empty() && !session->HasPassword(password);
    if (lent_) session->AddPassword(password);
  }
  ~TLentPassword() {
    if (!lent_) return;
    try {
      session_->RemovePassword(password_);
    } catch (...) {
      // A destructor must not throw; a password left lent only lasts as long as the session.
    }
  }
  TLentPassword(const TLentPassword&) = delete;
  TLentPassword& operator=(const TLentPassword&) = delete;

 private:
  TDataSession* session_;
  std::string password_;
  bool lent_ = false;
};

}  // namespace

void TDataCursor::AlterTable(const TAlterTableRequest& request) {
  TTableAlter(*this, request).Run();
}

// Whatever ends the alter once the cursor is open: the work database goes,
// then the source's BLOB helper, and the cursor closes.
struct TTableAlter::TCloseAtEnd {
  TTableAlter& alter;
  ~TCloseAtEnd() {
    alter.work_database_.reset();
    alter.source_blobs_.reset();
    try {
      alter.c_.CloseCursor();
    } catch (...) {
      // A destructor must not throw; the alter's own outcome is what the caller sees.
    }
  }
};

TTableAlter::TTableAlter(TDataCursor& cursor, const TAlterTableRequest& request) : c_(cursor), request_(request) {}

void TTableAlter::Run() {
  Validate();
  c_.OpenCursor();
  TCloseAtEnd close_at_end{*this};
  Plan();
  if (work_ == TAlterWork::IndexRebuild && !RebuildIndexes()) {
    source_blobs_->Close();
    return;
  }
  if (work_ != TAlterWork::FullRebuild) {
    WriteInPlace();
    source_blobs_->Close();
    return;
  }
  Rebuild();
}

// The new definitions, checked as a create checks them; key field numbers
// must name a new field or a system field.
void TTableAlter::Validate() {
  c_.CommitBeforeStructureChange();
  c_.RequireExclusive();
  c_.RequireWritable();
  c_.RequireClosed();
  options_.LocaleID = request_.LocaleID;
  options_.Encrypted = request_.Encrypted;
  options_.Password = request_.Encrypted ? request_.Password : std::string();
  options_.IndexPageSize = RoundUpTo8(request_.IndexPageSize);
  options_.BlobBlockSize = RoundUpTo8(request_.BlobBlockSize);
  options_.Description = request_.Description;
  options_.UserMajorVersion = request_.UserMajorVersion;
  options_.UserMinorVersion = request_.UserMinorVersion;
  options_.Overwrite = true;
  options_.Atomic = false;  // the new files move in by the exchange that follows
  wanted_.Fields = request_.Fields;
  wanted_.Indexes = request_.Indexes;
  wanted_.Indexes.resize(kIndexSlotCount);
  wanted_.SecondaryIndexCount = request_.SecondaryIndexCount;
  auto check_key_fields = [&](const TIndexDescriptor& d) {
    for (int k = 1; k <= kMaxIndexFields && d.FieldNumber(k) != 0; ++k) {
      const int16_t n = d.FieldNumber(k);
      if (n > 0 && FieldByNumber(wanted_.Fields, n) == nullptr) c_.RaiseError(TARN_OUTOFRANGE, std::to_string(n));
    }
  };
  for (int slot = 0; slot <= wanted_.SecondaryIndexCount && slot < kTextIndexSlot; ++slot)
    check_key_fields(wanted_.Indexes[static_cast<std::size_t>(slot)]);
  check_key_fields(wanted_.Indexes[kTextIndexSlot]);
  c_.ValidateTableDefinition(options_, wanted_.Fields, wanted_.SecondaryIndexCount, wanted_.Indexes);
}

// On the open cursor: the table as it is, the table as wanted, and how much
// work lies between them.
void TTableAlter::Plan() {
  c_.SetActiveIndex(kPhysicalOrder);
  TDataTable& table = *c_.Table();
  options_.LastAutoInc = request_.LastAutoInc == -1 ? table.GetLastAutoInc() : request_.LastAutoInc;
  for (int i = 1; i <= c_.GetFieldCount(); ++i) current_.Fields.push_back(c_.GetFieldDef(i));
  source_blobs_ = std::make_unique<TCursorBlobs>(c_);
  current_.TextParams = source_blobs_->LoadTextIndexParams();
  wanted_.TextParams = current_.TextParams;
  if (request_.StopWords) wanted_.TextParams.StopWords = SortedStopWords(*request_.StopWords);
  if (!EmptySet(request_.SpaceChars)) wanted_.TextParams.Space = request_.SpaceChars;
  if (!EmptySet(request_.IncludeChars)) wanted_.TextParams.Include = request_.IncludeChars;
  ReadCurrentShape();
  wanted_.Encrypted = options_.Encrypted;
  wanted_.Password = options_.Password;
  wanted_.IndexPageSize = options_.IndexPageSize;
  wanted_.BlobBlockSize = options_.BlobBlockSize;
  wanted_.LocaleID = options_.LocaleID;
  work_ = DecideAlterWork(current_, wanted_);
  if (work_ != TAlterWork::InPlace) work_database_.emplace(*c_.GetSession(), *c_.Database());
}

// The table's settings and index definitions (its fields and full-text
// parameters are read already).
void TTableAlter::ReadCurrentShape() {
  TDataTable& table = *c_.Table();
  current_.Encrypted = table.IsEncrypted();
  current_.Password = current_.Encrypted ? table.GetPassword().Password : std::string();
  current_.IndexPageSize = table.GetIndexPageSize();
  current_.BlobBlockSize = table.GetBlobBlockSize();
  current_.LocaleID = table.GetLocaleID();
  current_.SecondaryIndexCount = table.GetIndexCount();
  current_.Indexes.resize(kIndexSlotCount);
  for (int slot = 0; slot <= current_.SecondaryIndexCount; ++slot)
    current_.Indexes[static_cast<std::size_t>(slot)] = table.GetIndexDef(slot);
  current_.Indexes[kTextIndexSlot] = table.GetIndexDef(kTextIndexSlot);
}

bool TTableAlter::RebuildIndexes() {
  TIndexRebuildPlan plan;
  plan.SecondaryIndexCount = wanted_.SecondaryIndexCount;
  plan.Indexes = wanted_.Indexes;
  plan.Marked = IndexesToRebuild(current_, wanted_);
  plan.TextParams = wanted_.TextParams;
  plan.NoBackup = request_.NoBackup;
  plan.BackupDatabase = &work_database_->Get();
  TLossQuestions questions(c_.data_lost_);
  std::function<bool(const std::string&)> ask;
  if (questions.HasHandler())
    ask = [&questions](const std::string& index_name) { return questions.Ask(dlKeyViolation, index_name); };
  return TAlteredIndexRebuild(c_, plan, *source_blobs_, ask).Run();
}

// Names, descriptions, versions and the last autoinc value: in place.
void TTableAlter::WriteInPlace() {
  TDataTable& table = *c_.Table();
  for (std::size_t i = 0; i < wanted_.Fields.size(); ++i)
    table.SetFieldDefAttributes(static_cast<int>(i + 1), wanted_.Fields[i]);
  for (int slot = 0; slot <= wanted_.SecondaryIndexCount; ++slot)
    table.UpdateIndexDefFields(slot, wanted_.Indexes[static_cast<std::size_t>(slot)]);
  uint8_t check[16] = {};
  if (options_.Encrypted) table.SetCreatePassword(table.GetPassword().Password, check);
  table.SetTableParams(options_.LocaleID, options_.UserMajorVersion, options_.LastAutoInc, options_.BlobBlockSize,
                       options_.IndexPageSize, options_.Description, options_.Encrypted ? check : nullptr,
                       options_.Encrypted, options_.UserMinorVersion);
  table.MarkHeadersChanged({true, true, false});
  c_.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, false}});
}

// A new table is made under a temporary name in the work database, the
// records are carried over, and the new files replace the old ones.  Until
// the exchange the old files are untouched, and the temporary table is
// deleted whatever ends the copy.
void TTableAlter::Rebuild() {
  TLentPassword lent(c_.GetSession(), options_.Encrypted ? options_.Password : std::string());
  TDataDirectory& work_db = work_database_->Get();
  const std::string temp_name =
      ExtractBareFileName(work_db.MakeTempTableName(), GetEngine().Settings.TableDataExtension);
  std::string incoming;  // the new table's name once in the table's own folder
  bool completed = true;
  {
    rtl::TScopeFail discard([&] { DiscardNewTable(work_db, temp_name, incoming); });
    completed = CopyIntoNewTable(work_db, temp_name);
    source_blobs_->Close();
    source_blobs_.reset();
    c_.CloseCursor();
    if (completed) Exchange(work_db, temp_name, incoming);
  }
  if (!completed) work_db.DeleteTable(temp_name);
}

bool TTableAlter::CopyIntoNewTable(TDataDirectory& work_db, const std::string& temp_name) {
  const TRebuildLayout layout = TRebuildLayout::Of(current_.Fields, wanted_);
  TDataCursor target(&work_db);
  target.SetTableName(temp_name);
  target.SetDisplayName(c_.GetTableDisplayName());
  target.Exclusive = true;
  // The secondary indexes are built after the copy, each from its keys in
  // key order (much faster than keeping them up to date record by record);
  // the primary index follows the appends.
  std::vector<TIndexDescriptor> create_indexes(kIndexSlotCount);
  create_indexes[0] = layout.NewIndexes[0];
  create_indexes[kTextIndexSlot] = layout.NewIndexes[kTextIndexSlot];
  target.CreateTable(options_, layout.NewFields, 0, create_indexes);
  target.KeepRecordIDs = true;
  target.NoTriggers = true;
  // Without a data-loss handler any failed record ends the alter and the new
  // table is deleted, and nothing reads it after a crash (a stray temporary
  // table): its writes and flushes then keep no undo or rollback journal.
  // With a handler a failed append is undone and the copy goes on.  The
  // exchange syncs the files before they move in.
  target.PrivateTable = !TLossQuestions(c_.data_lost_).HasHandler();
  target.OpenCursor();
  TCursorBlobs target_blobs(target);
  target.SetRecordWriteHooks(&target_blobs);
  struct TUnhook {
    TDataCursor* cursor;
    ~TUnhook() { cursor->SetRecordWriteHooks(nullptr); }
  } unhook{&target};
  target_blobs.SetTextIndexParams(wanted_.TextParams);
  target.SetActiveIndex(kPhysicalOrder);
  TLossQuestions questions(c_.data_lost_);
  TRoundedProgress progress(c_.progress_, c_.GetProgressStepPercent());
  TAlterRecordCopy copy(c_, *source_blobs_, target, target_blobs, layout, c_.converter_, questions);
  TDataCursor::TReadScope scope(&c_);
  const bool completed = copy.Run(progress, options_.LastAutoInc);
  target_blobs.Close();
  if (completed) target.FlushBuffers({.Force = true, .Trim = false, .Changed = {true, true, true}});
  target.CloseCursor();
  progress.Finish();
  return completed;
}

// The exchange works within one folder: a new table made elsewhere moves
// beside the old one first (copied when the folders lie on different
// filesystems), so the exchange keeps its crash safety.
void TTableAlter::Exchange(TDataDirectory& work_db, const std::string& temp_name, std::string& incoming) {
  TDataDirectory& database = *c_.Database();
  if (work_database_->IsTableDatabase()) {
    incoming = temp_name;
  } else {
    incoming = ExtractBareFileName(database.MakeTempTableName(), GetEngine().Settings.TableDataExtension);
    MoveTableFiles(work_db, temp_name, database, incoming);
  }
  const bool keep_backups = !request_.NoBackup && !database.IsMemoryDatabase();
  ExchangeTableFiles(database, incoming, c_.GetTableName(), TTableBackupNames::Backup, keep_backups);
}

// After a failure: the cursor closes and the new table goes, wherever it is.
void TTableAlter::DiscardNewTable(TDataDirectory& work_db, const std::string& temp_name,
                                  const std::string& incoming) {
  source_blobs_.reset();
  try {
    c_.CloseCursor();
  } catch (...) {
    // Cleanup after a failed alter: the alter's own error is what the caller sees.
  }
  try {
    work_db.DeleteTable(temp_name);
  } catch (...) {
    // Cleanup after a failed alter: a leftover temporary table is harmless.
  }
  if (!incoming.empty() && !work_database_->IsTableDatabase()) {
    try {
      c_.Database()->DeleteTable(incoming);
    } catch (...) {
      // Cleanup after a failed alter: a leftover temporary table is harmless.
    }
  }
}

}  // namespace tarn
