// TTarnBlobStream: a stream over one BLOB field of a dataset's current record.
//
// The stream works on the cursor's open BLOB of the active record buffer and
// holds no data itself.  Creating it opens the BLOB (unless an earlier stream
// of this edit left it open and modified); a write stream needs the dataset
// to be editing ("Table is not in edit or insert mode") and a writable field
// ("Field '%s' cannot be modified"); bmWrite empties the BLOB at once.
// Positions are 64-bit and never negative: a seek before the start is refused
// ("Invalid BLOB position"), so no write lands at a wrapped offset.  Closing
// a stream that changed the BLOB marks the field modified and tells the
// dataset of the field change.
#pragma once

#include <cstdint>

#include "platform/data/data_types.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/stream.h"

namespace tarn {

class TTarnBaseDataSet;

class TTarnBlobStream : public rtl::TStream {
 public:
  TTarnBlobStream(data::TField* field, data::TBlobStreamMode mode);
  ~TTarnBlobStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
  std::int64_t Size() override { return GetBlobSize(); }
  void SetSize(std::int64_t size) override;
  void Truncate();
  std::int64_t GetBlobSize();
  bool Opened() const { return opened_; }

 private:
  data::TBlobField* field_;
  TTarnBaseDataSet* dataset_;
  data::TRecordBuffer buffer_ = nullptr;
  std::uint16_t field_no_;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace tarn
