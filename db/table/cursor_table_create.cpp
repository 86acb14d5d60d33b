// TDataCursor: creating, deleting, renaming and emptying a whole table.
#include <string>

#include "db/engine/data_directory.h"
#include "db/engine/data_table.h"
#include "db/engine/data_session.h"
#include "db/engine/file_exchange.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/core/data_engine.h"
#include "db/table/data_cursor.h"
#include "db/table/index_file.h"
#include "db/table/index_page.h"
#include "db/table/text_index_param_pages.h"
#include "db/engine/text/locale_string_list.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_end.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {
int32_t RoundUpTo8(int32_t n) { return n <= 0 ? n : (n + 7) / 8 * 8; }
}  // namespace

// A statement's own result table is no part of the user's transaction: a
// SELECT inside it makes and empties its result without ending it.
void TCursorBase::CommitBeforeStructureChange() {
  if (SqlResult && !SqlSource) return;
  database_->CommitActiveTransaction();
}

void TDataCursor::CreateTable(TTableCreateOptions options, std::vector<TFieldDescriptor> fields,
                              int secondary_count, std::vector<TIndexDescriptor> indexes) {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  options.IndexPageSize = RoundUpTo8(options.IndexPageSize);
  options.BlobBlockSize = RoundUpTo8(options.BlobBlockSize);
  ValidateTableDefinition(options, fields, secondary_count, indexes);
  if (database_->TableExists(table_name_, false, false)) {
    if (!options.Overwrite) RaiseError(TARN_TABLEEXISTS);
    // The files of the old table go first: a table file is never created
    // over one that exists.
    database_->DeleteTable(table_name_);
  }
  TTableDefinition def;
  def.LocaleID = options.LocaleID;
  def.UserMajorVersion = options.UserMajorVersion;
  def.UserMinorVersion = options.UserMinorVersion;
  for (const TIndexDescriptor& d : indexes) def.IndexDefs.push_back(d.Data);
  def.SecondaryIndexCount = secondary_count;
  def.FieldDefs = fields;
  def.LastAutoInc = options.LastAutoInc;
  def.BlobBlockSize = options.BlobBlockSize;
  def.IndexPageSize = options.IndexPageSize;
  def.Description = options.Description;
  def.Password = options.Password;
  def.Encrypted = options.Encrypted;
  if (!options.Atomic || database_->IsMemoryDatabase()) return CreateTableFiles(def, options);
  // The files are made whole under a temporary name, then moved in together
  // (finished on the next open should the process die while they move).
  const std::string live_name = table_name_;
  const std::string live_display_name = display_name_;
  std::string temp_name = ExtractBareFileName(database_->MakeTempTableName(), GetEngine().Settings.TableDataExtension);
  // The free temporary name can be the new table's own (no file has it yet).
  if (rtl::SameText(temp_name, live_name)) temp_name += "_";
  rtl::TScopeFail drop_temp([&] {
    table_name_ = live_name;
    display_name_ = live_display_name;
    try {
      database_->DeleteTable(temp_name);
    } catch (...) {
      // Cleanup after a failed create: a leftover temporary table is harmless.
    }
  });
  display_name_ = GetTableDisplayName();
  table_name_ = temp_name;
  CreateTableFiles(def, options);
  table_name_ = live_name;
  display_name_ = live_display_name;
  const bool durable = database_->Session->ForceBufferFlush;
  ExchangeTableFiles(*database_, temp_name, live_name, TTableBackupNames::Backup, false,
                     durable ? TExchangeSync::ToDisk : TExchangeSync::ProcessOnly);
}

void TDataCursor::CreateTableFiles(const TTableDefinition& definition, const TTableCreateOptions& options) {
  table_ = database_->CreateTable(table_name_, false, definition);
  open_ = true;
  rtl::TScopeEnd close([this] { CloseCursor(); });
  WriteCreatedTextIndexParams(options);
}

void TDataCursor::WriteCreatedTextIndexParams(const TTableCreateOptions& options) {
  TTextIndexParams params = TTextIndexParams::EngineDefaults();
  if (options.StopWords) {
    // Sorted under the table's locale, each word once.
    TLocaleStringList words(options.LocaleID);
    words.SetSorted(true);
    words.SetDuplicates(rtl::dupIgnore);
    for (const std::string& w : *options.StopWords) words.Add(w);
    params.StopWords.clear();
    for (int i = 0; i < words.Count(); ++i) params.StopWords.push_back(words.Get(i));
  }
  const TCharSet none{};
  if (!(options.SpaceChars == none)) params.Space = options.SpaceChars;
  if (!(options.IncludeChars == none)) params.Include = options.IncludeChars;
  TTextIndexParamPages(*static_cast<TIndexFile*>(table_->IndexFile.get()), this).Write(params);
  TFlushOptions flush;
  flush.ForceIndexHeader = true;
  table_->FlushBuffers(flush);
}

void TDataCursor::DeleteTable() {
  CommitBeforeStructureChange();
  RequireClosed();
  database_->DeleteTable(table_name_);
}

void TDataCursor::RenameTable(std::string_view new_name) {
  CommitBeforeStructureChange();
  RequireClosed();
  database_->RenameTable(table_name_, nullptr, false, std::string(new_name));
}

void TDataCursor::EmptyTable() {
  CommitBeforeStructureChange();
  RequireExclusive();
  RequireWritable();
  table_->EmptyFiles();
  SnapshotChangeCounts();
  // The index keeps its definitions: the position's copy serves the walks
  // that come as a spare.
  if (cur_page_) KeepSparePage(std::move(cur_page_));
  cur_entry_ = 0;
  ComputeRangeBounds();
  RebuildVisibleSet();
  SetToBegin();
}

}  // namespace tarn
