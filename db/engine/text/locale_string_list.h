// TLocaleStringList: a string list that sorts and searches with the locale
// comparison of a table's locale, without regard to case.
//
// Every comparison of the list (sorted insertion, Find, IndexOf, Sort and the
// duplicate rule) is LocaleCompare under LocaleId, case-insensitive, so in a
// sorted list that ignores duplicates "Word" and "WORD" are one entry.
// FindMatch treats an entry ending in "*" as matching every string that starts
// with the entry's text before the "*"; FindPrefix searches the entries from a
// start index on, comparing only the first n characters (n = 0: whole strings).
// Both answer whether an entry was found and set index to the position found or
// to where the string belongs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/strings.h"

namespace tarn {

class TLocaleStringList : public rtl::TStringList {
 public:
  TLocaleStringList() = default;
  explicit TLocaleStringList(std::int32_t locale_id) : LocaleId(locale_id) {}
  std::string ClassName() const override { return "TLocaleStringList"; }

  void SetLocaleId(std::int32_t locale_id);
  std::int32_t GetLocaleId() const { return LocaleId; }

  int CompareStrings(std::string_view a, std::string_view b) const override;
  // Sorts with CompareLocaleListItems.
  void Sort() override;
  bool FindMatch(std::string_view s, int& index) const;
  bool FindPrefix(std::string_view s, int& index, int n) const;

  std::int32_t LocaleId = 0;
};

// Item a against item b of the list under its locale, case-insensitive: the
// comparison Sort hands to CustomSort.
int CompareLocaleListItems(rtl::TStringList& list, int a, int b);

}  // namespace tarn
