// TTextIndexRecords: keeps the full-text keys of whole records current as the
// cursor adds, changes, deletes, rebuilds and verifies them.
//
// The indexed fields are the full-text index's, in its order.  A string field
// contributes its value (up to its terminating zero), a MEMO field its BLOB's
// bytes, any other field nothing; a null field contributes nothing.  At post
// time MEMO fields are taken from the cursor's open BLOBs that this post
// changed (a MEMO not written in the post keeps its keys): their bytes are the
// new text and the bytes they were loaded with the old one.  Rebuild and Check
// read MEMOs from the BLOB file themselves, through an open BLOB that they free
// again, also on error.  Keys carry the image's RecordID and the physical
// record number the caller names.
#pragma once

#include <cstdint>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/table/full_text_word_keys.h"

namespace tarn {

class TOpenBlobs;

class TTextIndexRecords {
 public:
  TTextIndexRecords(TTextIndexWordKeys& keys, std::vector<TFieldDescriptor> fields,
                    TOpenBlobs& blobs)
      : keys_(keys), fields_(std::move(fields)), blobs_(blobs) {}

  void AddRecord(const uint8_t* image, int32_t record_number);
  // True when a key was deleted or inserted.
  bool UpdateRecord(const uint8_t* new_image, const uint8_t* old_image, int32_t record_number);
  void DeleteRecord(const uint8_t* image);
  void RebuildRecord(const uint8_t* image, uint32_t record_size, int32_t record_number);
  // True when every word of the record has its key.
  bool CheckRecord(const uint8_t* image, uint32_t record_size, int32_t record_number);

 private:
  enum class TSource { Text, Memo, None };
  static TSource SourceOf(const TFieldDescriptor& field);
  static std::string_view TextOf(const TFieldDescriptor& field, const uint8_t* image);
  // Calls each(new bytes, prior bytes) for the changed open BLOBs of a field.
  template <typename F>
  void ForChangedBlobs(const TFieldDescriptor& field, F each);
  // Calls each(text) with a MEMO read from the BLOB file (not for null).
  template <typename F>
  bool WithStoredMemo(const TFieldDescriptor& field, const uint8_t* image, uint32_t record_size,
                      F each);

  TTextIndexWordKeys& keys_;
  std::vector<TFieldDescriptor> fields_;
  TOpenBlobs& blobs_;
};

}  // namespace tarn
