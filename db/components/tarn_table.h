// TTarnTable: the dataset component that opens one table of a database by its
// name and presents its records.
//
// TableName names the table (a name with a directory sets DatabaseName to the
// directory); Exclusive and ReadOnly choose the open mode, and a table the
// engine could only open read-only reports ReadOnly afterwards.  The active
// index is chosen by IndexName or by IndexFieldNames (the one set last
// counts).  FindKey and GotoKey search the active index, SetRangeStart,
// SetRangeEnd, ApplyRange and CancelRange limit it to a key range, and
// MasterSource with MasterFields makes the table the detail of another
// dataset.  FieldDefs and IndexDefs are the table's own definitions: read
// from the table when out of date, turned into a new table by CreateTable
// (tarn_table_definitions.cpp).  Operations that need the table while the
// dataset is closed (Exists, definitions, create, delete, import, export,
// streams, maintenance) hold the database and use a cursor of their own for
// their length.  Maintenance (tarn_table_maintenance.cpp) reports through the
// dataset's progress, log and data-lost events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/components/field_definitions.h"
#include "db/components/tarn_db_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/index_defs.h"
#include "platform/rtl/strings.h"

namespace tarn {

// The arguments of TTarnTable::CreateTable beyond the definitions.
struct TAlterTableRequest;
class TTableCursorUse;

// The arguments of TTarnTable::RepairTable.
struct TTableRepairParams {
  // Rebuild every index even when the indexes are sound.
  bool ForceIndexRebuild = false;
  // Every deleted record becomes live again (its BLOB fields null).
  bool RecoverDeleted = false;
};

// The arguments of TTarnTable::OptimizeTable.
struct TTableOptimizeParams {
  // The records are stored in the order of this index (empty: the primary).
  std::string IndexName;
  // Delete the old files instead of keeping them under the backup names.
  bool NoBackup = false;
};

// The arguments of TTarnTable::CopyTable.
struct TTableCopyParams {
  // A directory, "Memory", or empty for the table's own database.
  std::string TargetDatabase;
  std::string NewTableName;
  bool CopyIndexes = true;
};

// The arguments of TTarnTable::CreateTable beyond the definitions.
struct TTableCreateParams {
  std::int32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::int32_t LastAutoIncValue = -1;
  // ";"-separated names of the fields of the full-text index.
  std::string TextIndexFields;
  std::vector<std::string> TextIndexStopWords;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

class TTarnTable : public TTarnDBDataSet {
 public:
  explicit TTarnTable(rtl::TComponent* owner);
  ~TTarnTable() override;
  std::string ClassName() const override { return "TTarnTable"; }
  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}

  // ---- Table and open modes -------------------------------------------------------
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  bool Exists();

  // ---- The table's own definitions ------------------------------------------------
  // The framework's definitions of the open dataset stay reachable as
  // DataSetFieldDefs.
  TTarnFieldDefs& FieldDefs() { return *table_field_defs_; }
  data::TFieldDefs& DataSetFieldDefs() { return data::TDataSet::FieldDefs(); }
  void SetFieldDefs(const TTarnFieldDefs& defs);
  TTarnIndexDefs& IndexDefs() { return *table_index_defs_; }
  void SetIndexDefs(const TTarnIndexDefs& defs);
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool value) { store_defs_ = value; }
  void CreateTable(const TTableCreateParams& params = {});
  void DeleteTable();
  // Deletes every record (the table is opened exclusively for it when closed).
  void EmptyTable();

  // ---- Import, export and streams (also while closed) -------------------------------
  std::int32_t ImportTable(const TTextTransferParams& params);
  std::int32_t ExportTable(const TTextTransferParams& params);
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream);

  // ---- Maintenance (tarn_table_maintenance.cpp) ------------------------------------
  // Verify, repair, upgrade, optimize and alter need the dataset closed and
  // work on an exclusive cursor of their own.  Verify and repair answer True
  // when nothing was found wrong.
  bool VerifyTable();
  bool RepairTable(const TTableRepairParams& params = {});
  void UpgradeTable();
  // Returns the number of records copied.
  std::int32_t OptimizeTable(const TTableOptimizeParams& params = {});
  void AlterTable(const TAlterTableRequest& request);
  // Index add and delete work on the open dataset's cursor (which must be
  // exclusive) or on an exclusive cursor of their own; IndexDefs is read anew
  // afterwards.  fields: ";"-separated names; ixPrimary makes the primary index.
  void AddIndex(const std::string& name, const std::string& fields, data::TIndexOptions options,
                const std::string& desc_fields = {});
  // An empty name deletes a user-defined primary index.
  void DeleteIndex(const std::string& name);
  // Copies the records the table shows (also while closed) into a new table.
  void CopyTable(const TTableCopyParams& params);

  // ---- Active index ---------------------------------------------------------------
  std::string IndexName() const { return index_by_fields_ ? std::string() : index_text_; }
  void SetIndexName(const std::string& value) { SetIndex(value, false); }
  std::string IndexFieldNames() const { return index_by_fields_ ? index_text_ : std::string(); }
  void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }

  // ---- Keys and ranges ------------------------------------------------------------
  bool FindKey(const std::vector<rtl::Variant>& values);
  bool GotoKey();
  // Key entry: assignments to fields go to the lookup buffer until Post.
  void SetKey() { EditKeyBuffer(kiLookup, true); }
  void EditKey() { EditKeyBuffer(kiLookup, false); }
  void SetRangeStart() { EditKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { EditKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { EditKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { EditKeyBuffer(kiRangeEnd, false); }
  void ApplyRange();
  void CancelRange();
  // SetRangeStart, the values, SetRangeEnd, the values, ApplyRange.
  void SetRange(const std::vector<rtl::Variant>& start, const std::vector<rtl::Variant>& end);

  // ---- Master/detail -------------------------------------------------------------
  data::TDataSource* MasterSource() const { return master_link_->DataSource(); }
  void SetMasterSource(data::TDataSource* source);
  const std::string& MasterFields() const { return master_link_->FieldNames(); }
  void SetMasterFields(const std::string& names) { master_link_->SetFieldNames(names); }
  data::TDataSource* GetDataSource() const override { return MasterSource(); }
  void GetDetailLinkFields(std::vector<data::TField*>& master, std::vector<data::TField*>& detail) override;
  // Besides the dataset's filter state, the master link is saved and
  // detached while the filters are suspended, and attached again (before the
  // key buffers come back) after.
  void SaveFilterState() override;
  bool RestoreFilterState() override;

 protected:
  // A saved master source freed while the filters are suspended is forgotten.
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 public:

  // ---- Provider support ------------------------------------------------------------
  std::string PSGetTableName() const { return table_name_; }
  void PSSetCommandText(const std::string& text);
  // Copies of the index definitions whose options include any of types (all
  // when types is empty).
  std::unique_ptr<data::TIndexDefs> PSGetIndexDefs(data::TIndexOptions types);
  // nullptr when there is no usable order.
  std::unique_ptr<data::TIndexDef> PSGetDefaultOrder();
  std::string PSGetKeyFields();
  void PSSetParams(const TTarnParams* params);

  // ---- Framework hooks -------------------------------------------------------------
  void DataEvent(data::TDataEvent event, const void* info = nullptr) override;
  void DefChanged(rtl::TPersistent* sender) override;
  void UpdateIndexDefs() override;
  void AddFieldDef(const TFieldDefValues& values) override;

 protected:
  TCursorBase* CreateCursor() override;
  void FreeCursor() override;
  void ClearFieldDefs() override;
  void AfterCursorOpen() override;
  void InternalInitFieldDefs() override;
  bool GetCanModify() override { return TTarnDBDataSet::GetCanModify() && !read_only_; }
  void DoOnNewRecord() override;

 private:
  friend class TTableCursorUse;
  template <typename Work>
  void OnTableCursor(TTableCursorUse& cursor, Work&& work);
  void SetIndex(const std::string& text, bool by_fields);
  // The index name text and flag stand for ("" for the primary index).
  std::string ResolveIndexName(const std::string& text, bool by_fields);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // A cursor on the held database for TableName, not opened.
  std::unique_ptr<TCursorBase> NewCursor(bool exclusive) const;
  void EnsureFieldDefs();
  bool DesignMemoryTable();
  void CreateDesignMemoryTable();
  void DeleteDesignMemoryTable();

  bool store_defs_ = false;
  bool adding_defs_ = false;
  bool clearing_defs_ = false;
  std::unique_ptr<TTarnFieldDefs> table_field_defs_;
  std::unique_ptr<TTarnIndexDefs> table_index_defs_;
  std::unique_ptr<data::TMasterDataLink> master_link_;
  std::string saved_master_fields_;
  data::TDataSource* saved_master_source_ = nullptr;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool index_by_fields_ = false;
  std::string table_name_;
  std::string index_text_;
  // The cursor being opened, before it becomes the dataset's.
  TCursorBase* opening_cursor_ = nullptr;
};

}  // namespace tarn
