// TCursorBlobs: a table cursor's BLOBs and full-text index.
//
// It owns the cursor's open BLOBs and full-text parameters and does the BLOB
// and full-text work of the cursor's record writes (installed with
// TCursorBase::SetRecordWriteHooks).  The cursor's BLOB operations are those
// of Blobs() (OpenBlob, GetBlob, PutBlob, TruncateBlob, GetBlobSize, FreeBlob
// and the record-wide ones), with field numbers counting the cursor's fields.
// At a post the modified open BLOBs get new revisions, their chains are
// written and the record gets their first blocks; BLOB fields this cursor has
// not opened take their references from the stored record, so a stale buffer
// never points the record at another chain.  Full-text keys go in and out
// through the cursor's B-tree with index 31 active.  Close frees the open
// BLOBs and writes the full-text parameters when they were replaced; the
// owner calls it before the cursor closes.
#pragma once

#include <memory>
#include <optional>

#include "db/engine/storage/records_bitmap.h"
#include "db/table/full_text_records.h"
#include "db/table/open_blobs.h"
#include "db/table/record_write_hooks.h"
#include "db/table/text_index_param_state.h"

namespace tarn {

class TCursorBase;
class TDataCursor;

class TCursorBlobs : public TRecordWriteHooks,
                     private TBlobCursorHost,
                     private TTextIndexKeySink {
 public:
  explicit TCursorBlobs(TCursorBase& cursor);
  ~TCursorBlobs() override;

  TOpenBlobs& Blobs() { return *blobs_; }

  // ---- Full-text parameters and search ------------------------------------------------
  const TTextIndexParams& LoadTextIndexParams();
  void SetTextIndexParams(const TTextIndexParams& params);
  bool TextSearch(std::string_view field_name, std::string_view search, std::string_view column);
  int32_t TextOccurs(std::string_view field_name, std::string_view search, std::string_view column);
  bool IsTextIndexField(uint16_t field_number);
  // TEXTSEARCH (search IN the field) answered from the full-text index
  // (text_search_index.cpp): set holds exactly the live records that
  // TextSearch accepts.  False, set unspecified, when the index cannot
  // answer exactly: the field is not indexed, the search has no word to
  // look up (TextSearch then accepts every record), a lone "*", or a
  // prefix that a stop word (never indexed) could match.
  bool CollectTextSearch(uint16_t field_number, std::string_view field_name, std::string_view search,
                         TRecordsBitmap& set);
  // Index rebuilds and table verification: the words of a stored record
  // (its MEMOs read from the BLOB file) inserted, or checked to have their
  // keys.  Both leave the full-text index active.
  void RebuildTextIndexRecord(const uint8_t* image, int32_t record_number);
  bool CheckTextIndexRecord(const uint8_t* image, int32_t record_number);
  void Close();

  // ---- Record-write hooks --------------------------------------------------------------
  void AddTextIndexWords(TDataCursor& cursor, const uint8_t* record) override;
  bool UpdateTextIndexWords(TDataCursor& cursor, const uint8_t* new_record,
                            const uint8_t* old_record) override;
  void RemoveTextIndexWords(TDataCursor& cursor, const uint8_t* record) override;
  bool WriteRecordBlobs(TDataCursor& cursor, uint8_t* record, const uint8_t* stored_record,
                        bool deleting) override;
  void ClearRecordBlobs(TDataCursor& cursor, uint8_t* record) override;

 private:
  // TBlobCursorHost
  const TFieldDescriptor* GetBlobFieldDef(uint16_t field_number, bool table_fields) override;
  std::vector<uint16_t> GetBlobFieldNumbers(bool table_fields) override;
  bool IsTextIndexField(uint16_t field_number, bool table_fields) override;
  void BeginTableRead() override;
  void ReadUnlockTable() override;
  bool ReadStoredRecord(int32_t record_number, std::vector<uint8_t>& image) override;
  int32_t NextBlobRevision() override;
  TBlobFile& GetBlobFile() override;
  TCacheCursor* GetCacheCursor() override;
  std::string GetTableName() override;
  std::string GetDatabaseName() override;
  // TTextIndexKeySink
  void InsertKey(const TTextIndexKey& key, int32_t record_number) override;
  void DeleteKey(const TTextIndexKey& key) override;
  bool KeyExists(const TTextIndexKey& key) override;
  bool KeyExistsForRecord(const TTextIndexKey& key, int32_t record_number) override;

  TIndexFile& IndexFile();
  // The local cursor whose files the full-text keys and stored records are
  // read through (a remote cursor's are the server's: 11308).
  TDataCursor& Local();
  std::vector<TFieldDescriptor> TextIndexFields();
  // The splitter and record keeper of the loaded parameters (made on first use).
  TTextIndexRecords& Records();
  const TTextIndexWordSplitter& Splitter();

  TCursorBase& cursor_;
  // The same cursor when it is a local one (the one checked step to its
  // kind, taken when the layer is made); nullptr for a remote cursor.
  TDataCursor* const local_;
  // The cursor's own kind of open BLOBs (TCursorBase::NewOpenBlobs).
  std::unique_ptr<TOpenBlobs> blobs_;
  TTextIndexParamState params_;
  std::unique_ptr<TTextIndexWordSplitter> splitter_;
  std::unique_ptr<TTextIndexWordKeys> words_;
  std::unique_ptr<TTextIndexRecords> records_;
};

}  // namespace tarn
