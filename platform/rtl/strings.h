// TStrings, the abstract list of strings with attached object pointers, and
// TStringList, its ordinary implementation.
//
// Strings compare through CompareStrings: ignoring case (AnsiCompareText) by
// default, by bytes in a case-sensitive TStringList.  "name=value" lines give
// Names and Values.  Text joins the lines with CR LF and splits on CR, LF or
// CR LF; CommaText and DelimitedText quote an item with QuoteChar (doubling
// quotes inside) when it holds a blank, a control character, the delimiter or
// the quote.  Index errors raise EListError "List index out of bounds (%d)".
// A TStringList never owns the objects attached to its strings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/component.h"

namespace rtl {

class TStream;

class TStrings : public TPersistent {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  std::string ClassName() const override { return "TStrings"; }

  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  // Replaces the string at index, keeping its object.
  virtual void Put(int index, const std::string& s);
  virtual void* GetObject(int index) const;
  virtual void PutObject(int index, void* object);
  virtual void Insert(int index, const std::string& s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::string Strings(int index) const { return Get(index); }
  void SetStrings(int index, const std::string& s) { Put(index, s); }
  void* Objects(int index) const { return GetObject(index); }
  void SetObjects(int index, void* object) { PutObject(index, object); }

  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, void* object);
  void InsertObject(int index, const std::string& s, void* object);
  void AddStrings(const TStrings& strings);
  void Append(const std::string& s) { Add(s); }
  virtual void Exchange(int index1, int index2);
  virtual void Move(int cur_index, int new_index);

  virtual int IndexOf(std::string_view s) const;
  int IndexOfName(std::string_view name) const;
  int IndexOfObject(const void* object) const;

  // The part before the first NameValueSeparator ("" when there is none).
  std::string Names(int index) const;
  // The part after the separator of the first line whose name is name.
  std::string Values(std::string_view name) const;
  // Sets or adds "name=value"; an empty value removes the line.
  void SetValues(std::string_view name, std::string_view value);
  std::string ValueFromIndex(int index) const;
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char c) { name_value_separator_ = c; }

  std::string Text() const;
  void SetText(std::string_view text);
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char c) { quote_char_ = c; }
  // When set, only the delimiter separates items (blanks belong to them).
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool value) { strict_delimiter_ = value; }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // Copies the strings and objects of another TStrings.
  void Assign(const TPersistent* source) override;
  // Same count and the same strings (case-sensitive).
  bool Equals(const TStrings& other) const;

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& file_name);
  void SaveToFile(const std::string& file_name) const;

  // <0, 0 or >0; ignores case unless a subclass says otherwise.
  virtual int CompareStrings(std::string_view a, std::string_view b) const;

 protected:
  // Called with true when the first BeginUpdate starts and false when the last
  // EndUpdate ends.
  virtual void SetUpdateState(bool /*updating*/) {}

 private:
  std::string GetDelimitedText(char delimiter, char quote, bool strict) const;
  void SetDelimited(std::string_view text, char delimiter, char quote, bool strict);

  int update_count_ = 0;
  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
  bool strict_delimiter_ = false;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Compares the items at index1 and index2 of list: <0, 0 or >0.
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;

class TStringList : public TStrings {
 public:
  TStringList() = default;
  std::string ClassName() const override { return "TStringList"; }

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  // Raises EListError "Operation not allowed on sorted list" when sorted.
  void Put(int index, const std::string& s) override;
  void* GetObject(int index) const override;
  void PutObject(int index, void* object) override;
  // Raises EListError "Operation not allowed on sorted list" when sorted.
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;
  // On a sorted list: puts s in its place; a duplicate is ignored (returning the
  // existing index), accepted, or refused with EListError "String list does not
  // allow duplicates", as Duplicates says.
  int AddObject(const std::string& s, void* object) override;
  int Add(const std::string& s) override { return AddObject(s, nullptr); }
  void Exchange(int index1, int index2) override;
  int IndexOf(std::string_view s) const override;

  // Binary search of a sorted list: true when s is present; index receives the
  // position of an equal string (the first one when duplicates are accepted) or
  // where s would be inserted.  Sorted insertion and IndexOf search through it,
  // so a subclass that orders differently overrides Find and Sort together.
  virtual bool Find(std::string_view s, int& index) const;
  virtual void Sort();
  // Stable sort by compare, which sees the list as it was before sorting began.
  void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  int CompareStrings(std::string_view a, std::string_view b) const override;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    std::string text;
    void* object = nullptr;
  };
  void CheckIndex(int index) const;
  void InsertItem(int index, const std::string& s, void* object);

  // One heap cell per string keeps insertion into long sorted lists cheap:
  // only pointers move.
  std::vector<std::unique_ptr<Item>> items_;
  TDuplicates duplicates_ = dupIgnore;
  bool sorted_ = false;
  bool case_sensitive_ = false;
};

}  // namespace rtl
