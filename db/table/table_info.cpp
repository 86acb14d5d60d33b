// TDataCursor: table-wide facts (slot, page and block counts, description,
// last update, encryption, password) and the data header of a closed table.
#include <algorithm>
#include <array>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_upgrade.h"
#include "db/table/data_cursor.h"
#include "db/table/table_header.h"
#include "platform/os/locale_ids.h"

namespace tarn {

namespace {

// The 127-byte header of the older formats (0 to 5) and the places of what
// the current header takes from it.
constexpr std::size_t kOldBlobBlockSize = 4, kOldFreeHead = 9, kOldNextBlock = 13,
                      kOldLastRecordID = 17, kOldRecordSize = 21, kOldFieldCount = 23,
                      kOldBlobFieldCount = 25, kOldLastUpdated = 27, kOldDescription = 35,
                      kOldDescriptionMax = 50, kOldEncrypted = 86, kOldLanguage = 103,
                      kOldSort = 105, kOldUserMajor = 107, kOldUserMinor = 109,
                      kOldBlobRevision = 112;

uint8_t ReadVersionByte(TEngineFile& file) {
  uint8_t version = 0;
  TFileAccessGuard guard(file.File);
  file.Seek(0, TTableFileHeader::kVersion);
  file.ReadBytes(&version, 1);
  return version;
}

void BuildHeaderFromOld(const uint8_t* old, TTableFileHeader& header) {
  using H = TTableFileHeader;
  header.Bytes.fill(0);
  header.Put32(H::kChangeCount, static_cast<int32_t>(GetLE32(old)));
  header.Put8(H::kVersion, old[H::kVersion]);
  std::memcpy(&header.Bytes[H::kSignature], GetEngine().EngineSignatureDigest().data(), 16);
  header.Put32(H::kBlobBlockSize, GetLE32s(old + kOldBlobBlockSize));
  header.Put32(H::kFreeHead, GetLE32s(old + kOldFreeHead));
  header.Put32(H::kNextBlock, GetLE32s(old + kOldNextBlock));
  header.Put32(H::kLastRecordID, GetLE32s(old + kOldLastRecordID));
  header.Put32(H::kLastAutoInc, GetLE32s(old + kOldLastRecordID));
  header.Put32(H::kRecordCount, 0);
  header.Put16(H::kRecordSize, GetLE16(old + kOldRecordSize));
  header.Put16(H::kFieldCount, GetLE16(old + kOldFieldCount));
  header.Put16(H::kBlobFieldCount, GetLE16(old + kOldBlobFieldCount));
  header.Put32(H::kBlobRevision, GetLE32s(old + kOldBlobRevision));
  header.Put32(H::kIndexPageSize, 4096);
  std::memcpy(&header.Bytes[H::kLastUpdated], old + kOldLastUpdated, 8);
  const std::size_t length = std::min<std::size_t>(old[kOldDescription], kOldDescriptionMax);
  header.Bytes[H::kDescription] = static_cast<uint8_t>(length);
  std::memcpy(&header.Bytes[H::kDescription + 1], old + kOldDescription + 1, length);
  header.Put8(H::kEncrypted, old[kOldEncrypted]);
  header.Put32(H::kLocaleID, static_cast<int32_t>(os::MakeLocaleId(GetLE16(old + kOldLanguage),
                                                                   GetLE16(old + kOldSort))));
  header.Put16(H::kUserMajor, GetLE16(old + kOldUserMajor));
  header.Put16(H::kUserMinor, GetLE16(old + kOldUserMinor));
}

}  // namespace

int32_t TCursorBase::GetIndexPageCount() const {
  return static_cast<int32_t>(table_->GetIndexPageCount());
}

int32_t TCursorBase::GetBlobBlockCount() const {
  return static_cast<int32_t>(table_->GetBlobBlockCount());
}

// The password of an encrypted table whose header is in image: the session's
// password that matches the check value, asked for until one does (10498 when
// the session gives up).
std::string TCursorBase::MatchTablePassword(const uint8_t* image) {
  if (image[TTableFileHeader::kEncrypted] == 0) return {};
  TDataSession* session = GetSession();
  for (;;) {
    if (TDataPassword* p = session->FindPasswordByDigest(&image[TTableFileHeader::kPasswordCheck]))
      return p->Password;
    if (!session->RequestPassword()) RaiseError(TARN_NOTSUFFTABLERIGHTS);
  }
}

std::string TDataCursor::GetDataHeader(uint8_t* image) {
  // A table open in this database gives its own header.  Reading the file
  // instead would open the shared file read-only under every other user.
  TDataTable* open_table = open_ ? table_ : nullptr;
  std::size_t index = 0;
  if (!open_table && database_->FindTable(table_name_, index)) {
    TDataTable* listed = database_->TableAt(index);
    if (listed->IsOpen) open_table = listed;
  }
  if (open_table) {
    open_table->GetDataHeader(image);
    return MatchTablePassword(image);
  }
  TEngineFile file;
  file.FileName = database_->Directory + table_name_ + GetEngine().Settings.TableDataExtension;
  file.InMemory = database_->IsMemoryDatabase();
  // Not a read-only open: the shared file may be open for other sessions'
  // tables, and a read-only open would leave it read-only for them.  A file
  // that cannot be written is opened read-only by the file layer anyway.
  file.ReadOnly = false;
  file.Open();
  TTableFileHeader header;
  const int64_t size = file.GetSize();
  const uint8_t version = size > 8 ? ReadVersionByte(file) : 0;
  if (size > 8 && !GetEngine().IsKnownTableVersion(version)) RaiseError(TARN_BADSIGNATURE);
  if (size > 8 && version < kTableFormatVersion && GetEngine().IsKnownTableVersion(version)) {
    if (size < static_cast<int64_t>(kOldHeaderSize)) RaiseError(TARN_HEADERCORRUPT);
    std::array<uint8_t, kOldHeaderSize> old{};
    {
      TFileAccessGuard guard(file.File);
      file.Seek(0, 0);
      file.ReadBytes(old.data(), static_cast<int32_t>(old.size()));
    }
    file.Close();
    // Older encrypted tables scrambled their header texts with a seed this
    // engine does not have: they are refused as an older format.
    if (old[kOldEncrypted] != 0) RaiseError(TARN_OLDVERSION);
    BuildHeaderFromOld(old.data(), header);
    std::memcpy(image, header.Bytes.data(), TTableFileHeader::kSize);
    return {};
  }
  if (size < static_cast<int64_t>(TTableFileHeader::kSize)) RaiseError(TARN_HEADERCORRUPT);
  ReadHeaderImage(file, header.Bytes.data());
  file.Close();
  CheckTableFileFormat(header, GetTableDisplayName(), GetDatabaseDisplayName());
  std::memcpy(image, header.Bytes.data(), TTableFileHeader::kSize);
  return MatchTablePassword(image);
}

std::string TCursorBase::GetDescription() {
  if (open_) return table_->GetDescription();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return header.GetText(TTableFileHeader::kDescription, TTableFileHeader::kDescriptionMax);
}

double TCursorBase::GetLastUpdated() {
  if (open_) return table_->GetLastUpdated();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return GetLEDouble(&header.Bytes[TTableFileHeader::kLastUpdated]) +
         TTableFileHeader::kLastUpdatedBias;
}

bool TCursorBase::GetEncrypted() {
  if (open_) return table_->IsEncrypted();
  TTableFileHeader header;
  GetDataHeader(header.Bytes.data());
  return header.Bytes[TTableFileHeader::kEncrypted] != 0;
}

std::string TCursorBase::GetTablePassword() {
  if (open_) return table_->GetPassword().Password;
  TTableFileHeader header;
  return GetDataHeader(header.Bytes.data());
}

int TCursorBase::GetProgressStepPercent() const { return GetSession()->GetProgressStep(); }

}  // namespace tarn
