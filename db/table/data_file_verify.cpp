// The data file's header check (strict, raising) and header verification
// (logging, mending in a repair run).
#include <string>
#include <vector>

#include "db/engine/text/char_classes.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/locale_services.h"
#include "db/engine/storage/storage_errors.h"
#include "db/table/data_file.h"
#include "db/table/repair_backup.h"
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
  // A remote table's file is the server's: its slot count is the header's.
  int64_t records = static_cast<int64_t>(header_.NextBlock()) - 1;
  if (records < 0) RaiseError(TARN_HEADERCORRUPT);
  if (!table_ || !table_->IsRemote()) {
    const int64_t h = GetHeaderSize();
    const int64_t s = GetSize();
    const int64_t body = s > h ? s - h : 0;
    if (body % record_size != 0) RaiseError(TARN_HEADERCORRUPT);
    records = body / record_size;
    if (header_.NextBlock() != records + 1) RaiseError(TARN_HEADERCORRUPT);
  }
  if (header_.FreeHead() < 0 || header_.FreeHead() > records) RaiseError(TARN_HEADERCORRUPT);
}

bool TDataFile::VerifyHeader(TCacheCursor* cursor, bool repair) {
  // Every check runs on copies of the descriptors and the header.  A repair
  // applies the copies only when the record layout they give fits the file it
  // has; a damaged definition must never cut the file and re-slice records.
  struct TFinding {
    std::string line;
    std::string verify_end;
    std::string repair_end;
  };
  struct TPlan {
    std::vector<TFinding> findings;
    std::vector<TFieldDescriptor> fields;
    TTableFileHeader header;
    int64_t cut = 0;
    bool fits = true;
  };
  auto examine = [&](bool repair) {
    TPlan plan;
    std::vector<TFinding>& findings = plan.findings;
    auto finding = [&](std::string line, std::string repair_end = ", error fixed",
                       std::string verify_end = "") {
      findings.push_back({std::move(line), std::move(verify_end), std::move(repair_end)});
    };
    std::vector<TFieldDescriptor>& fields = plan.fields;
    fields.reserve(fields_.size());
    for (const auto& f : fields_) fields.push_back(*f);
    TTableFileHeader& header = plan.header;
    header = header_;

    const int count = static_cast<int>(fields.size());
    // The names as the others see them: trimmed and upper-cased, kept current
    // as a repair renames fields.
    auto key_of = [](const std::string& name) { return rtl::AnsiUpperCase(TrimBlanks(name)); };
    std::vector<std::string> keys;
    keys.reserve(fields.size());
    for (const TFieldDescriptor& f : fields) keys.push_back(key_of(RawName(f)));
    auto taken = [&](int i, const std::string& key) {
      for (int j = 0; j < count; ++j)
        if (j != i && keys[static_cast<std::size_t>(j)] == key) return true;
      return false;
    };

    uint32_t running = kRecordHeaderSize;
    for (int i = 1; i <= count; ++i) {
      TFieldDescriptor& d = fields[static_cast<std::size_t>(i - 1)];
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
      // A field that shares its name is reported once and renamed once, to a
      // name no other field has, so that the repair of any number of equal
      // names ends after one pass with distinct names.
      if (taken(i - 1, upper)) {
        finding("Invalid field name (duplicate) for field " + name() + " in table header");
        if (repair) {
          // The field number goes behind a "_": a name that began with the
          // number would itself be refused by the first-character check.
          const std::string raw = RawName(d);
          std::string mended = Cut("_" + num + raw, TFieldDescriptor::kNameMax);
          for (int k = 1; taken(i - 1, key_of(mended)); ++k)
            mended = Cut("_" + num + "_" + std::to_string(k) + raw, TFieldDescriptor::kNameMax);
          set_name(mended);
        }
      }
      keys[static_cast<std::size_t>(i - 1)] = key_of(RawName(d));

      if (d.DataType() == 0) {
        finding("Invalid field data type (Unknown) for field " + name() + " in table header",
                ", error cannot be fixed");
      }
      if (IsSizedType(d.DataType())) {
        if (d.Size() > SizeLimit(d)) {
          finding("Invalid field length for field " + name() + " in table header (" +
                      std::to_string(d.Size()),
                  "), error fixed", ")");
          if (repair) {
            d.SetSize(SizeLimit(d));
            SetFieldPhysicalSize(d);
          }
        }
        if (d.Size() == 0) {
          finding("Invalid field length for field " + name() + " in table header (0",
                  "), error cannot be fixed", ")");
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

    const uint32_t stored_size = header.Get16(TTableFileHeader::kRecordSize);
    const uint32_t computed = (running + 7u) & ~7u;
    if (stored_size != computed) {
      finding("Invalid physical record length in table header");
      if (repair) header.Put16(TTableFileHeader::kRecordSize, static_cast<uint16_t>(computed));
    }
    // A record size of 0 left by a verify-only run is judged by the computed one.
    const uint32_t size_now = header.Get16(TTableFileHeader::kRecordSize);
    const int64_t r = size_now != 0 ? size_now : computed;
    const int64_t h = GetHeaderSize();
    const int64_t s = GetSize();
    int64_t& cut = plan.cut;
    if (s > h && (s - h) % r != 0) {
      finding("Physical records not aligned on even record size boundaries");
      if (repair) cut = (s - h) % r;
    }
    const int64_t records = s - cut > h ? (s - cut - h) / r : 0;
    if (header.NextBlock() != records + 1) {
      finding("Physical record count not correct");
      if (repair) header.Put32(TTableFileHeader::kNextBlock, static_cast<int32_t>(records + 1));
    }
    if (header.FreeHead() < 0 || header.FreeHead() > records) {
      finding("Invalid next free record pointer");
      if (repair) header.Put32(TTableFileHeader::kFreeHead, 0);
    }
    uint16_t blobs = 0;
    for (const TFieldDescriptor& f : fields)
      if (f.DataType() == TEngineDataType::Blob) ++blobs;
    if (blobs != header.Get16(TTableFileHeader::kBlobFieldCount)) {
      finding("Invalid BLOB field count in table header");
      if (repair) header.Put16(TTableFileHeader::kBlobFieldCount, blobs);
    }
    // The record size the definitions give must be the one the file was
    // written with: either it is the stored one, or the file holds exactly the
    // records the header counts at that size.  Otherwise the definitions (or
    // the field count) are damaged, and applying them would lose the records.
    plan.fits = computed == stored_size || s <= h ||
                s - h == static_cast<int64_t>(header_.NextBlock() - 1) * computed;
    if (!plan.fits) {
      finding("Record layout in table header does not fit the table file",
              ", error cannot be fixed");
    }
    return plan;
  };

  TPlan plan = examine(repair);
  // A repair that cannot apply its definitions reports what it found and
  // changes nothing.
  if (repair && !plan.fits) plan = examine(false);
  const bool mend = repair && plan.fits;
  for (const TFinding& f : plan.findings) {
    const bool cannot = f.repair_end.find("cannot") != std::string::npos;
    LogTableMessage(cursor, f.line + (mend || (repair && cannot) ? f.repair_end : f.verify_end));
  }
  if (!mend) return plan.findings.empty();

  KeepRepairBackup(*this, GetEngine().Settings.TableDataExtension, GetEngine().Settings.TableDataBackupExtension);
  if (plan.cut != 0) {
    {
      TFileAccessGuard guard(File);
      Seek(2, -plan.cut);
      WriteBytes(nullptr, 0);
    }
    if (Table && Table->ForceBufferFlush()) FlushToDisk();
  }
  for (std::size_t i = 0; i < plan.fields.size(); ++i) *fields_[i] = plan.fields[i];
  const bool resized = plan.header.Get16(TTableFileHeader::kRecordSize) != GetRecordSize();
  header_ = plan.header;
  header_.Put8(TTableFileHeader::kVersion, kTableFormatVersion);
  header_.Put32(TTableFileHeader::kFreeHead, 0);
  header_changed_ = true;
  defs_changed_ = true;
  // Records are cached at the size the file is now read with.
  if (resized) {
    FreeAllBuffers();
    InitCache();
  }
  return plan.findings.empty();
}

}  // namespace tarn
