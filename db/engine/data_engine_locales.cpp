// TDataEngine's locale operations: thin forwarders to the locale list
// (data_locale.h) and the locale formats (locale_format_settings.h).
#include "db/engine/core/data_engine.h"
#include "db/engine/text/data_locale.h"
#include "db/engine/text/locale_format_settings.h"

namespace tarn {

void TDataEngine::LoadLocales() { LoadEngineLocales(*this); }

// Leaves locales_ itself set, so later lookups go to the emptied list, not to the null branches.
void TDataEngine::FreeLocales() {
  if (locales_) locales_->FreeLocales();
}

// Needs no loaded list, so it answers even before LoadLocales.
bool TDataEngine::IsValidLocaleID(int32_t locale_id) const { return ::tarn::IsValidLocaleID(locale_id); }

bool TDataEngine::LocaleExists(std::string_view name) const {
  return locales_ != nullptr && locales_->LocaleExists(name);
}

// Zero is also the identifier of the built-in locale, so a zero alone does not prove that a name
// is unknown; LocaleExists tells the two apart.
int32_t TDataEngine::GetLocaleID(std::string_view name) const {
  return locales_ != nullptr ? locales_->GetLocaleID(name) : 0;
}

// The caller provides dest with room for 256 bytes. With no list, every locale_id gets the
// identity table, so dest[65] is 65.
void TDataEngine::GetCollationTable(int32_t locale_id, uint8_t* dest) const {
  if (locales_ != nullptr) {
    locales_->GetCollationTable(locale_id, dest);
    return;
  }
  for (int i = 0; i < 256; ++i) dest[i] = static_cast<uint8_t>(i);  // locale 0: code order
}

void TDataEngine::GetLocaleFormatSettings(int32_t locale_id, rtl::TFormatSettings& settings) const {
  ::tarn::GetLocaleFormatSettings(locale_id, settings);
}

void TDataEngine::SaveFormatSettings(rtl::TFormatSettings& settings) const {
  ::tarn::SaveFormatSettings(settings);
}

void TDataEngine::RestoreFormatSettings(const rtl::TFormatSettings& settings) {
  ::tarn::RestoreFormatSettings(settings);
}

}  // namespace tarn
