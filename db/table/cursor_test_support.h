// Test support of the cursor tests: tables made from short field and index
// lists, record images filled by field name, and a structural check of a
// B-tree against the keys it must hold.  Used only by *_test.cpp files here.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/storage/field_values.h"
#include "db/table/data_cursor.h"
#include "db/table/field_layout.h"
#include "db/table/index_page.h"
#include "db/table/record.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn::testing_support {

struct TIndexSpec {
  std::string Name;
  std::vector<int16_t> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  std::vector<int16_t> DescendingFields{};  // field numbers sorted descending
  uint8_t Compression = 0;
};

// An index descriptor with its key length computed from the fields.
inline TIndexDescriptor MakeIndex(const TIndexSpec& spec, const std::vector<TFieldDescriptor>& fields) {
  TIndexDescriptor d;
  d.SetName(spec.Name);
  uint32_t k = 0;
  int i = 1;
  for (int16_t f : spec.Fields) {
    d.SetFieldNumber(i, f);
    if (std::find(spec.DescendingFields.begin(), spec.DescendingFields.end(), f) !=
        spec.DescendingFields.end())
      d.Data[TIndexDescriptor::kFieldDescending + i - 1] = 1;
    if (f == -1) k += 5;
    else if (f == -2) k += 17;
    else k += GetFieldKeySize(fields[static_cast<std::size_t>(f - 1)]) + 1u;
    ++i;
  }
  d.Data[TIndexDescriptor::kFieldCount] = static_cast<uint8_t>(spec.Fields.size());
  d.Data[TIndexDescriptor::kUnique] = spec.Unique ? 1 : 0;
  d.Data[TIndexDescriptor::kCaseInsensitive] = spec.CaseInsensitive ? 1 : 0;
  d.Data[TIndexDescriptor::kCompression] = spec.Compression;
  d.SetKeyLength(static_cast<uint16_t>(k + (spec.Unique ? 0 : 4)));
  return d;
}

inline TTableDefinition MakeDefinition(std::vector<TFieldDescriptor> fields,
                                       const std::vector<TIndexSpec>& secondary,
                                       int32_t page_size = 1024, int32_t locale = 0) {
  TTableDefinition def;
  ComputeFieldOffsets(fields);
  def.FieldDefs = fields;
  def.IndexDefs.resize(32);
  def.IndexDefs[0] = MakeDefaultPrimaryIndex().Data;
  for (std::size_t i = 0; i < secondary.size(); ++i)
    def.IndexDefs[i + 1] = MakeIndex(secondary[i], fields).Data;
  def.IndexDefs[31] = MakeTextIndex(nullptr, 0).Data;
  def.SecondaryIndexCount = static_cast<int32_t>(secondary.size());
  def.BlobBlockSize = 512;
  def.IndexPageSize = page_size;
  def.LocaleID = locale;
  return def;
}

// A cursor opened on table `name` of db.
inline std::unique_ptr<TDataCursor> OpenTableCursor(TDataDirectory* db, const std::string& name, bool exclusive) {
  auto c = std::make_unique<TDataCursor>(db);
  c->SetTableName(name);
  c->Exclusive = exclusive;
  c->OpenCursor();
  return c;
}

// A record image of the cursor's table with fields set by position.
class TRecordImage {
 public:
  explicit TRecordImage(TDataCursor& c) : cursor_(c), bytes_(c.GetRecordSize(), 0) {}
  uint8_t* data() { return bytes_.data(); }
  const TFieldDescriptor& Field(int position) const { return *cursor_.Table()->GetFieldDef(position); }
  TRecordImage& SetInt(int position, int32_t v) {
    uint8_t* p = bytes_.data() + Field(position).Offset();
    p[0] = 1;
    PutLE32(p + 1, static_cast<uint32_t>(v));
    return *this;
  }
  TRecordImage& SetText(int position, const std::string& v) {
    const TFieldDescriptor& f = Field(position);
    uint8_t* p = bytes_.data() + f.Offset();
    std::memset(p, 0, f.PhysicalSize() + 1u);
    if (v.empty()) return *this;
    p[0] = 1;
    std::memcpy(p + 1, v.data(), std::min<std::size_t>(v.size(), f.PhysicalSize() - 1u));
    return *this;
  }
  TRecordImage& SetNull(int position) {
    const TFieldDescriptor& f = Field(position);
    std::memset(bytes_.data() + f.Offset(), 0, f.PhysicalSize() + 1u);
    return *this;
  }
  TRecordImage& SetRecordID(int32_t id) {
    PutLE32(bytes_.data() + 5, static_cast<uint32_t>(id));
    return *this;
  }
  std::vector<uint8_t> Key() {
    std::vector<uint8_t> k(cursor_.GetKeyLength());
    cursor_.BuildKey(bytes_.data(), k.data());
    return k;
  }

 private:
  TDataCursor& cursor_;
  std::vector<uint8_t> bytes_;
};

// Walks the active index of an open cursor and checks its structure: root
// kinds, separators equal to their child's first key, exact record counts,
// the previous/next links of every level, and that the leaves hold exactly
// `expected` (keys with their record numbers) in order.  Returns "" or the
// first defect found.
class TTreeChecker {
 public:
  explicit TTreeChecker(TDataCursor& c) : c_(c) {}

  std::string Check(const std::vector<std::pair<std::vector<uint8_t>, int32_t>>& expected) {
    levels_.clear();
    leaves_.clear();
    const int32_t root = c_.GetRootPage();
    if (root == 0) return expected.empty() ? "" : "no root";
    TPage* p = nullptr;
    if (!c_.GetIndexPage(root, p)) return "root not read";
    const uint8_t kind = p->GetKind();
    c_.ReleaseIndexPage(p);
    if (kind != pkRootInterior && kind != pkRootLeaf) return "root kind " + std::to_string(kind);
    int64_t count = 0;
    std::string err = Walk(root, nullptr, 0, count);
    if (!err.empty()) return err;
    for (auto& level : levels_) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        const int32_t prev = i == 0 ? 0 : level[i - 1].first;
        const int32_t next = i + 1 == level.size() ? 0 : level[i + 1].first;
        if (level[i].second.first != prev || level[i].second.second != next)
          return "links of page " + std::to_string(level[i].first);
      }
    }
    if (leaves_.size() != expected.size())
      return "leaf entries " + std::to_string(leaves_.size()) + " expected " +
             std::to_string(expected.size());
    for (std::size_t i = 0; i < leaves_.size(); ++i)
      if (leaves_[i] != expected[i]) return "leaf entry " + std::to_string(i) + " differs";
    return "";
  }
  // Levels of the tree at the last check.
  std::size_t Depth() const { return levels_.size(); }

 private:
  std::string Walk(int32_t n, const uint8_t* separator, std::size_t level, int64_t& count) {
    TPage* p = nullptr;
    if (!c_.GetIndexPage(n, p)) return "page not read";
    std::unique_ptr<TPage, std::function<void(TPage*)>> pin(p, [this](TPage* q) { c_.ReleaseIndexPage(q); });
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].push_back({n, {p->GetPrevPage(), p->GetNextPage()}});
    const int k = p->KeyLength();
    if (p->GetKeyCount() == 0) return "empty page " + std::to_string(n);
    if (separator && std::memcmp(separator, p->GetKey(1), k) != 0)
      return "separator of page " + std::to_string(n);
    if (level > 0 && (p->GetKind() == pkRootInterior || p->GetKind() == pkRootLeaf))
      return "root kind below the root";
    if (p->IsLeaf()) {
      for (int a = 1; a <= p->GetKeyCount(); ++a) {
        const uint8_t* key = p->GetKey(a);
        leaves_.push_back({std::vector<uint8_t>(key, key + k), p->GetValue(a)});
      }
      count = p->GetKeyCount();
      return "";
    }
    count = 0;
    for (int a = 1; a <= p->GetKeyCount(); ++a) {
      int64_t below = 0;
      std::vector<uint8_t> sep(p->GetKey(a), p->GetKey(a) + k);
      std::string err = Walk(p->GetValue(a), sep.data(), level + 1, below);
      if (!err.empty()) return err;
      if (!p->NoCounts() && p->GetCount(a) != below)
        return "count of entry " + std::to_string(a) + " in page " + std::to_string(n);
      count += below;
    }
    return "";
  }

  TDataCursor& c_;
  std::vector<std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>> levels_;
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> leaves_;
};

// Every live record's key under the cursor's active index with its
// record number, in key order (records with equal keys in physical order).
inline std::vector<std::pair<std::vector<uint8_t>, int32_t>> KeysOfRecords(TDataCursor& c) {
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> out;
  for (int32_t n = 1; n <= c.GetPhysicalRecordCount(); ++n) {
    TRecord* r = nullptr;
    EXPECT_TRUE(c.GetRecordBuffer(n, TReadDirection::None, r, false));
    if (r->DataPtr()[kRecordStatusOffset] != kRecordDeleted) {
      std::vector<uint8_t> key(c.GetKeyLength());
      c.BuildKey(r->DataPtr(), key.data());
      out.push_back({key, n});
    }
    c.ReleaseRecordBuffer(r);
  }
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return c.CompareKeys(a.first.data(), b.first.data(), c.GetKeyLength()) < 0;
  });
  return out;
}

// Fails the n-th key insert of the cursor's writes.
class TFailingCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void InsertIndexKey(const TActiveIndex& index, const uint8_t* key, int32_t record_no) override {
    if (++calls == fail_at) RaiseError(TARN_INDEXCORRUPT);
    TDataCursor::InsertIndexKey(index, key, record_no);
  }
  int calls = 0;
  int fail_at = 0;
};

// What a verification of a closed table finds: its lines without the start
// and end lines (none: sound; "unsound" when it fails without a line).
inline std::vector<std::string> VerificationFindings(TDataDirectory* db, const std::string& name) {
  TDataCursor c(db);
  c.SetTableName(name);
  c.Exclusive = true;
  std::vector<std::string> lines;
  c.SetLogHandler([&](const std::string& line) { lines.push_back(line); });
  const bool sound = c.RepairTable({.VerifyOnly = true});
  if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
  if (!sound && lines.empty()) lines.push_back("unsound");
  return lines;
}

}  // namespace tarn::testing_support
