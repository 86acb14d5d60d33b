// The data file's header check (strict, raising) and header verification
// (logging, mending in a repair run).
#include <string>
#include <vector>

#include "db/engine/char_classes.h"
#include "db/engine/data_table.h"
#include "db/engine/field_values.h"
#include "db/engine/locale_services.h"
#include "db/engine/storage_errors.h"
#include "db/table/data_file.h"
#include "db/table/table_file_cursor.h"
#include "db/table/verify_text.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

namespace {

bool IsSizedType(uint8_t type) {
  return type == TEngineDataType::String || type == TEngineDataType::Bytes ||
         type == TEngineDataType::VarBytes;
}

uint16_t SizeLimit(const TFieldDescriptor& d) {
  return d.SubType() == TEngineDataType::SubTypeWideChar ? 256 : 512;
}

std::string RawName(const TFieldDescriptor& d) {
  return RawShortString(&d.Data[TFieldDescriptor::kNameOffset]);
}

std::string ValueText(const TFieldDescriptor& d, std::size_t at) {
  return d.GetText(at, TFieldDescriptor::kValueTextMax);
}

constexpr std::size_t kValueOffsets[3] = {TFieldDescriptor::kDefaultValueOffset,
                                          TFieldDescriptor::kMinValueOffset,
                                          TFieldDescriptor::kMaxValueOffset};
constexpr const char* kValueWords[3] = {"default", "minimum", "maximum"};

}  // namespace

void TDataFile::CheckHeader() {
  const int32_t locale = GetLocaleID();
  if (locale != 0 && !IsLocaleInstalled(locale)) RaiseError(TARN_CANNOTLOADLDDRV);
  const int count = static_cast<int>(fields_.size());
  if (count != GetFieldCount()) RaiseError(TARN_HEADERCORRUPT);
  uint32_t running = kRecordHeaderSize;
  for (int i = 1; i <= count; ++i) {
    TFieldDescriptor& d = *fields_[static_cast<std::size_t>(i - 1)];
    SetFieldPhysicalSize(d);
    SetFieldPhysicalDecimals(d);
    const std::string name = RawName(d);
    if (name.empty() || !IsIdentStartChar(static_cast<unsigned char>(name[0])) ||
        name.size() > TFieldDescriptor::kNameMax)
      RaiseError(TARN_HEADERCORRUPT);
    for (int j = 1; j <= count; ++j) {
      if (j == i) continue;
      const TFieldDescriptor& other = *fields_[static_cast<std::size_t>(j - 1)];
      if (rtl::SameText(TrimBlanks(other.Name()), name) || other.FieldNo() == d.FieldNo())
        RaiseError(TARN_HEADERCORRUPT);
    }
    if (d.DataType() == 0) RaiseError(TARN_HEADERCORRUPT);
    if (IsSizedType(d.DataType()) ? d.Size() > SizeLimit(d) : d.Size() != 0)
      RaiseError(TARN_HEADERCORRUPT);
    for (std::size_t at : kValueOffsets)
      if (!IsValidFieldValueText(ValueText(d, at), d.DataType())) RaiseError(TARN_HEADERCORRUPT);
    if (d.Decimals() != 0 && d.DataType() != TEngineDataType::Bcd) RaiseError(TARN_HEADERCORRUPT);
    if (d.Offset() != running) RaiseError(TARN_HEADERCORRUPT);
    running += d.PhysicalSize() + 1u;
    if (d.FieldNo() != i) RaiseError(TARN_HEADERCORRUPT);
  }
  const uint32_t record_size = GetRecordSize();
  if (record_size != ((running + 7u) & ~7u)) RaiseError(TARN_HEADERCORRUPT);
  const int64_t h = GetHeaderSize();
  const int64_t s = GetSize();
  const int64_t body = s > h ? s - h : 0;
  if (body % record_size != 0) RaiseError(TARN_HEADERCORRUPT);
  const int64_t records = body / record_size;
  if (header_.NextBlock() != records + 1) RaiseError(TARN_HEADERCORRUPT);
  if (header_.FreeHead() < 0 || header_.FreeHead() > records) RaiseError(TARN_HEADERCORRUPT);
}

bool TDataFile::VerifyHeader(TCacheCursor* cursor, bool repair) {
  bool ok = true;
  auto finding = [&](const std::string& line, const char* repair_ending = ", error fixed") {
    ok = false;
    LogTableMessage(cursor, repair ? line + repair_ending : line);
  };
  const int count = static_cast<int>(fields_.size());
  uint32_t running = kRecordHeaderSize;
  for (int i = 1; i <= count; ++i) {
    TFieldDescriptor& d = *fields_[static_cast<std::size_t>(i - 1)];
    SetFieldPhysicalSize(d);
    SetFieldPhysicalDecimals(d);
    const std::string num = std::to_string(d.FieldNo());
    const std::string upper = rtl::AnsiUpperCase(RawName(d));
    auto name = [&] { return Cut(RawName(d), TFieldDescriptor::kNameMax); };
    auto set_name = [&](const std::string& n) { d.SetName(Cut(n, TFieldDescriptor::kNameMax)); };

    if (upper.empty()) {
      finding("Invalid field name (blank) for field # " + num + " in table header");
      if (repair) set_name("Repaired_Fld" + num);
    } else if (!IsIdentStartChar(static_cast<unsigned char>(upper[0]))) {
      finding("Invalid field name (first character) for field " + name() + " in table header");
      if (repair) set_name("_" + RawName(d));
    }
    if (upper.size() > TFieldDescriptor::kNameMax) {
      finding("Invalid field name (too long) for field " + name() + " in table header");
      if (repair) set_name(RawName(d));
    }
    for (int j = 1; j <= count; ++j) {
      if (j == i) continue;
      const TFieldDescriptor& other = *fields_[static_cast<std::size_t>(j - 1)];
      if (!rtl::SameText(TrimBlanks(RawName(other)), upper)) continue;
      finding("Invalid field name (duplicate) for field " + name() + " in table header");
      // The number goes behind a "_" so that the mended name is a valid one.
      if (repair) set_name("_" + num + RawName(d));
    }

    if (d.DataType() == 0) {
      finding("Invalid field data type (Unknown) for field " + name() + " in table header",
              ", error cannot be fixed");
    }
    if (IsSizedType(d.DataType())) {
      if (d.Size() > SizeLimit(d)) {
        const std::string line = "Invalid field length for field " + name() + " in table header (" +
                                 std::to_string(d.Size());
        ok = false;
        LogTableMessage(cursor, repair ? line + "), error fixed" : line + ")");
        if (repair) {
          d.SetSize(SizeLimit(d));
          SetFieldPhysicalSize(d);
        }
      }
      if (d.Size() == 0) {
        const std::string line = "Invalid field length for field " + name() + " in table header (0";
        ok = false;
        LogTableMessage(cursor, repair ? line + "), error cannot be fixed" : line + ")");
      }
    } else if (d.Size() != 0) {
      finding("Invalid field length for field " + name() + " in table header");
      if (repair) {
        d.SetSize(0);
        SetFieldPhysicalSize(d);
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (IsValidFieldValueText(ValueText(d, kValueOffsets[k]), d.DataType())) continue;
      finding(std::string("Invalid ") + kValueWords[k] + " value for field " + name() +
              " in table header");
      if (repair) d.SetText(kValueOffsets[k], TFieldDescriptor::kValueTextMax, "");
    }
    if (d.Decimals() != 0 && d.DataType() != TEngineDataType::Bcd) {
      finding("Invalid field decimals for field " + name() + " in table header");
      if (repair) {
        d.SetDecimals(0);
        SetFieldPhysicalDecimals(d);
      }
    }
    if (d.Offset() != running) {
      finding("Invalid field offset for field " + name() + " in table header");
      if (repair) d.SetOffset(static_cast<uint16_t>(running));
    }
    running += d.PhysicalSize() + 1u;
    if (d.FieldNo() != i) {
      finding("Invalid field number for field " + name() + " in table header");
      if (repair) d.SetFieldNo(static_cast<int16_t>(i));
    }
  }

  const uint32_t computed = (running + 7u) & ~7u;
  if (GetRecordSize() != computed) {
    finding("Invalid physical record length in table header");
    if (repair) header_.Put16(TTableFileHeader::kRecordSize, static_cast<uint16_t>(computed));
  }
  // A record size of 0 left by a verify-only run is judged by the computed one.
  const int64_t r = GetRecordSize() != 0 ? GetRecordSize() : computed;
  const int64_t h = GetHeaderSize();
  int64_t s = GetSize();
  if (s > h && (s - h) % r != 0) {
    finding("Physical records not aligned on even record size boundaries");
    if (repair) {
      const int64_t remainder = (s - h) % r;
      {
        TFileAccessGuard guard(File);
        Seek(2, -remainder);
        WriteBytes(nullptr, 0);
      }
      if (Table && Table->ForceBufferFlush()) FlushToDisk();
      s = GetSize();
    }
  }
  const int64_t records = s > h ? (s - h) / r : 0;
  if (header_.NextBlock() != records + 1) {
    finding("Physical record count not correct");
    if (repair) header_.Put32(TTableFileHeader::kNextBlock, static_cast<int32_t>(records + 1));
  }
  if (header_.FreeHead() < 0 || header_.FreeHead() > records) {
    finding("Invalid next free record pointer");
    if (repair) header_.Put32(TTableFileHeader::kFreeHead, 0);
  }
  uint16_t blobs = 0;
  for (const auto& f : fields_)
    if (f->DataType() == TEngineDataType::Blob) ++blobs;
  if (blobs != GetBlobFieldCount()) {
    finding("Invalid BLOB field count in table header");
    if (repair) header_.Put16(TTableFileHeader::kBlobFieldCount, blobs);
  }
  if (repair) {
    header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
    header_.Put32(TTableFileHeader::kFreeHead, 0);
    header_changed_ = true;
    defs_changed_ = true;
  }
  return ok;
}

}  // namespace tarn
