/*
 * Collects the locales the engine offers and gives each a table of the 256 byte values in its sort
 * order. LoadEngineLocales fills a TLocaleList from the installed locales and then hands it to the
 * engine. Lookups by name or identifier are linear scans of that list. A TDataLocale builds its
 * table at the first request and copies it out from then on.
 */
#include "db/engine/text/data_locale.h"

#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/text/locale_services.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {

// Concurrent first callers wait in call_once until the table is complete, so the copy below reads
// finished data. LocaleId must be set before the first call, because a later change does not
// rebuild the table.
void TDataLocale::BuildCollationTable(std::uint8_t* dest) {
  std::call_once(build_once_, [this] {
    // The control codes below kFirstCollatedChar keep their places; the
    // characters from it on follow in the locale's order (the sorted list of
    // all bytes, read without the control codes, is that order).
    const TLocaleData* data = FindLocaleData(LocaleId);
    // Starting from the identity leaves a locale without data in code order.
    for (std::size_t i = 0; i < 256; ++i) CollationTable[i] = static_cast<std::uint8_t>(i);
    if (data != nullptr) {
      // Leaving out codes 0 to 30 gives 225 characters for places 31 to 255. This needs
      // SortedChars to hold each byte exactly once.
      std::size_t at = kFirstCollatedChar;
      for (std::uint8_t c : data->SortedChars)
        if (c >= kFirstCollatedChar) CollationTable[at++] = c;
    }
    CollationBuilt = true;
  });
  std::memcpy(dest, CollationTable.data(), CollationTable.size());
}

// Clearing destroys the former entries, so pointers from FindLocale and references from Item end
// here.
void TLocaleList::LoadLocales() {
  locales_.clear();
  std::vector<std::unique_ptr<TDataLocale>> system;
  for (std::int32_t id : InstalledLocaleIds()) {
    std::string abbreviation = LocaleAbbreviatedName(id);
    if (abbreviation.empty()) continue;
    auto locale = std::make_unique<TDataLocale>(engine_);
    locale->LocaleId = id;
    locale->Name = LocaleLanguageName(id);
    locale->Abbreviation = abbreviation;
    system.push_back(std::move(locale));
  }
  std::stable_sort(system.begin(), system.end(),
                   [](const auto& a, const auto& b) { return a->Name < b->Name; });
  // The built-in entry joins after the sort, which keeps it at index 0 whatever the other names
  // are.
  auto builtin = std::make_unique<TDataLocale>(engine_);
  builtin->LocaleId = 0;
  builtin->Name = "ANSI Standard";
  builtin->Abbreviation = "ANSI";
  locales_.push_back(std::move(builtin));
  for (auto& l : system) locales_.push_back(std::move(l));
}

bool TLocaleList::LocaleExists(std::string_view name) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto& l) { return rtl::SameText(l->Name, name); });
}

// The 0 for an unknown name is also the built-in locale's identifier; LocaleExists tells the two
// apart.
std::int32_t TLocaleList::GetLocaleID(std::string_view name) const {
  for (const auto& l : locales_)
    if (rtl::SameText(l->Name, name)) return l->LocaleId;
  return 0;
}

TDataLocale* TLocaleList::FindLocale(std::int32_t locale_id) const {
  for (const auto& l : locales_)
    if (l->LocaleId == locale_id) return l.get();
  return nullptr;
}

// Each step overwrites the one before, so an unknown identifier leaves the built-in table and an
// empty list leaves the identity.
void TLocaleList::GetCollationTable(std::int32_t locale_id, std::uint8_t* dest) const {
  for (int i = 0; i < 256; ++i) dest[i] = static_cast<std::uint8_t>(i);
  if (!locales_.empty()) locales_.front()->BuildCollationTable(dest);
  if (TDataLocale* l = FindLocale(locale_id)) l->BuildCollationTable(dest);
}

bool IsValidLocaleID(std::int32_t locale_id) { return locale_id == 0 || IsLocaleInstalled(locale_id); }

void CheckLocaleAvailable(std::int32_t locale_id, std::string_view table_name) {
  if (IsValidLocaleID(locale_id)) return;
  TErrorValues values;
  values.TableName = table_name;
  RaiseEngineError(TARN_CANNOTLOADLDDRV, values);
}

void LoadEngineLocales(TDataEngine& engine) {
  auto list = std::make_shared<TLocaleList>(&engine);
  list->LoadLocales();
  engine.SetLocales(std::move(list));
}

}  // namespace tarn
