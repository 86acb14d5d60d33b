/*
 * Holds the process-wide settings and their mutex as function-local statics, built on first use;
 * both accessors return the same object without locking.
 */
#include "platform/rtl/format_settings.h"

#include "platform/rtl/date_text.h"
#include "platform/rtl/datetime.h"

namespace rtl {

namespace {

TFormatSettings& DefaultSet() {
  static TFormatSettings settings;
  return settings;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() { return DefaultSet(); }
TFormatSettings& MutableDefaultFormatSettings() { return DefaultSet(); }

std::mutex& DefaultFormatSettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The mutex is not recursive, so the caller must not already hold it.
TFormatSettings SnapshotFormatSettings() {
  std::lock_guard<std::mutex> lock(DefaultFormatSettingsMutex());
  return DefaultSet();
}

std::string NowText() { return DateTimeToStr(Now(), SnapshotFormatSettings()); }

}  // namespace rtl
