#include "db/table/table_upgrade.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "db/engine/data_directory.h"
#include "db/engine/storage/base_file.h"
#include "db/engine/text/canonical_text.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest.h"
#include "db/engine/storage/engine_file.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/file_exchange.h"
#include "db/engine/text/file_name_routines.h"
#include "db/engine/storage/index_descriptor.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/text/typed_values.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/table_header.h"
#include "platform/os/locale_ids.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope_fail.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace tarn {

namespace {

namespace T = TEngineDataType;

constexpr const char* kVersionText = "4.00";
constexpr std::size_t kBlobHeaderSize = 512;
// Old index pages: page n at n x 4,096, its chain's next page at offset 7.
constexpr std::size_t kOldPageSize = 4096;
constexpr std::size_t kOldPageNextLink = 7;

int32_t RoundUp8(int32_t n) { return (n + 7) / 8 * 8; }


// A short string of at most max characters at p.
std::string ShortText(const uint8_t* p, std::size_t max) {
  return std::string(reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], max));
}

// Reads count bytes at offset; fewer when the file ends first (the rest 0).
std::vector<uint8_t> ReadAt(TEngineFile& f, int64_t offset, std::size_t count) {
  std::vector<uint8_t> bytes(count, 0);
  const int64_t size = f.GetSize();
  if (offset >= size) return bytes;
  const auto n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count), size - offset));
  TFileAccessGuard guard(f.File);
  f.Seek(0, offset);
  f.ReadBytes(bytes.data(), n);
  return bytes;
}

void Append(TEngineFile& f, const std::vector<uint8_t>& bytes) {
  f.WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Where the old field descriptors keep their values.
struct TOldFieldLayout {
  std::size_t size, decimals, bcd_places, offset, required, option, min, max, def;
  bool has_option;
};
TOldFieldLayout OldFieldLayout(uint8_t version) {
  if (version >= 3) return {768, 87, 89, 90, 92, 93, 94, 145, 196, version >= 4};
  return {265, 87, 87, 88, 90, 0, 92, 143, 194, false};
}

struct TOldField {
  TFieldDescriptor field;
  uint16_t old_offset = 0;
  uint8_t bcd_places = 0;
};

class TUpgrade {
 public:
  explicit TUpgrade(TDataCursor& cursor)
      : c_(cursor), db_(*cursor.Database()), e_(GetEngine()), name_(cursor.GetTableName()) {}

  void Run();

 private:
  void Log(const std::string& line) { c_.LogMessage(line); }
  void Step(const std::string& text, int64_t done, int64_t total, int& last) {
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent >= last + c_.GetProgressStepPercent() || (percent == 100 && last != 100)) {
      c_.ReportSteppedProgress(text, percent);
      last = percent;
    }
  }
  std::string Path(const std::string& table, const std::string& extension) const {
    return db_.Directory + table + extension;
  }
  int32_t BlockOf(int32_t offset) const {
    if (version_ >= 5 || offset <= 0) return offset;
    return (offset - static_cast<int32_t>(kBlobHeaderSize)) / old_block_size_ + 1;
  }
  void ConvertFields(TEngineFile& old, TEngineFile& out);
  void ConvertRecords(TEngineFile& old, TEngineFile& out);
  void ConvertIndexFile();
  // The pages of a format 5 table's full-text parameter chain, in chain order.
  std::vector<std::vector<uint8_t>> OldTextParamChain(TEngineFile& old, int32_t first);
  void ConvertBlobFile();

  TDataCursor& c_;
  TDataDirectory& db_;
  TDataEngine& e_;
  std::string name_;
  std::string temp_;
  uint8_t version_ = 0;
  std::array<uint8_t, kOldHeaderSize> old_header_{};
  TTableFileHeader header_;
  std::vector<TOldField> fields_;
  int32_t old_block_size_ = 0;
  uint16_t old_record_size_ = 0;
  uint16_t record_size_ = 0;
  int32_t physical_ = 0;
  uint16_t blob_fields_ = 0;
};

void TUpgrade::Run() {
  TEngineFile old;
  old.FileName = Path(name_, e_.Settings.TableDataExtension);
  old.InMemory = db_.IsMemoryDatabase();
  old.ReadOnly = true;
  old.Open();
  const std::vector<uint8_t> head = ReadAt(old, 0, kOldHeaderSize);
  std::copy(head.begin(), head.end(), old_header_.begin());
  version_ = old_header_[TTableFileHeader::kVersion];
  if (version_ == kTableFormatVersion) {
    Log(name_ + " is already at the highest " + "table version of " + kVersionText +
        ", upgrade aborted");
    return;
  }
  if (version_ > kTableFormatVersion || !e_.IsKnownTableVersion(version_)) {
    Log(name_ + " is already at a higher " + "table version then the current engine version" +
        ", upgrade aborted");
    return;
  }
  if (old_header_[86] != 0) {
    Log(name_ + " is an encrypted table of an older version and cannot be upgraded" +
        ", upgrade aborted");
    c_.RaiseError(TARN_OLDVERSION);
  }
  Log("Upgrade of table " + name_ + " to version " + kVersionText + " started at " + rtl::NowText());
  // The header, from the old one.
  using H = TTableFileHeader;
  const uint8_t* o = old_header_.data();
  old_block_size_ = GetLE32s(o + 4);
  physical_ = std::max(GetLE32s(o + 13) - 1, 0);
  old_record_size_ = GetLE16(o + 21);
  const uint16_t field_count = GetLE16(o + 23);
  blob_fields_ = GetLE16(o + 25);
  // The counts of an old header are believed only as far as the file holds
  // what they describe.
  const int64_t records_at =
      static_cast<int64_t>(kOldHeaderSize) + static_cast<int64_t>(field_count) * OldFieldLayout(version_).size;
  if (field_count == 0 || field_count > 1024 || old_record_size_ < 9 ||
      (blob_fields_ > 0 && old_block_size_ <= static_cast<int32_t>(18)) || blob_fields_ > field_count ||
      records_at + static_cast<int64_t>(physical_) * old_record_size_ > old.GetSize())
    c_.RaiseError(TARN_HEADERCORRUPT);
  header_.InitNew();
  header_.Put32(H::kChangeCount, GetLE32s(o));
  header_.Put32(H::kFreeHead, GetLE32s(o + 9));
  header_.Put32(H::kNextBlock, GetLE32s(o + 13));
  header_.Put32(H::kLastRecordID, GetLE32s(o + 17));
  header_.Put32(H::kLastAutoInc, GetLE32s(o + 17));
  header_.Put16(H::kFieldCount, field_count);
  header_.Put16(H::kBlobFieldCount, blob_fields_);
  header_.Put32(H::kBlobBlockSize, RoundUp8(std::max(old_block_size_, 0)));
  header_.Put32(H::kBlobRevision, version_ >= 4 ? GetLE32s(o + 112) : blob_fields_ * physical_);
  header_.Put32(H::kIndexPageSize, 4096);
  std::memcpy(&header_.Bytes[H::kLastUpdated], o + 27, 8);
  header_.SetText(H::kDescription, H::kDescriptionMax, ShortText(o + 35, 50));
  header_.Put32(H::kLocaleID, static_cast<int32_t>(os::MakeLocaleId(GetLE16(o + 103), GetLE16(o + 105))));
  header_.Put16(H::kUserMajor, GetLE16(o + 107));
  header_.Put16(H::kUserMinor, GetLE16(o + 109));

  temp_ = ExtractBareFileName(db_.MakeTempTableName(), e_.Settings.TableDataExtension);
  {
    rtl::TScopeFail drop_temp([this] {
      for (const std::string* ext : {&e_.Settings.TableDataExtension, &e_.Settings.TableIndexExtension, &e_.Settings.TableBlobExtension}) {
        TEngineFile f;
        f.FileName = Path(temp_, *ext);
        f.InMemory = db_.IsMemoryDatabase();
        try {
          if (f.Exists()) f.Delete();
        } catch (...) {
          // The upgrade's own error is the one the caller sees; a leftover temporary file is harmless.
        }
      }
    });
    {
      TEngineFile out;
      out.FileName = Path(temp_, e_.Settings.TableDataExtension);
      out.InMemory = db_.IsMemoryDatabase();
      out.Exclusive = true;
      out.CreateFile();
      ConvertFields(old, out);
      ConvertRecords(old, out);
      out.FlushToDisk();
    }
    old.Close();
    ConvertIndexFile();
    ConvertBlobFile();
    // All three files are complete: only now do they take the old ones' places.
    ExchangeTableFiles(db_, temp_, name_, TTableBackupNames::Upgrade, true);
  }
  c_.RepairTable({.VerifyOnly = false, .RestampBlobRevisions = true, .ForceIndexRebuild = true});
  Log("Upgrade of table " + name_ + " to version " + kVersionText + " completed at " + rtl::NowText());
}

void TUpgrade::ConvertFields(TEngineFile& old, TEngineFile& out) {
  const TOldFieldLayout l = OldFieldLayout(version_);
  const uint16_t count = header_.Get16(TTableFileHeader::kFieldCount);
  const std::vector<uint8_t> all = ReadAt(old, kOldHeaderSize, count * l.size);
  uint32_t offset = static_cast<uint32_t>(kRecordHeaderSize);
  int last = 0;
  // Older formats wrote value texts in the table locale's own formats.
  rtl::TFormatSettings local;
  e_.GetLocaleFormatSettings(header_.Get32(TTableFileHeader::kLocaleID), local);
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* d = all.data() + static_cast<std::size_t>(i) * l.size;
    TOldField f;
    TFieldDescriptor& n = f.field;
    n.SetFieldNo(static_cast<int16_t>(GetLE16(d)));
    std::string name = ShortText(d + 2, 30);
    if (rtl::SameText(name, "RecordID") || rtl::SameText(name, "RecordHash")) {
      const std::string renamed = ("_" + name).substr(0, 60);
      Log("Field name '" + name + "'" + " is a reserved field name and has been changed to " + "'" +
          renamed + "'");
      name = renamed;
    }
    n.SetName(name);
    n.SetText(TFieldDescriptor::kDescriptionOffset, TFieldDescriptor::kDescriptionMax, ShortText(d + 33, 50));
    const uint8_t type = d[84];
    uint8_t sub = d[85];
    if (type == T::Blob && sub != 0 && sub != T::SubTypeMemo && sub != T::SubTypeGraphic) sub = 0;
    n.SetDataType(type);
    n.SetSubType(sub);
    n.SetSize(d[86]);
    n.SetDecimals(d[l.decimals]);
    n.SetByte(TFieldDescriptor::kRequiredOffset, d[l.required]);
    n.SetByte(TFieldDescriptor::kCharCaseOffset, l.has_option ? d[l.option] : 0);
    const std::size_t texts[] = {TFieldDescriptor::kMinValueOffset, TFieldDescriptor::kMaxValueOffset,
                                 TFieldDescriptor::kDefaultValueOffset};
    const std::size_t old_texts[] = {l.min, l.max, l.def};
    for (int t = 0; t < 3; ++t) {
      std::string text = ShortText(d + old_texts[t], 50);
      if (version_ <= 4) text = ConvertOldValueText(text, type, local);
      n.SetText(texts[t], TFieldDescriptor::kValueTextMax, text);
    }
    SetFieldPhysicalSize(n);
    SetFieldPhysicalDecimals(n);
    n.SetOffset(static_cast<uint16_t>(offset));
    offset += n.PhysicalSize() + 1u;
    f.old_offset = GetLE16(d + l.offset);
    f.bcd_places = d[l.bcd_places];
    fields_.push_back(f);
    Step("Upgrading field definitions for " + name_, i + 1, count, last);
  }
  if (last != 100) c_.ReportSteppedProgress("Upgrading field definitions for " + name_, 100);
  if (offset > 65534) c_.RaiseError(TARN_HEADERCORRUPT);
  record_size_ = static_cast<uint16_t>(RoundUp8(static_cast<int32_t>(offset)));
  header_.Put16(TTableFileHeader::kRecordSize, record_size_);
  Append(out, std::vector<uint8_t>(header_.Bytes.begin(), header_.Bytes.end()));
  for (const TOldField& f : fields_)
    Append(out, std::vector<uint8_t>(f.field.Data.begin(), f.field.Data.end()));
  Log("Field definitions of " + name_ + " upgraded to " + "latest table version " + kVersionText);
}

void TUpgrade::ConvertRecords(TEngineFile& old, TEngineFile& out) {
  const std::size_t first = kOldHeaderSize + fields_.size() * OldFieldLayout(version_).size;
  std::vector<uint8_t> record(record_size_), hash(record_size_);
  int last = 0;
  for (int32_t n = 1; n <= physical_; ++n) {
    const std::vector<uint8_t> src =
        ReadAt(old, static_cast<int64_t>(first) + static_cast<int64_t>(n - 1) * old_record_size_,
               old_record_size_);
    std::fill(record.begin(), record.end(), 0);
    std::fill(hash.begin(), hash.end(), 0);
    std::memcpy(record.data(), src.data(), 9);
    std::memcpy(hash.data(), src.data(), 9);
    int blob_k = 0;
    for (const TOldField& f : fields_) {
      const TFieldDescriptor& d = f.field;
      const std::size_t from = f.old_offset, to = d.Offset();
      const std::size_t size = d.PhysicalSize();
      auto old_bytes = [&](std::size_t at, std::size_t count, uint8_t* dest) {
        if (at >= src.size()) return;
        std::memcpy(dest, src.data() + at, std::min(count, src.size() - at));
      };
      if (d.DataType() == T::Integer && d.SubType() == T::SubTypeAutoInc) {
        record[to] = hash[to] = 1;
        old_bytes(from, size, &record[to + 1]);
        old_bytes(from, size, &hash[to + 1]);
      } else if (d.DataType() == T::Blob) {
        ++blob_k;
        old_bytes(from, 1, &record[to]);
        if (version_ >= 4) {
          old_bytes(from + 1, 8, &record[to + 1]);
        } else {
          old_bytes(from + 1, 4, &record[to + 1]);
          PutLE32(&record[to + 5], static_cast<uint32_t>((n - 1) * blob_fields_ + blob_k));
        }
        PutLE32(&record[to + 1], static_cast<uint32_t>(BlockOf(GetLE32s(&record[to + 1]))));
      } else if (d.DataType() == T::Bcd && version_ <= 4) {
        old_bytes(from, 1, &record[to]);
        hash[to] = record[to];
        uint8_t raw[8] = {};
        old_bytes(from + 1, 8, raw);
        const rtl::TBcd bcd = CurrencyToBcd(f.bcd_places, ScaledInt64ToCurrency(static_cast<int64_t>(GetLE32(raw) | (uint64_t{GetLE32(raw + 4)} << 32))));
        std::memcpy(&record[to + 1], &bcd, std::min(sizeof bcd, size));
        std::memcpy(&hash[to + 1], &bcd, std::min(sizeof bcd, size));
      } else {
        old_bytes(from, size + 1, &record[to]);
        old_bytes(from, size + 1, &hash[to]);
      }
    }
    const TDigest digest = DigestBuffer(hash.data() + kRecordHeaderSize, record_size_ - kRecordHeaderSize);
    std::memcpy(&record[kRecordHashOffset], digest.data(), 16);
    Append(out, record);
    Step("Upgrading records for " + name_, n, physical_, last);
  }
  if (last != 100) c_.ReportSteppedProgress("Upgrading records for " + name_, 100);
  Log(std::to_string(physical_) + " records of " + name_ + " upgraded to " + "latest table version " +
      kVersionText);
}

std::vector<std::vector<uint8_t>> TUpgrade::OldTextParamChain(TEngineFile& old, int32_t first) {
  std::vector<std::vector<uint8_t>> pages;
  const int64_t size = old.GetSize();
  std::vector<bool> seen;
  for (int32_t n = first; n != 0;) {
    // A link outside the file or back into the chain is damage, not a chain.
    if (n < 1 || (static_cast<int64_t>(n) + 1) * static_cast<int64_t>(kOldPageSize) > size) c_.RaiseError(TARN_INDEXCORRUPT);
    if (seen.size() <= static_cast<std::size_t>(n)) seen.resize(static_cast<std::size_t>(n) + 1, false);
    if (seen[static_cast<std::size_t>(n)]) c_.RaiseError(TARN_INDEXCORRUPT);
    seen[static_cast<std::size_t>(n)] = true;
    pages.push_back(ReadAt(old, static_cast<int64_t>(n) * kOldPageSize, kOldPageSize));
    n = GetLE32s(&pages.back()[kOldPageNextLink]);
  }
  return pages;
}

void TUpgrade::ConvertIndexFile() {
  TEngineFile old;
  old.FileName = Path(name_, e_.Settings.TableIndexExtension);
  old.InMemory = db_.IsMemoryDatabase();
  if (!old.Exists()) return;
  old.ReadOnly = true;
  old.Open();
  const bool wide = version_ >= 3;
  const std::vector<uint8_t> h = ReadAt(old, 0, wide ? 4096 : 2560);
  const std::vector<std::vector<uint8_t>> text_params =
      version_ == 5 ? OldTextParamChain(old, GetLE32s(&h[3950])) : std::vector<std::vector<uint8_t>>{};
  old.Close();
  TTableFileHeader header;
  header.InitNew();
  header.Put32(TTableFileHeader::kChangeCount, GetLE32s(h.data()));
  const uint8_t secondary = std::min<uint8_t>(h[13], 30);
  header.Put8(TTableFileHeader::kIndexCount, secondary);
  std::vector<uint8_t> area(32 * TIndexDescriptor::kSize, 0);
  const std::size_t entry = wide ? 120 : 76;
  int last = 0;
  for (int i = 0; i <= secondary; ++i) {
    const uint8_t* x = h.data() + 14 + i * entry;
    TIndexDescriptor d;
    if (i == 0 && wide && h[3978] != 0) {
      d = MakeDefaultPrimaryIndex();
    } else {
      d.SetName(ShortText(x, 30));
      d.SetKeyLength(wide ? GetLE16(x + 31) : x[31]);
      const uint8_t descending = x[wide ? 33 : 32];
      d.Data[TIndexDescriptor::kDescending] = descending;
      d.Data[TIndexDescriptor::kCaseInsensitive] = x[wide ? 34 : 33];
      d.Data[TIndexDescriptor::kUnique] = x[wide ? 35 : 34];
      d.Data[TIndexDescriptor::kCompression] = wide ? x[36] : 0;
      const uint8_t fields = std::min<uint8_t>(x[wide ? 37 : 35], 16);
      d.Data[TIndexDescriptor::kFieldCount] = fields;
      for (int k = 1; k <= 16; ++k) {
        d.Data[TIndexDescriptor::kFieldDescending + k - 1] = descending;
        if (k <= fields) d.SetFieldNumber(k, static_cast<int16_t>(GetLE16(x + (wide ? 54 : 36) + 2 * (k - 1))));
      }
    }
    std::memcpy(&area[static_cast<std::size_t>(i) * TIndexDescriptor::kSize], d.Data.data(), TIndexDescriptor::kSize);
    Step("Upgrading index definitions for " + name_, i + 1, secondary + 1, last);
  }
  std::vector<int16_t> text_fields;
  if (version_ == 5) {
    const int count = std::min<int>(h[3891], 16);
    for (int k = 0; k < count; ++k) text_fields.push_back(static_cast<int16_t>(GetLE16(&h[3908 + 2 * k])));
  }
  const TIndexDescriptor text = MakeTextIndex(text_fields.data(), static_cast<int>(text_fields.size()));
  std::memcpy(&area[kTextIndexSlot * TIndexDescriptor::kSize], text.Data.data(), TIndexDescriptor::kSize);
  // The full-text parameter pages become pages 1, 2, ... of the new file,
  // each linked to the next by its new number.
  if (!text_params.empty()) {
    header.Put32(TTableFileHeader::kDataRootPages + 4 * kTextIndexSlot, 1);
    header.Put32(TTableFileHeader::kNextBlock, static_cast<int32_t>(text_params.size()) + 1);
  }
  TEngineFile out;
  out.FileName = Path(temp_, e_.Settings.TableIndexExtension);
  out.InMemory = db_.IsMemoryDatabase();
  out.Exclusive = true;
  out.CreateFile();
  Append(out, std::vector<uint8_t>(header.Bytes.begin(), header.Bytes.end()));
  Append(out, area);
  for (std::size_t q = 0; q < text_params.size(); ++q) {
    std::vector<uint8_t> page = text_params[q];
    PutLE32(&page[kOldPageNextLink], q + 1 < text_params.size() ? static_cast<uint32_t>(q + 2) : 0u);
    Append(out, page);
  }
  out.FlushToDisk();
  Log("Index definitions of " + name_ + " upgraded to " + "latest table version " + kVersionText);
}

void TUpgrade::ConvertBlobFile() {
  if (blob_fields_ == 0) return;
  TEngineFile old;
  old.FileName = Path(name_, e_.Settings.TableBlobExtension);
  old.InMemory = db_.IsMemoryDatabase();
  old.ReadOnly = true;
  old.Open();
  const std::vector<uint8_t> h = ReadAt(old, 0, kBlobHeaderSize);
  const int64_t size = old.GetSize();
  const int32_t next = std::max(BlockOf(GetLE32s(&h[13])), 1);
  const int32_t count = next - 1;
  if (static_cast<int64_t>(kBlobHeaderSize) + static_cast<int64_t>(count) * old_block_size_ > size)
    c_.RaiseError(TARN_HEADERCORRUPT);
  TTableFileHeader header;
  header.InitNew();
  header.Put32(TTableFileHeader::kChangeCount, GetLE32s(h.data()));
  header.Put32(TTableFileHeader::kFreeHead, BlockOf(GetLE32s(&h[9])));
  header.Put32(TTableFileHeader::kNextBlock, next);
  Log("BLOB header of " + name_ + " upgraded to " + "latest table version " + kVersionText);
  TEngineFile out;
  out.FileName = Path(temp_, e_.Settings.TableBlobExtension);
  out.InMemory = db_.IsMemoryDatabase();
  out.Exclusive = true;
  out.CreateFile();
  Append(out, std::vector<uint8_t>(header.Bytes.begin(), header.Bytes.end()));
  const int32_t new_size = RoundUp8(old_block_size_);
  int last = 0;
  for (int32_t b = 1; b <= count; ++b) {
    std::vector<uint8_t> block = ReadAt(old, kBlobHeaderSize + static_cast<int64_t>(b - 1) * old_block_size_,
                                        static_cast<std::size_t>(old_block_size_));
    PutLE32(&block[0], static_cast<uint32_t>(BlockOf(GetLE32s(&block[0]))));
    PutLE32(&block[4], static_cast<uint32_t>(BlockOf(GetLE32s(&block[4]))));
    block.resize(static_cast<std::size_t>(new_size), 0);
    Append(out, block);
    Step("Upgrading BLOB blocks for " + name_, b, count, last);
  }
  if (last != 100) c_.ReportSteppedProgress("Upgrading BLOB blocks for " + name_, 100);
  out.FlushToDisk();
  old.Close();
  Log(std::to_string(count) + " BLOB blocks of " + name_ + " upgraded to " + "latest table version " +
      kVersionText);
}

}  // namespace

std::string ConvertOldValueText(std::string_view text, uint8_t data_type, const rtl::TFormatSettings& local) {
  if (text.empty()) return std::string(text);
  const std::string upper = rtl::UpperCase(std::string(text));
  rtl::TDateTime when = 0;
  switch (data_type) {
    case T::Date:
      if (upper == "DATE") return "CURRENT_DATE";
      if (rtl::TryStrToDate(text, when, local)) return DateToCanonicalText(when);
      break;
    case T::Float:
      return FloatToCanonicalText(rtl::StrToFloat(text, local));
    case T::Bcd:
      return CurrencyToCanonicalText(rtl::StrToCurr(text, local));
    case T::Time:
      if (upper == "TIME") return "CURRENT_TIME";
      if (rtl::TryStrToTime(text, when, local)) return TimeToCanonicalText(true, when);
      break;
    case T::TimeStamp:
      if (upper == "NOW") return "CURRENT_TIMESTAMP";
      if (upper == "DATE") return "CURRENT_DATE";
      if (upper == "TIME") return "CURRENT_TIME";
      // A date or a time alone keeps its own form; the date-and-time reader
      // would take either as a timestamp.
      if (rtl::TryStrToDate(text, when, local)) return DateToCanonicalText(when);
      if (rtl::TryStrToTime(text, when, local)) return TimeToCanonicalText(true, when);
      if (rtl::TryStrToDateTime(text, when, local)) return DateTimeToCanonicalText(true, when);
      break;
    default:
      break;
  }
  return std::string(text);
}

void TDataCursor::UpgradeTable() {
  CommitBeforeStructureChange();
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  TUpgrade(*this).Run();
}

void UpgradeTable(TDataCursor& cursor) { cursor.UpgradeTable(); }

}  // namespace tarn
