/*
 * Keeps a string list ordered by a locale's case-insensitive comparison and searches it by
 * halving. Sorting and both searches end in the same locale comparison, and the searches are only
 * meaningful while the list is sorted under the current LocaleId.
 */
#include "db/engine/text/locale_string_list.h"

#include <string>

#include "db/engine/text/locale_text.h"

namespace tarn {
namespace {

// The sorted search with a comparison of the entry at a position against s.
template <typename Compare>
bool BinarySearch(const rtl::TStringList& list, int low, int& index, Compare compare) {
  int high = list.Count() - 1;
  bool found = false;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    int c = compare(list.Get(middle));
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Unless duplicates are accepted, a match is unique, and setting low above high ends the
        // loop with index on it. With duplicates the search goes on to the left and ends at the
        // first match.
        if (list.Duplicates() != rtl::dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

}  // namespace

void TLocaleStringList::SetLocaleId(std::int32_t locale_id) {
  if (LocaleId == locale_id) return;
  LocaleId = locale_id;
  // The old order belongs to the previous locale, and binary search would miss entries in it.
  if (Sorted()) Sort();
}

int TLocaleStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return LocaleCompareText(LocaleId, a, b, true);
}

void TLocaleStringList::Sort() { CustomSort(CompareLocaleListItems); }

bool TLocaleStringList::FindMatch(std::string_view s, int& index) const {
  return BinarySearch(*this, 0, index, [&](const std::string& entry) {
    // Only as much of s as the stem is long gets compared: "inter*" matches "internet", while "in"
    // sorts before it. An entry of just "*" has an empty stem and matches any string.
    if (!entry.empty() && entry.back() == '*') {
      std::string_view stem(entry.data(), entry.size() - 1);
      std::string_view head = s.substr(0, stem.size());
      return LocaleCompareText(LocaleId, stem, head, true);
    }
    return LocaleCompareText(LocaleId, entry, s, true);
  });
}

bool TLocaleStringList::FindPrefix(std::string_view s, int& index, int n) const {
  const std::string text(s);
  // index is both input and output: its starting value is copied into low before the search
  // overwrites it, and a negative start counts as 0.
  return BinarySearch(*this, index < 0 ? 0 : index, index, [&](const std::string& entry) {
    return LocaleCompare(LocaleId, entry.c_str(), text.c_str(), true, n);
  });
}

int CompareLocaleListItems(rtl::TStringList& list, int a, int b) {
  // A list of another class is compared under locale 0.
  auto* locale_list = dynamic_cast<TLocaleStringList*>(&list);
  const std::int32_t locale = locale_list != nullptr ? locale_list->LocaleId : 0;
  return LocaleCompareText(locale, list.Get(a), list.Get(b), true);
}

}  // namespace tarn
