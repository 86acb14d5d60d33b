// TRecord: one cached physical record of a data file, plain in memory.
//
// The data area is the record image of R bytes (field_layout.h).  LoadFromDisk
// and SaveToDisk copy the image and decipher / encipher it when the table is
// encrypted; the data file's flush makes the same images a run at a time
// (TDataFile::SaveImagesInPlace).  Setters mark the record dirty; SetLinkQuiet does not (the cursor
// stamps a slot's own number with it).  GetNextDeleted is the link of a
// deleted record, 0 for any other status.
#pragma once

#include <cstdint>

#include "db/engine/storage/buffer.h"

namespace tarn {

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile* owner, const TBufferRoom& room = {});

  void LoadFromDisk(const uint8_t* source) override;
  void SaveToDisk(uint8_t* destination) override;

  uint8_t GetStatus() const;
  void SetStatus(uint8_t status);
  int32_t GetNextDeleted() const;
  void SetLink(int32_t link);
  void SetLinkQuiet(int32_t link);
  int32_t GetRecordID() const;
  void SetRecordID(int32_t id);
  void GetRecordHash(uint8_t* hash) const;
  void SetRecordHash(const uint8_t* hash);

 private:
  bool HasHeader() const;
  // The owning data file (the buffer's owner; nothing of its own is kept,
  // every cached record pays for the object).
  TDataFile* File() const;
};

}  // namespace tarn
