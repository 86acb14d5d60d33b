// Date, time and date-time field classes on the engine's forms: a day number
// (1 = 1 January 0001), milliseconds since midnight, and the time stamp in
// milliseconds as a double.
#include <cmath>
#include <cstring>

#include "platform/data/field_classes.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/string_utils.h"

namespace data {

TDateTimeField::TDateTimeField(rtl::TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

// A date-time is an 8-byte double; a date or a time alone is a 32-bit integer.
int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

rtl::TDateTime TDateTimeField::GetAsDateTime() const {
  std::uint8_t buffer[8] = {};
  // Null reads as 0, which is also a valid date-time, so callers that must tell them apart ask
  // IsNull first.
  if (!GetData(buffer)) return 0;
  if (DataType() == ftDateTime) {
    double ms = 0;
    std::memcpy(&ms, buffer, 8);
    // Rounds to the nearest whole millisecond, so a slightly inexact double is not cut down to the
    // one before.
    return rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(static_cast<std::int64_t>(std::llround(ms))));
  }
  std::int32_t v = 0;
  std::memcpy(&v, buffer, 4);
  // Moves the count from 1 January 0001 as day 1 to TDateTime's own day zero.
  if (DataType() == ftDate) return static_cast<rtl::TDateTime>(v - rtl::DateDelta);
  // The time becomes a fraction of a day: 43200000 ms gives 0.5.
  return static_cast<rtl::TDateTime>(v) / rtl::MSecsPerDay;
}

void TDateTimeField::SetAsDateTimeValue(rtl::TDateTime value) {
  const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
  std::uint8_t buffer[8] = {};
  if (DataType() == ftDateTime) {
    const double ms = static_cast<double>(rtl::TimeStampToMSecs(stamp));
    std::memcpy(buffer, &ms, 8);
  } else {
    // A date field drops the time of day and a time field drops the day.
    const std::int32_t v = DataType() == ftDate ? stamp.Date : stamp.Time;
    std::memcpy(buffer, &v, 4);
  }
  SetData(buffer);
}

std::string TDateTimeField::GetAsString() const {
  // Without this check a null would be formatted as the date or time of value 0.
  if (IsNull()) return {};
  const rtl::TDateTime v = GetAsDateTime();
  switch (DataType()) {
    case ftDate: return rtl::DateToStr(v);
    case ftTime: return rtl::TimeToStr(v);
    default: return rtl::DateTimeToStr(v);
  }
}

void TDateTimeField::SetAsStringValue(const std::string& value) {
  std::string text = rtl::Trim(value);
  // Blank text stores null instead of failing to convert.
  if (text.empty()) {
    Clear();
    return;
  }
  rtl::TDateTime v = 0;
  bool ok = false;
  switch (DataType()) {
    case ftDate: ok = rtl::TryStrToDate(text, v); break;
    case ftTime: ok = rtl::TryStrToTime(text, v); break;
    default: ok = rtl::TryStrToDateTime(text, v); break;
  }
  // Raises before anything is stored, so bad text leaves the old value in place.
  CheckConverted(ok, text);
  SetAsDateTimeValue(v);
}

rtl::Variant TDateTimeField::GetAsVariant() const {
  if (IsNull()) return rtl::Variant::Null();
  return rtl::Variant::Date(GetAsDateTime());
}

}  // namespace data
