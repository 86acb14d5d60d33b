// Engine form of parameter values: the value of one parameter, and whole
// collections to and from a parameter block.
#include "db/components/param_values.h"

#include <cmath>
#include <cstring>

#include "db/components/query_params.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/codec/le_bytes.h"
#include "platform/data/database_error.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_fail.h"
#include "platform/rtl/update_scope.h"

namespace tarn {

using namespace data;

namespace {

// The callers test for text before the BLOB range, so ftMemo is sized and written as text, with a
// terminating zero byte.
bool IsTextType(TFieldType t) {
  return t == ftString || t == ftMemo || t == ftFixedChar || t == ftWideString || t == ftGuid;
}
// The types whose value goes to the engine as raw bytes.
bool IsBlobFamily(TFieldType t) { return t >= ftBlob && t <= ftTypedBinary; }
// String types that become memo BLOBs beyond 512 characters.
bool IsLongTextCandidate(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString;
}

// Both halves are widened to unsigned 64 bits before they are joined: a 32-bit value cannot be
// shifted by 32, and a signed low half would spread its top bit over the high half.
int64_t GetLE64s(const uint8_t* p) {
  return static_cast<int64_t>(static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32));
}
void PutLE64(uint8_t* p, int64_t v) {
  PutLE32(p, static_cast<uint32_t>(v));
  PutLE32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

// Takes the bytes before the first zero, or all size bytes when there is none, so it never reads
// past the value.
std::string ZeroTerminated(const uint8_t* buffer, std::size_t size) {
  const void* zero = std::memchr(buffer, 0, size);
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - buffer) : size;
  return std::string(reinterpret_cast<const char*>(buffer), n);
}

}  // namespace

// ---- One value -------------------------------------------------------------------------

void TTarnParam::RaiseTypeError(const char* format) const {
  const TTarnParams* params = Params();
  const std::string message = rtl::Format(format, name_.c_str());
  // A parameter in a collection raises through that collection; one that stands alone raises the
  // same text as a plain database error.
  if (params) params->RaiseError(message);
  DatabaseError(message);
}

// Gives the number of bytes GetData writes for the same value, so the two switches must change
// together. Text counts its terminator: abc takes 4 bytes as ftString but 3 as ftBlob.
std::size_t TTarnParam::GetDataSize() const {
  const TFieldType t = data_type_;
  switch (t) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: return sizeof(rtl::TBcd);
    case ftBytes: case ftVarBytes:
      return value_.IsArray() ? static_cast<std::size_t>(value_.ArrayCount()) : 0;
    default: break;
  }
  if (IsTextType(t)) return AsString().size() + 1;
  if (IsBlobFamily(t)) return AsString().size();
  if (t == ftUnknown) RaiseTypeError("Field '%s' is of an unknown type");
  RaiseTypeError("Field '%s' is of an unsupported type");
}

// Does not check the room it has: buffer must hold at least GetDataSize() bytes.
void TTarnParam::GetData(uint8_t* buffer) const {
  const TFieldType t = data_type_;
  switch (t) {
    case ftSmallint: case ftWord:
      PutLE16(buffer, static_cast<uint16_t>(AsInteger()));
      return;
    case ftBoolean:
      PutLE16(buffer, AsBoolean() ? 1 : 0);
      return;
    case ftInteger: case ftAutoInc:
      PutLE32(buffer, static_cast<uint32_t>(AsInteger()));
      return;
    case ftFloat: case ftCurrency:
      PutLEDouble(buffer, AsFloat());
      return;
    case ftBCD: {
      rtl::TBcd bcd{};
      // The 4 decimals must agree with the physical decimals BuildEngineParams puts in the
      // descriptor.
      rtl::CurrToBcd(AsCurrency(), bcd, 32, 4);
      std::memcpy(buffer, &bcd, sizeof bcd);
      return;
    }
    case ftDate:
      PutLE32(buffer, static_cast<uint32_t>(rtl::DateTimeToTimeStamp(AsDateTime()).Date));
      return;
    case ftTime:
      PutLE32(buffer, static_cast<uint32_t>(rtl::DateTimeToTimeStamp(AsDateTime()).Time));
      return;
    case ftDateTime:
      // The engine form is a count of milliseconds held in a double, not the day number of a
      // date-time value; SetData converts it back.
      PutLEDouble(buffer,
                      static_cast<double>(rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(AsDateTime()))));
      return;
    case ftLargeint:
      PutLE64(buffer, AsLargeInt());
      return;
    case ftBytes: case ftVarBytes:
      if (value_.IsArray()) {
        for (int i = 0; i < value_.ArrayCount(); ++i)
          buffer[i] = static_cast<uint8_t>(value_.Item(i).AsInteger());
      }
      return;
    default: break;
  }
  if (IsTextType(t) || IsBlobFamily(t)) {
    const std::string text = AsString();
    std::memcpy(buffer, text.data(), text.size());
    if (IsTextType(t)) buffer[text.size()] = 0;
    return;
  }
  if (t == ftUnknown) RaiseTypeError("Field '%s' is of an unknown type");
  RaiseTypeError("Field '%s' is of an unsupported type");
}

// Fixed-width types check that size covers their width before they touch the buffer, and ignore
// bytes beyond it. Text ends at the first zero byte or at size.
void TTarnParam::SetData(const uint8_t* buffer, std::size_t size) {
  const TFieldType t = data_type_;
  auto need = [&](std::size_t bytes) {
    if (size < bytes) RaiseTypeError("Parameter '%s' has a damaged value");
  };
  switch (t) {
    case ftSmallint: need(2); SetAsSmallInt(GetLE16s(buffer)); return;
    case ftWord: need(2); SetAsWord(GetLE16(buffer)); return;
    case ftInteger: case ftAutoInc: need(4); SetAsInteger(GetLE32s(buffer)); return;
    case ftLargeint: need(8); SetAsLargeInt(GetLE64s(buffer)); return;
    case ftBoolean: need(2); SetAsBoolean(GetLE16(buffer) != 0); return;
    case ftFloat: need(8); SetAsFloat(GetLEDouble(buffer)); return;
    case ftCurrency: {
      need(8);
      rtl::Currency c;
      // Currency counts ten-thousandths, so 12.5 is passed on as 125000. A double that does not
      // fit is reported as damage instead of being converted.
      if (!rtl::Currency::TryFromScaledDouble(GetLEDouble(buffer) * 10000.0, c))
        RaiseTypeError("Parameter '%s' has a damaged value");
      SetAsCurrency(c);
      return;
    }
    case ftBCD: {
      need(sizeof(rtl::TBcd));
      rtl::TBcd bcd;
      std::memcpy(&bcd, buffer, sizeof bcd);
      rtl::Currency c{};
      // Unlike ftCurrency, a BCD that is invalid or does not fit raises nothing: the parameter
      // gets an empty Currency value.
      if (!rtl::IsValidBcd(bcd) || !rtl::BcdToCurr(bcd, c)) c = rtl::Currency{};
      SetAsBCD(c);
      return;
    }
    case ftDate:
      need(4);
      SetAsDate(rtl::TimeStampToDateTime({0, GetLE32s(buffer)}));
      return;
    case ftTime:
      need(4);
      // DateDelta is the day on which date-time values count zero, so the result holds the time of
      // day alone.
      SetAsTime(rtl::TimeStampToDateTime({GetLE32s(buffer), rtl::DateDelta}));
      return;
    case ftDateTime: {
      need(8);
      const double ms = GetLEDouble(buffer);
      // Beyond year 9999 (or not a number) the value is damaged.
      if (!std::isfinite(ms) || ms < 0 || ms > 3.2e14) RaiseTypeError("Parameter '%s' has a damaged value");
      SetAsDateTime(rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(std::llround(ms))));
      return;
    }
    case ftMemo: SetAsMemo(ZeroTerminated(buffer, size)); return;
    default: break;
  }
  if (IsTextType(t)) {
    SetValue(rtl::Variant(ZeroTerminated(buffer, size)));
    return;
  }
  if (IsBlobFamily(t)) {
    SetBlobData(buffer, ZeroTerminated(buffer, size).size());
    return;
  }
  if (t == ftUnknown) RaiseTypeError("Field '%s' is of an unknown type");
  RaiseTypeError("Field '%s' is of an unsupported type");
}

void TTarnParam::SetBlobData(const uint8_t* buffer, std::size_t size) {
  SetAsBlob(std::string(reinterpret_cast<const char*>(buffer), size));
}

// Decides how a value travels: inline, or as a reference to an entry in the block's BLOB list. A
// string of exactly kMaxInlineParamText characters stays inline; one more character turns it into
// a memo BLOB of fixed reference size.
void TTarnParam::EngineShape(uint8_t& type, uint8_t& sub_type, std::size_t& size) const {
  const TEngineTypeBytes mapped = FieldTypeToEngineType(data_type_);
  type = mapped.Type;
  sub_type = mapped.SubType;
  if (IsLongTextCandidate(data_type_) && AsString().size() > kMaxInlineParamText) {
    type = TEngineDataType::Blob;
    sub_type = TEngineDataType::SubTypeMemo;
    size = kBlobReferenceSize;
    return;
  }
  if (IsBlobFamily(data_type_)) {
    type = TEngineDataType::Blob;
    size = kBlobReferenceSize;
    return;
  }
  // Leaves size alone and raises nothing, so that the caller can report the missing type by
  // parameter name; GetDataSize would raise its own error.
  if (type == 0) return;
  size = GetDataSize();
}

// ---- Whole collections -----------------------------------------------------------------

uint16_t TTarnParams::BuildEngineParams(TStatementParams& block) const {
  // Emptied before any check, so a collection without parameters, or one that is refused, leaves
  // nothing from an earlier call in the block.
  block = TStatementParams{};
  const std::size_t count = static_cast<std::size_t>(Count());
  if (count == 0) return 0;
  if (count > kMaxEngineParams)
    RaiseError(rtl::Format("Too many parameters (%zu); at most %zu are allowed", count, kMaxEngineParams));
  // Every shape first, so that nothing is filled when one is refused.
  struct TShape {
    uint8_t Type = 0, SubType = 0;
    std::size_t Size = 0;
  };
  std::vector<TShape> shapes(count);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TTarnParam* p = Items(static_cast<int>(i));
    TShape& s = shapes[i];
    p->EngineShape(s.Type, s.SubType, s.Size);
    if (s.Type == 0)
      DatabaseError(rtl::Format("No parameter type for parameter '%s'", p->Name().c_str()));
    // Each entry is a flag byte followed by the value. An ftInteger and the ftString ab take 5 and
    // 4 bytes, so they start at offsets 0 and 5 and the total is 9.
    total += s.Size + 1;
  }
  // Sizes and offsets are narrowed to 16 bits below, so kMaxEngineValueBytes must stay within what
  // 16 bits can hold.
  if (total > kMaxEngineValueBytes)
    RaiseError(rtl::Format("Parameter values take %zu bytes; at most %zu are allowed", total,
                           kMaxEngineValueBytes));

  block.Descriptors.resize(count);
  block.Buffer.assign(total, 0);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TTarnParam* p = Items(static_cast<int>(i));
    const TShape& s = shapes[i];
    TFieldDescriptor& d = block.Descriptors[i];
    d.SetFieldNo(static_cast<int16_t>(i + 1));
    d.SetName(p->Name());
    d.SetDataType(s.Type);
    d.SetSubType(s.SubType);
    d.SetPhysicalSize(static_cast<uint16_t>(s.Size));
    if (s.Type == TEngineDataType::Bcd) d.SetPhysicalDecimals(4);
    d.SetOffset(static_cast<uint16_t>(offset));
    uint8_t* value = &block.Buffer[offset + 1];
    std::string text;
    if (s.Type == TEngineDataType::Blob) {
      text = p->AsString();
      const auto length = static_cast<uint32_t>(text.size());
      PutLE32(value, length);
      // The reference is the text length, then the index the text is about to get in Blobs; it has
      // to be written before push_back raises the count.
      PutLE32(value + 4, static_cast<uint32_t>(block.Blobs.size()));
      block.Blobs.push_back(text);
    } else {
      p->GetData(value);
    }
    // The buffer starts out zeroed, so a null parameter keeps flag 0 whatever GetData wrote behind
    // it.
    if (!p->IsNull()) {
      bool has_value = true;
      if (s.Type == TEngineDataType::String) {
        std::size_t length = std::strlen(reinterpret_cast<const char*>(value));
        // Trailing spaces are cut from strings other than fixed-length ones: ab followed by two
        // spaces becomes ab. A string left empty gets flag 0, just like a null. The entry keeps
        // its full size, so later offsets do not move.
        if (s.SubType != TEngineDataType::SubTypeFixedChar)
          while (length > 0 && value[length - 1] == ' ') value[--length] = 0;
        has_value = length > 0;
      }
      block.Buffer[offset] = has_value ? 1 : 0;
    }
    offset += s.Size + 1;
  }
  return static_cast<uint16_t>(count);
}

void TTarnParams::LoadFromEngine(const TStatementParams& block) {
  // The lookup hands out a view into block.Blobs, so the block must stay unchanged until the load
  // is done. An index past the end returns false, which the load reports as a BLOB that is not
  // available.
  LoadFromEngine(block.Descriptors, block.Buffer, [&block](uint32_t handle, std::string_view& content) {
    if (handle >= block.Blobs.size()) return false;
    content = block.Blobs[handle];
    return true;
  });
}

void TTarnParams::LoadFromEngine(std::span<const TFieldDescriptor> descriptors,
                                 std::span<const uint8_t> values, const TParamBlobLookup& blobs) {
  rtl::TUpdateScope update(*this);
  // A load that fails part way leaves no parameters rather than some.
  rtl::TScopeFail clear([this] { Clear(); });
  Clear();
  if (descriptors.size() > kMaxEngineParams)
    RaiseError(rtl::Format("Too many parameters (%zu); at most %zu are allowed", descriptors.size(),
                           kMaxEngineParams));
  for (const TFieldDescriptor& d : descriptors) {
    TTarnParam* p = AddParam();
    p->SetName(d.Name());
    p->data_type_ = EngineTypeToFieldType(d.DataType(), d.SubType());
    const std::size_t offset = d.Offset();
    const std::size_t size = d.PhysicalSize();
    // Offset and size come from the descriptor, so they are checked before the entry is read.
    // Offset 5 with size 3 needs 9 bytes: the flag takes one.
    if (offset + 1 + size > values.size())
      RaiseError(rtl::Format("The value of parameter '%s' lies outside the parameter values",
                             p->Name().c_str()));
    const uint8_t* entry = values.data() + offset;
    // Flag 0 leaves the parameter with its name and type but no value. An empty string written by
    // BuildEngineParams also arrives this way.
    if (entry[0] == 0) {
      p->Clear();
      continue;
    }
    if (d.DataType() == TEngineDataType::Blob) {
      if (size < kBlobReferenceSize)
        RaiseError(rtl::Format("Parameter '%s' has a damaged value", p->Name().c_str()));
      const uint32_t length = GetLE32(entry + 1);
      std::string_view content;
      if (!blobs || !blobs(GetLE32(entry + 5), content))
        RaiseError(rtl::Format("The BLOB value of parameter '%s' is not available", p->Name().c_str()));
      // A length beyond the content is cut to what is there; a shorter one takes only the leading
      // part.
      content = content.substr(0, length);
      p->SetBlobData(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    } else {
      p->SetData(entry + 1, size);
    }
  }
}

// Reads a count, then for each parameter the name length, name, type byte, value size, value, null
// flag and bound flag. All remaining bytes of the stream are consumed, even those behind the last
// parameter.
void TTarnParams::ReadData(rtl::TStream& stream) {
  const std::int64_t left = stream.Size() - stream.Position();
  std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(left, 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  std::size_t pos = 0;
  auto damaged = [&]() { RaiseError("The stored parameter data is damaged"); };
  auto take = [&](std::size_t n) -> const uint8_t* {
    // Compared by subtraction because pos never exceeds the size, whereas pos + n could wrap
    // around for a huge length.
    if (n > bytes.size() - pos) damaged();
    const uint8_t* p = bytes.data() + pos;
    pos += n;
    return p;
  };
  rtl::TUpdateScope update(*this);
  // A read that fails part way leaves no parameters rather than some.
  rtl::TScopeFail clear([this] { Clear(); });
  Clear();
  const uint32_t count = GetLE32(take(4));
  // Each parameter takes at least 7 bytes: a count that cannot fit is damage.
  if (count > (bytes.size() - pos) / 7) damaged();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t name_length = GetLE32(take(4));
    const uint8_t* name = take(name_length);
    TTarnParam* p = AddParam();
    p->SetName(std::string(reinterpret_cast<const char*>(name), name_length));
    const uint8_t type = *take(1);
    // The byte is checked before the cast, so no number above ftFMTBcd becomes a field type.
    if (type > ftFMTBcd) damaged();
    p->data_type_ = static_cast<TFieldType>(type);
    // An unknown type has neither size nor value in the stream; its flags follow the type byte at
    // once.
    if (p->data_type_ != ftUnknown) {
      const uint32_t size = GetLE32(take(4));
      const uint8_t* value = take(size);
      // BLOBs bypass SetData, which would stop at the first zero byte; here the stored size
      // decides and zeros inside the data survive.
      if (IsBlobFamily(p->data_type_))
        p->SetBlobData(value, size);
      else
        p->SetData(value, size);
    }
    // The flags come after the value, so a stored null replaces what was just set. bound_ is
    // assigned last, so the stored state has the final word over the setters.
    if (*take(1) != 0) p->SetValue(rtl::Variant::Null());
    p->bound_ = *take(1) != 0;
  }
}

}  // namespace tarn
