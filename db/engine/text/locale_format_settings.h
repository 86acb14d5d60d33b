// The number, currency and date formats of a locale, as the table upgrade
// applies them while it converts values of older tables.
//
// The record is the runtime's TFormatSettings.  Locale 0 has fixed formats:
// no currency string, "," and ".", two currency decimals, "-" and
// "yyyy-mm-dd", "dddd, mmmm dd, yyyy", ":", "AM"/"PM", "hh:mm" and
// "hh:mm:ss", English month and day names.  Other locales take each value from
// ICU's data for the locale (no user overrides), with the defaults "$", 0, 0,
// ",", ".", 2, "/", "M/d/yyyy", "dddd, MMMM dd, yyyy", ":", "AM", "PM" and the
// English names where ICU gives nothing usable in Windows-1252; the time
// formats are the hour part ("hh" with leading zeros, else "h"), ":mm" (":mm:ss"
// for the long form) and " AMPM" unless the locale uses a 24-hour clock.
//
// SaveFormatSettings / RestoreFormatSettings copy the process-wide settings out
// and back in; the caller holds the engine's format-settings lock around the
// whole save, restore, convert, restore sequence.
#pragma once

#include <cstdint>

#include "platform/rtl/format_settings.h"

namespace tarn {

void GetLocaleFormatSettings(std::int32_t locale_id, rtl::TFormatSettings& settings);
void SaveFormatSettings(rtl::TFormatSettings& settings);
void RestoreFormatSettings(const rtl::TFormatSettings& settings);

}  // namespace tarn
