// TRecordWriteHooks: the work of a record write that belongs to the BLOB and
// full-text classes.  The cursor calls them at fixed points of every append,
// modify and delete (inside the record write, so a failure undoes them with
// the rest); with no hooks installed a table has no open BLOBs to write and
// no full-text keys to keep.
#pragma once

#include <cstdint>

namespace tarn {

class TDataCursor;

class TRecordWriteHooks {
 public:
  virtual ~TRecordWriteHooks() = default;
  // Full-text keys of a record's text-indexed fields (they may make index 31
  // active; the cursor restores its own index afterwards).
  virtual void AddTextIndexWords(TDataCursor& cursor, const uint8_t* record) = 0;
  // True when any key changed; old words go with the old record's RecordID.
  virtual bool UpdateTextIndexWords(TDataCursor& cursor, const uint8_t* new_record,
                                    const uint8_t* old_record) = 0;
  virtual void RemoveTextIndexWords(TDataCursor& cursor, const uint8_t* record) = 0;
  // Gives modified open BLOBs their block references in the record, writes
  // them and frees the cursor's open BLOBs; true when a BLOB was written.
  // Unopened BLOB fields take their references from stored_record.
  virtual bool WriteRecordBlobs(TDataCursor& cursor, uint8_t* record, const uint8_t* stored_record,
                                bool deleting) = 0;
  // Frees the BLOB chains of a record being deleted.
  virtual void ClearRecordBlobs(TDataCursor& cursor, uint8_t* record) = 0;
};

}  // namespace tarn
