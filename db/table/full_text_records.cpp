/*
 * Walks the indexed fields of a record image and passes each field's text to the word-key object.
 * SourceOf picks the origin: TextOf cuts a string value out of the image, while MEMO text comes
 * from the open BLOBs on add, update and delete, and from storage on rebuild and check. The first
 * three depend on the Modified mark and the Prior bytes of those BLOBs, so they must run while the
 * changed BLOBs are still open and marked.
 */
#include "db/table/full_text_records.h"

#include <cstring>

#include "db/table/blob_field_ref.h"
#include "db/table/open_blobs.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

std::string_view Bytes(const std::vector<uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The result's Name only views the string passed in, so callers hold that string in a local until
// the word operation returns.
TTextIndexField Named(const TFieldDescriptor& field, const std::string& name) {
  return {static_cast<uint16_t>(field.FieldNo()), name};
}

}  // namespace

TTextIndexRecords::TSource TTextIndexRecords::SourceOf(const TFieldDescriptor& field) {
  if (field.DataType() == TEngineDataType::String) return TSource::Text;
  if (field.DataType() == TEngineDataType::Blob && field.SubType() == TEngineDataType::SubTypeMemo)
    return TSource::Memo;
  return TSource::None;
}

// The byte at the field's offset is the null flag and the text starts one byte later. A value that
// fills the field has no terminating zero, so the search stops at PhysicalSize and that full
// length is used.
std::string_view TTextIndexRecords::TextOf(const TFieldDescriptor& field, const uint8_t* image) {
  const uint8_t* p = image + field.Offset();
  if (p[0] == 0) return {};
  const char* text = reinterpret_cast<const char*>(p + 1);
  const std::size_t most = field.PhysicalSize();
  const void* end = std::memchr(text, 0, most);
  return {text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : most};
}

template <typename F>
void TTextIndexRecords::ForChangedBlobs(const TFieldDescriptor& field, F each) {
  // The views point into the BLOB buffers; a field with no changed BLOB gets no call at all.
  for (const auto& blob : blobs_.Blobs())
    if (blob->Modified && blob->FieldNumber == static_cast<uint16_t>(field.FieldNo()))
      each(Bytes(blob->Data), Bytes(blob->Prior));
}

template <typename F>
bool TTextIndexRecords::WithStoredMemo(const TFieldDescriptor& field, const uint8_t* image,
                                       uint32_t record_size, F each) {
  // OpenBlob and FreeBlob get a writable record, so they work on a copy and the caller's image
  // stays untouched. The lookup below uses the same copy, because it finds the BLOB by the
  // reference held in it.
  std::vector<uint8_t> copy(image, image + record_size);
  const uint16_t number = static_cast<uint16_t>(field.FieldNo());
  blobs_.OpenBlob(number, copy.data(), TBlobMode::Write, true, true);
  bool result = true;
  rtl::TScopeEnd free([&] { blobs_.FreeBlob(number, copy.data(), true); });
  const TBlobBuffer& blob = blobs_.FindOpenBlob(GetBlobFieldRef(field, copy.data()).Reference);
  // A null MEMO skips the callback and leaves the result true, so a check passes over it.
  if (GetBlobFieldRef(field, image).HasValue) result = each(Bytes(blob.Data));
  return result;
}

void TTextIndexRecords::AddRecord(const uint8_t* image, int32_t record_number) {
  const int32_t id = GetRecordIdOf(image);
  for (const TFieldDescriptor& f : fields_) {
    const std::string name = f.Name();
    switch (SourceOf(f)) {
      case TSource::Text:
        if (image[f.Offset()] != 0) keys_.AddWords(Named(f, name), id, TextOf(f, image), record_number);
        break;
      case TSource::Memo:
        ForChangedBlobs(f, [&](std::string_view text, std::string_view) {
          keys_.AddWords(Named(f, name), id, text, record_number);
        });
        break;
      case TSource::None:
        break;
    }
  }
}

bool TTextIndexRecords::UpdateRecord(const uint8_t* new_image, const uint8_t* old_image,
                                     int32_t record_number) {
  const int32_t new_id = GetRecordIdOf(new_image), old_id = GetRecordIdOf(old_image);
  bool changed = false;
  for (const TFieldDescriptor& f : fields_) {
    const std::string name = f.Name();
    switch (SourceOf(f)) {
      case TSource::Text:
        // Null on one side only still goes through: TextOf gives an empty text for it, so setting
        // "blue green" to null deletes both keys. Null on both sides has nothing to compare.
        if (new_image[f.Offset()] != 0 || old_image[f.Offset()] != 0)
          changed |= keys_.UpdateWords(Named(f, name), TextOf(f, new_image), TextOf(f, old_image),
                                       new_id, old_id, record_number);
        break;
      case TSource::Memo:
        ForChangedBlobs(f, [&](std::string_view text, std::string_view prior) {
          changed |= keys_.UpdateWords(Named(f, name), text, prior, new_id, old_id, record_number);
        });
        break;
      case TSource::None:
        break;
    }
  }
  return changed;
}

// MEMO keys go only for BLOBs that are open and marked Modified, so the record's BLOBs have to be
// emptied before this call; the words to remove are then in Prior.
void TTextIndexRecords::DeleteRecord(const uint8_t* image) {
  const int32_t id = GetRecordIdOf(image);
  for (const TFieldDescriptor& f : fields_) {
    const std::string name = f.Name();
    switch (SourceOf(f)) {
      case TSource::Text:
        if (image[f.Offset()] != 0) keys_.DeleteWords(Named(f, name), id, TextOf(f, image));
        break;
      case TSource::Memo:
        ForChangedBlobs(f, [&](std::string_view, std::string_view prior) {
          keys_.DeleteWords(Named(f, name), id, prior);
        });
        break;
      case TSource::None:
        break;
    }
  }
}

void TTextIndexRecords::RebuildRecord(const uint8_t* image, uint32_t record_size,
                                      int32_t record_number) {
  const int32_t id = GetRecordIdOf(image);
  for (const TFieldDescriptor& f : fields_) {
    const std::string name = f.Name();
    if (SourceOf(f) == TSource::Text && image[f.Offset()] != 0)
      keys_.AddWords(Named(f, name), id, TextOf(f, image), record_number);
    if (SourceOf(f) == TSource::Memo)
      WithStoredMemo(f, image, record_size, [&](std::string_view text) {
        keys_.AddWords(Named(f, name), id, text, record_number);
        return true;
      });
  }
}

bool TTextIndexRecords::CheckRecord(const uint8_t* image, uint32_t record_size,
                                    int32_t record_number) {
  const int32_t id = GetRecordIdOf(image);
  for (const TFieldDescriptor& f : fields_) {
    const std::string name = f.Name();
    bool ok = true;
    if (SourceOf(f) == TSource::Text && image[f.Offset()] != 0)
      ok = keys_.CheckWords(Named(f, name), id, TextOf(f, image), record_number);
    if (SourceOf(f) == TSource::Memo)
      ok = WithStoredMemo(f, image, record_size, [&](std::string_view text) {
        return keys_.CheckWords(Named(f, name), id, text, record_number);
      });
    if (!ok) return false;
  }
  return true;
}

}  // namespace tarn
