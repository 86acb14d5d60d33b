/*
 * Builds the list operations on a few virtual primitives (Count, Get, Insert, Delete, Clear), so a
 * subclass that supplies storage inherits searching, name=value access, text conversion and
 * streaming. Loading runs from the stream through SetText to Add, and saving from Text to the
 * stream. Bulk changes such as SetText and Assign run inside a TUpdateScope, whose nested counting
 * makes SetUpdateState see one start and one end. Attached objects survive only where a subclass
 * overrides both GetObject and PutObject.
 */
#include "platform/rtl/strings.h"

#include <algorithm>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/update_scope.h"

namespace rtl {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
// letters would count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// Replaces by deleting and inserting, so the object is read first, before Delete drops its line.
// For the last line, index equals Count() after the Delete, so Insert must accept that position.
void TStrings::Put(int index, const std::string& s) {
  void* object = GetObject(index);
  TUpdateScope update(*this);
  Delete(index);
  InsertObject(index, s, object);
}

void* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, void*) {}

int TStrings::Add(const std::string& s) {
  int index = Count();
  Insert(index, s);
  return index;
}

// Uses the index Add returns, because an override may place the string elsewhere than at the end.
// An Add override that calls AddObject must come with its own AddObject, or the two call each
// other endlessly.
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
  TUpdateScope update(*this);
  for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

// Both lines are read in full before the first write. Put keeps the object already at its index,
// so each Put needs a PutObject after it.
void TStrings::Exchange(int index1, int index2) {
  TUpdateScope update(*this);
  std::string s1 = Get(index1), s2 = Get(index2);
  void* o1 = GetObject(index1);
  void* o2 = GetObject(index2);
  Put(index1, s2);
  PutObject(index1, o2);
  Put(index2, s1);
  PutObject(index2, o1);
}

// new_index counts positions after the removal: moving 0 to 1 in "Alpha|gamma" first leaves
// "gamma", then inserts at 1 and gives "gamma|Alpha".
void TStrings::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  TUpdateScope update(*this);
  std::string s = Get(cur_index);
  void* o = GetObject(cur_index);
  Delete(cur_index);
  InsertObject(new_index, s, o);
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
    // Only the first separator splits, so "New=v=w" has the name "New". A line without a separator
    // never matches, not even an empty name.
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

// A missing name and an empty value both give ""; IndexOfName tells them apart.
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
      // The whole line is replaced, so the name takes the caller's spelling: setting "port" to "9"
      // turns "Port=12005" into "port=9".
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
  TUpdateScope update(*this);
  Clear();
  size_t p = 0;
  // A break at the very end leaves p at text.size() and adds no further line: "a\r\n" gives one
  // line, and Text() read back gives the same count unless a line itself holds a break.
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
}

std::string TStrings::GetDelimitedText(char delimiter, char quote, bool strict) const {
  int n = Count();
  // A single empty string would otherwise be written as "", just like an empty list; the quote
  // pair keeps the two apart when read back.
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
  TUpdateScope update(*this);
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
      // Outside strict mode the character here is not a blank, so each pass either takes a
      // character or stops on a delimiter, which is consumed below. That keeps p moving, and
      // "a,,b" gets its empty middle item.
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
  // Reported before the count rises, while EndUpdate reports after it has dropped, so
  // UpdateCount() is 0 during both calls.
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

void TStrings::EndUpdate() {
  // A surplus call is ignored; a negative count would make the next BeginUpdate miss its report.
  if (update_count_ <= 0) return;
  if (--update_count_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    // Must come before Clear, which would empty the source as well.
    if (strings == this) return;
    {
      TUpdateScope update(*this);
      Clear();
      name_value_separator_ = strings->name_value_separator_;
      quote_char_ = strings->quote_char_;
      delimiter_ = strings->delimiter_;
      strict_delimiter_ = strings->strict_delimiter_;
      AddStrings(*strings);
    }
    return;
  }
  TPersistent::Assign(source);
}

// Compares exact bytes rather than through CompareStrings, and ignores objects and separator
// settings.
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
  // Reads from the current position and cuts the buffer to the bytes that arrived. With nothing
  // left to read, SetText receives "" and just clears the list.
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

}  // namespace rtl
