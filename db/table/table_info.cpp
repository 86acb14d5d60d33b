// TDataCursor: table-wide facts (slot, page and block counts, description,
// last update, encryption, password) and the data header of a closed table.
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/engine_file.h"
#include "db/engine/le_bytes.h"
#include "db/table/data_cursor.h"
#include "db/table/table_header.h"

namespace tarn {

int32_t TDataCursor::GetIndexPageCount() const {
  return static_cast<int32_t>(table_->GetIndexPageCount());
}

int32_t TDataCursor::GetBlobBlockCount() const {
  return static_cast<int32_t>(table_->GetBlobBlockCount());
}

std::string TDataCursor::GetDataHeader(uint8_t* image) {
  TEngineFile file;
  file.FileName = database_->Directory + table_name_ + GetEngine().TableDataExtension;
  file.InMemory = database_->IsMemoryDatabase();
  file.ReadOnly = true;
  file.Open();
  TTableFileHeader header;
  if (file.GetSize() < static_cast<int64_t>(TTableFileHeader::kSize))
    RaiseError(TARN_HEADERCORRUPT);
  ReadHeaderImage(file, header.Bytes.data());
  file.Close();
  CheckTableFileFormat(header, GetTableDisplayName(), GetDatabaseDisplayName());
  std::memcpy(image, header.Bytes.data(), TTableFileHeader::kSize);
  if (header.Bytes[TTableFileHeader::kEncrypted] == 0) return {};
  TDataSession* session = GetSession();
  for (;;) {
    if (TDataPassword* p = session->FindPasswordByDigest(&header.Bytes[TTableFileHeader::kPasswordCheck]))
      return p->Password;
    if (!session->RequestPassword()) RaiseError(TARN_NOTSUFFTABLERIGHTS);
  }
}

std::string TDataCursor::GetDescription() {
  if (open_) return table_->GetDescription();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return header.GetText(TTableFileHeader::kDescription, TTableFileHeader::kDescriptionMax);
}

double TDataCursor::GetLastUpdated() {
  if (open_) return table_->GetLastUpdated();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return GetLEDouble(&header.Bytes[TTableFileHeader::kLastUpdated]) +
         TTableFileHeader::kLastUpdatedBias;
}

bool TDataCursor::GetEncrypted() {
  if (open_) return table_->IsEncrypted();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return header.Bytes[TTableFileHeader::kEncrypted] != 0;
}

std::string TDataCursor::GetTablePassword() {
  if (open_) return table_->GetPassword().Password;
  TTableFileHeader header;
  return GetDataHeader(header.Bytes.data());
}

int TDataCursor::GetProgressStepPercent() const { return GetSession()->GetProgressStep(); }

}  // namespace tarn
