// TDataLocale and TLocaleList: the locales the engine supports.
//
// The list's entry 0 is always the built-in locale (LocaleId 0, "ANSI
// Standard", "ANSI"); the installed operating-system locales follow, sorted by
// Name (locale_services.h says which are installed: ICU locales whose ANSI code
// page is single-byte, plus the German phone-book sort 0x10407 beside 0x0407).
// The engine keeps one list (TDataEngine::Locales); LoadEngineLocales builds
// and attaches it.  After loading, the list is only read; a locale's collation
// table is built once, on first use, safely from any thread.
//
// A collation table lists the 256 byte values: the control codes 0 to 30 in
// place, then the characters 31 to 255 in the locale's sort order (ties in code
// order), its last byte the highest-sorting character.  Locale 0 sorts by code,
// so its table is the identity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class TDataEngine;

class TDataLocale {
 public:
  explicit TDataLocale(TDataEngine* engine) : Engine(engine) {}
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  // Codes below this one stand at their own places in every collation table.
  static constexpr std::uint8_t kFirstCollatedChar = 31;

  // Builds the table on first use, then copies it to dest (256 bytes): sort
  // position to character, the codes 0 to 30 in place and 31 to 255 in the
  // locale's order.
  void BuildCollationTable(std::uint8_t* dest);

  TDataEngine* Engine;
  std::int32_t LocaleId = 0;
  std::string Name;
  std::string Abbreviation;
  std::array<std::uint8_t, 256> CollationTable{};
  bool CollationBuilt = false;

 private:
  std::once_flag build_once_;
};

class TLocaleList {
 public:
  explicit TLocaleList(TDataEngine* engine) : engine_(engine) {}

  // Builds the list (entry 0 the built-in locale); any former entries go.
  void LoadLocales();
  void FreeLocales() { locales_.clear(); }

  int Count() const { return static_cast<int>(locales_.size()); }
  TDataLocale& Item(int index) const { return *locales_.at(static_cast<std::size_t>(index)); }

  // True when an entry's Name equals name without regard to case.
  bool LocaleExists(std::string_view name) const;
  // LocaleId of the first entry named name (case ignored); 0 when none.
  std::int32_t GetLocaleID(std::string_view name) const;
  // The built-in table, then the table of the entry with the identifier over it.
  void GetCollationTable(std::int32_t locale_id, std::uint8_t* dest) const;
  // The entry of an identifier, nullptr when none.
  TDataLocale* FindLocale(std::int32_t locale_id) const;

 private:
  TDataEngine* engine_;
  std::vector<std::unique_ptr<TDataLocale>> locales_;
};

// True for 0, else whether the identifier is an installed locale.
bool IsValidLocaleID(std::int32_t locale_id);

// Raises 15878 (TARN_CANNOTLOADLDDRV) with the table name unless the locale
// is valid: a table whose locale is not installed cannot be opened.
void CheckLocaleAvailable(std::int32_t locale_id, std::string_view table_name);

// Builds the engine's locale list and attaches it to the engine.
void LoadEngineLocales(TDataEngine& engine);

}  // namespace tarn
