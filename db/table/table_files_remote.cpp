// The header readers of a table of a remote session: no file is opened; the
// headers, definitions and changing counters come from the server's replies.
// A damaged or hostile description is refused like a damaged file header
// (TARN_HEADERCORRUPT), before anything uses it.
#include <cstring>

#include "db/engine/data_table.h"
#include "db/engine/protocol/remote_message.h"
#include "db/table/data_file.h"
#include "db/table/index_file.h"

namespace tarn {

namespace {
// Servers from this version on send the table password after the data header.
constexpr uint64_t kRemoteTablePasswordVersion = 41600;
}  // namespace

void TDataFile::ReadRemoteHeader(TRemoteMessage& reply, uint64_t server_version) {
  TTableFileCommon::ReadRemoteHeader(reply, server_version);
  fields_.clear();
  if (server_version >= kRemoteTablePasswordVersion) {
    const std::string password = reply.ReadText(255);
    if (table_ && !password.empty()) table_->Password.SetPassword(password);
  }
  CheckGeometry();
  const uint16_t count = GetFieldCount();
  for (uint16_t i = 0; i < count; ++i) {
    auto d = std::make_unique<TFieldDescriptor>();
    reply.ReadExact(d->Data.data(), TFieldDescriptor::kSize);
    // What follows the stored definition is this process's working data.
    std::memset(&d->Data[TFieldDescriptor::kWorkingDataOffset], 0,
                TFieldDescriptor::kSize - TFieldDescriptor::kWorkingDataOffset);
    fields_.push_back(std::move(d));
  }
  defs_changed_ = false;
  CheckHeader();
}

void TDataFile::ReadRemoteCounters(TRemoteMessage& reply) {
  const int32_t physical = reply.ReadI32();
  const int32_t last_autoinc = reply.ReadI32();
  uint64_t updated = 0;
  reply.ReadExact(&updated, sizeof updated);
  const int32_t records = reply.ReadI32();
  if (physical < 0 || records < 0 || records > physical) RaiseError(TARN_HEADERCORRUPT);
  header_.Put32(TTableFileHeader::kNextBlock, physical + 1);
  header_.Put32(TTableFileHeader::kLastAutoInc, last_autoinc);
  double when = 0;
  std::memcpy(&when, &updated, sizeof when);
  when -= TTableFileHeader::kLastUpdatedBias;
  std::memcpy(&header_.Bytes[TTableFileHeader::kLastUpdated], &when, sizeof when);
  header_.Put32(TTableFileHeader::kRecordCount, records);
}

void TIndexFile::ReadRemoteHeader(TRemoteMessage& reply, uint64_t server_version) {
  TTableFileCommon::ReadRemoteHeader(reply, server_version);
  const int count = GetIndexCount();
  if (count < 0 || count > kMaxSecondaryIndexes) RaiseError(TARN_HEADERCORRUPT);
  ClearIndexDefs();
  for (int s = 0; s <= count; ++s)
    reply.ReadExact(defs_[static_cast<std::size_t>(s)].Data.data(), TIndexDescriptor::kSize);
  reply.ReadExact(defs_[kTextIndexSlot].Data.data(), TIndexDescriptor::kSize);
  ++definition_changes_;
  defs_changed_ = false;
  CheckHeader();
}

}  // namespace tarn
