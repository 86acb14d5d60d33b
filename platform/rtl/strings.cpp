#include "platform/rtl/strings.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/list.h"
#include "platform/rtl/stream.h"

namespace rtl {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

int CompareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// ---- TStrings ----

void TStrings::Put(int index, const std::string& s) {
  void* object = GetObject(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, s, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, void*) {}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(const std::string& s, void* object) {
  int index = Add(s);
  PutObject(index, object);
  return index;
}

void TStrings::InsertObject(int index, const std::string& s, void* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::AddStrings(const TStrings& strings) {
  if (&strings == this) {
    // Adding a list to itself: copy first so the loop sees a fixed count.
    std::vector<std::pair<std::string, void*>> copy;
    for (int i = 0; i < strings.Count(); ++i) copy.emplace_back(strings.Get(i), strings.GetObject(i));
    BeginUpdate();
    for (auto& [s, o] : copy) AddObject(s, o);
    EndUpdate();
    return;
  }
  BeginUpdate();
  try {
    for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    std::string s1 = Get(index1), s2 = Get(index2);
    void* o1 = GetObject(index1);
    void* o2 = GetObject(index2);
    Put(index1, s2);
    PutObject(index1, o2);
    Put(index2, s1);
    PutObject(index2, o1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  BeginUpdate();
  try {
    std::string s = Get(cur_index);
    void* o = GetObject(cur_index);
    Delete(cur_index);
    InsertObject(new_index, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string line = Get(i);
    size_t p = line.find(name_value_separator_);
    if (p != std::string::npos && CompareStrings(std::string_view(line).substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  size_t p = line.find(name_value_separator_);
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStrings::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

std::string TStrings::ValueFromIndex(int index) const {
  std::string line = Get(index);
  size_t p = line.find(name_value_separator_);
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

void TStrings::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (!value.empty()) {
    std::string line = std::string(name) + name_value_separator_ + std::string(value);
    if (i < 0) {
      Add(line);
    } else {
      Put(i, line);
    }
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += "\r\n";
  }
  return out;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    while (p < text.size()) {
      size_t e = text.find_first_of("\r\n", p);
      if (e == std::string_view::npos) {
        Add(std::string(text.substr(p)));
        break;
      }
      Add(std::string(text.substr(p, e - p)));
      p = e + 1;
      if (text[e] == '\r' && p < text.size() && text[p] == '\n') ++p;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::GetDelimitedText(char delimiter, char quote, bool strict) const {
  int n = Count();
  if (n == 1 && Get(0).empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = Get(i);
    bool needs_quotes = false;
    for (char c : s) {
      if (c == delimiter || c == quote || c == '\0' || (!strict && IsBlank(c))) {
        needs_quotes = true;
        break;
      }
    }
    if (i > 0) out += delimiter;
    if (needs_quotes) {
      out += quote;
      for (char c : s) {
        out += c;
        if (c == quote) out += quote;
      }
      out += quote;
    } else {
      out += s;
    }
  }
  return out;
}

void TStrings::SetDelimited(std::string_view text, char delimiter, char quote, bool strict) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0, n = text.size();
    auto skip_blanks = [&] {
      if (!strict) {
        while (p < n && IsBlank(text[p])) ++p;
      }
    };
    skip_blanks();
    while (p < n) {
      std::string item;
      if (text[p] == quote) {
        // Quoted item: a doubled quote stands for one; an unclosed quote runs to the end.
        ++p;
        while (p < n) {
          if (text[p] == quote) {
            if (p + 1 < n && text[p + 1] == quote) {
              item += quote;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item += text[p++];
        }
      } else {
        size_t start = p;
        while (p < n && text[p] != delimiter && (strict || !IsBlank(text[p]))) ++p;
        item.assign(text.substr(start, p - start));
      }
      Add(item);
      skip_blanks();
      if (p < n && text[p] == delimiter) {
        ++p;
        if (p == n) Add(std::string());  // a trailing delimiter ends with an empty item
        skip_blanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const { return GetDelimitedText(',', '"', false); }
void TStrings::SetCommaText(std::string_view text) { SetDelimited(text, ',', '"', false); }
std::string TStrings::DelimitedText() const {
  return GetDelimitedText(delimiter_, quote_char_, strict_delimiter_);
}
void TStrings::SetDelimitedText(std::string_view text) {
  SetDelimited(text, delimiter_, quote_char_, strict_delimiter_);
}

void TStrings::BeginUpdate() {
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  if (update_count_ <= 0) return;
  if (--update_count_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    if (strings == this) return;
    BeginUpdate();
    try {
      Clear();
      name_value_separator_ = strings->name_value_separator_;
      quote_char_ = strings->quote_char_;
      delimiter_ = strings->delimiter_;
      strict_delimiter_ = strings->strict_delimiter_;
      AddStrings(*strings);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

void TStrings::LoadFromStream(TStream& stream) {
  std::int64_t size = stream.Size() - stream.Position();
  std::string text(static_cast<size_t>(std::max<std::int64_t>(size, 0)), '\0');
  if (!text.empty()) text.resize(static_cast<size_t>(stream.Read(text.data(), size)));
  SetText(text);
}

void TStrings::SaveToStream(TStream& stream) const {
  std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStrings::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStrings::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const {
  return AnsiCompareText(a, b);
}

// ---- TStringList ----

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)]->text;
}

void TStringList::Put(int index, const std::string& s) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)]->text = s;
  Changed();
}

void* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)]->object;
}

void TStringList::PutObject(int index, void* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)]->object = object;
  Changed();
}

void TStringList::InsertItem(int index, const std::string& s, void* object) {
  Changing();
  items_.insert(items_.begin() + index, std::make_unique<Item>(Item{s, object}));
  Changed();
}

void TStringList::Insert(int index, const std::string& s) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) ListIndexError(index);
  InsertItem(index, s, nullptr);
}

int TStringList::AddObject(const std::string& s, void* object) {
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)]->text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)]->text,
                               list.items_[static_cast<size_t>(b)]->text);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (items_.size() < 2 || !compare) return;
  Changing();
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<std::unique_ptr<Item>> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (case_sensitive_ == value) return;
  case_sensitive_ = value;
  if (sorted_) Sort();
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? CompareBytes(a, b) : AnsiCompareText(a, b);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace rtl
