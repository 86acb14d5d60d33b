// The B-tree of an index against a sorted model: seeded runs of inserts,
// deletes and replaces over duplicates, descending and case-insensitive key
// fields, both compressions and both page sizes, checked batch by batch; and
// the orders keys must take.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "db/engine/text/locale_services.h"
#include "db/engine/text/locale_text.h"
#include "db/table/cursor_test_support.h"

namespace tarn::testing_support {
namespace {

using TEntry = std::pair<std::vector<uint8_t>, int32_t>;

class BTreeTest : public TableFilesTest {
 public:
  std::unique_ptr<TDataCursor> OpenCursor(const std::string& name, bool exclusive = true) {
    auto c = std::make_unique<TDataCursor>(db_);
    c->SetTableName(name);
    c->Exclusive = exclusive;
    c->OpenCursor();
    return c;
  }
};

struct TConfig {
  int32_t PageSize;
  uint8_t Compression;
};

class BTreeModelTest : public BTreeTest, public ::testing::WithParamInterface<TConfig> {};

TEST_P(BTreeModelTest, SeededRunMatchesSortedModel) {
  const TConfig cfg = GetParam();
  CreateClosed("T", MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer),
                                    MakeField(2, "Name", TEngineDataType::String, 0, 12)},
                                   {{"ByName", {2, 1}, false, true, {1}, cfg.Compression}},
                                   cfg.PageSize));
  auto c = OpenCursor("T");
  c->SetActiveIndex(1);
  ASSERT_EQ(c->GetActiveIndexName(), "ByName");
  const TDataCursor* cp = c.get();
  auto less = [cp](const TEntry& a, const TEntry& b) {
    return cp->CompareKeys(a.first.data(), b.first.data(), cp->GetKeyLength()) < 0;
  };
  std::set<TEntry, decltype(less)> model(less);
  std::vector<TEntry> live;
  std::map<int32_t, std::size_t> where;  // record number -> index in live
  std::mt19937 rng(20261212u + cfg.PageSize + cfg.Compression);
  const char* names[] = {"ab", "AB", "Ab", "c", "", "zz", "mmmmmmmmmm", "a", "B", "bb"};
  int32_t next_id = 1;
  std::size_t max_depth = 0;
  int32_t low_id = 100000;
  auto make = [&](int32_t recno, bool below_all) {
    TRecordImage r(*c);
    r.SetRecordID(recno);
    if (below_all) {
      r.SetNull(2).SetInt(1, ++low_id);  // null name, the highest ID: first under descending ID
    } else {
      const std::string n = names[rng() % 10];
      if (n.empty()) r.SetNull(2); else r.SetText(2, n);
      r.SetInt(1, static_cast<int32_t>(rng() % 50));
    }
    return r.Key();
  };
  auto add = [&](const TEntry& e) {
    model.insert(e);
    where[e.second] = live.size();
    live.push_back(e);
  };
  auto remove_at = [&](std::size_t i) {
    const TEntry e = live[i];
    model.erase(e);
    where.erase(e.second);
    live[i] = live.back();
    live.pop_back();
    if (i < live.size()) where[live[i].second] = i;
    return e;
  };
  auto check = [&](int op) {
    std::vector<TEntry> expected(model.begin(), model.end());
    TTreeChecker checker(*c);
    ASSERT_EQ(checker.Check(expected), "") << "after op " << op;
    max_depth = std::max(max_depth, checker.Depth());
    c->Table()->SetRecordCount(static_cast<int32_t>(expected.size()));
    c->ComputeRangeBounds();
    ASSERT_EQ(c->GetRecordCount(), static_cast<int32_t>(expected.size()));
    for (int probe = 0; probe < 20 && !expected.empty(); ++probe) {
      const int32_t n = static_cast<int32_t>(rng() % expected.size()) + 1;
      c->GoToOrdinal(n);
      ASSERT_EQ(c->GetRecNo(), n);
      ASSERT_EQ(std::vector<uint8_t>(c->GetCurrentKey(), c->GetCurrentKey() + c->GetKeyLength()),
                expected[static_cast<std::size_t>(n - 1)].first);
      ASSERT_EQ(c->GetPhysicalRecNo(), expected[static_cast<std::size_t>(n - 1)].second);
    }
  };

  // 200,000 operations over the four configurations; the large pages hold
  // many more entries each, so fewer operations already split them often.
  const int kOps = cfg.PageSize == 1024 ? 70000 : 30000;
  for (int op = 1; op <= kOps; ++op) {
    const unsigned dice = rng() % 100;
    if (live.size() < 50 || dice < 55) {
      const int32_t recno = next_id++;
      TEntry e{make(recno, op % 997 == 0), recno};
      c->InsertKey(e.first.data(), recno);
      add(e);
    } else if (dice < 80) {
      const TEntry e = remove_at(rng() % live.size());
      c->DeleteKey(e.first.data());
    } else {
      const TEntry old = remove_at(rng() % live.size());
      TEntry e{make(old.second, false), old.second};
      if (e.first == old.first) {
        add(old);
        continue;
      }
      c->ReplaceKey(old.first.data(), e.first.data(), e.second);
      add(e);
    }
    if (op % 5000 == 0) {
      check(op);
      if (HasFatalFailure()) return;
    }
    // Drain towards empty once, so merges and root collapse run too.
    if (op == kOps / 2) {
      while (live.size() > 3) c->DeleteKey(remove_at(rng() % live.size()).first.data());
      check(op);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GE(max_depth, cfg.PageSize == 1024 ? 3u : 2u);
  while (!live.empty()) c->DeleteKey(remove_at(live.size() - 1).first.data());
  EXPECT_EQ(c->GetRootPage(), 0);
  // A key not in the index cannot be deleted or replaced.
  TRecordImage r(*c);
  r.SetRecordID(1).SetText(2, "x").SetInt(1, 1);
  std::vector<uint8_t> k = r.Key();
  EXPECT_EQ(ErrorOf([&] { c->DeleteKey(k.data()); }), TARN_INDEXCORRUPT);
  EXPECT_EQ(ErrorOf([&] { c->ReplaceKey(k.data(), k.data(), 1); }), TARN_INDEXCORRUPT);
}

INSTANTIATE_TEST_SUITE_P(PagesAndCompression, BTreeModelTest,
                         ::testing::Values(TConfig{1024, 0}, TConfig{1024, 3}, TConfig{16384, 0},
                                           TConfig{16384, 3}),
                         [](const auto& info) {
                           return "Page" + std::to_string(info.param.PageSize) + "Compression" +
                                  std::to_string(info.param.Compression);
                         });

// Walks the active index from the first entry and collects the record numbers.
std::vector<int32_t> WalkOrder(TDataCursor& c) {
  std::vector<int32_t> out;
  c.GoFirst();
  while (!c.IsEOF()) {
    out.push_back(c.GetPhysicalRecNo());
    c.MoveBy(1);
  }
  return out;
}

TEST_F(BTreeTest, KeysTakeTheirOrders) {
  CreateClosed("T", MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer),
                                    MakeField(2, "Name", TEngineDataType::String, 0, 12)},
                                   {{"Up", {2}, false, false, {}, 0},
                                    {"Down", {2}, false, false, {2}, 0}}));
  auto c = OpenCursor("T");
  // record number, RecordID, name ("" is null)
  struct TRow { int32_t recno; int32_t id; std::string name; };
  const std::vector<TRow> rows = {{1, 30, "b"}, {2, 10, "b"}, {3, 20, "b"}, {4, 40, ""}, {5, 50, "a"}};
  for (uint8_t index : {1, 2}) {
    c->SetActiveIndex(index);
    for (const TRow& row : rows) {
      TRecordImage r(*c);
      r.SetRecordID(row.id);
      if (row.name.empty()) r.SetNull(2); else r.SetText(2, row.name);
      c->InsertKey(r.Key().data(), row.recno);
    }
  }
  c->Table()->SetRecordCount(5);
  struct TCase { uint8_t index; std::vector<int32_t> order; };
  // Equal values follow their RecordIDs (10, 20, 30); null sorts first
  // ascending and last descending.
  for (const TCase& t : std::vector<TCase>{{1, {4, 5, 2, 3, 1}}, {2, {2, 3, 1, 5, 4}}}) {
    c->SetActiveIndex(t.index);
    c->ComputeRangeBounds();
    EXPECT_EQ(WalkOrder(*c), t.order) << "index " << int(t.index);
  }
}

TEST_F(BTreeTest, DeleteOrReplaceOfAKeyNotHeldLeavesTheTreeWhole) {
  CreateClosed("T", MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer)},
                                   {{"ByID", {1}, false, false, {}, 0}}));
  auto c = OpenCursor("T");
  c->SetActiveIndex(1);
  std::vector<TEntry> held;
  auto key = [&](int32_t id, int32_t recno) {
    TRecordImage r(*c);
    r.SetRecordID(recno).SetInt(1, id);
    return r.Key();
  };
  // Even ids 2..6000 in three levels of 1 KB pages.
  for (int32_t i = 1; i <= 3000; ++i) {
    held.push_back({key(2 * i, i), i});
    c->InsertKey(held.back().first.data(), i);
  }
  TTreeChecker checker(*c);
  ASSERT_EQ(checker.Check(held), "");
  ASSERT_GE(checker.Depth(), 3u);
  // Below, between and above the held keys, and a held id under another
  // record (its key ends in another RecordID).
  for (const auto& missing : {key(1, 1), key(601, 300), key(6001, 1), key(2, 2), key(1200, 1)}) {
    EXPECT_EQ(ErrorOf([&] { c->DeleteKey(missing.data()); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(ErrorOf([&] { c->ReplaceKey(missing.data(), key(5000, 1).data(), 1); }), TARN_INDEXCORRUPT);
    EXPECT_EQ(checker.Check(held), "");
  }
  // Every held key is found by both, first key of each leaf among them.
  for (std::size_t i = 0; i < held.size(); i += 2) c->DeleteKey(held[i].first.data());
  for (std::size_t i = 1; i < held.size(); i += 2) {
    const std::vector<uint8_t> moved = key(2 * static_cast<int32_t>(i + 1) + 1, held[i].second);
    c->ReplaceKey(held[i].first.data(), moved.data(), held[i].second);
    held[i].first = moved;
  }
  std::vector<TEntry> left;
  for (std::size_t i = 1; i < held.size(); i += 2) left.push_back(held[i]);
  EXPECT_EQ(checker.Check(left), "");
}

// Searches of an index whose keys order as plain bytes, by the whole key and
// by the field alone (shorter than the key: its duplicates run over leaves
// and separators), land where a sorted model says, exact and nearest.
TEST_F(BTreeTest, SearchesOfPlainByteKeysLandAsTheSortedModel) {
  CreateClosed("T", MakeDefinition({MakeField(1, "G", TEngineDataType::Integer)},
                                   {{"ByG", {1}, false, false, {}, 0}}));
  auto c = OpenCursor("T");
  c->SetActiveIndex(1);
  std::vector<TEntry> model;
  auto key = [&](int32_t g, int32_t recno) {
    TRecordImage r(*c);
    r.SetRecordID(recno).SetInt(1, g);
    return r.Key();
  };
  // Values -20..20 but 0 and 7, out of order, about 80 entries each.
  int32_t recno = 0;
  for (int32_t i = 0; i < 3300; ++i) {
    const int32_t g = (i * 17) % 41 - 20;
    if (g == 0 || g == 7) continue;
    ++recno;
    model.push_back({key(g, recno), recno});
    c->InsertKey(model.back().first.data(), recno);
  }
  std::sort(model.begin(), model.end());
  c->Table()->SetRecordCount(recno);
  c->ComputeRangeBounds();
  TTreeChecker checker(*c);
  ASSERT_EQ(checker.Check(model), "");
  ASSERT_GE(checker.Depth(), 3u);
  const uint16_t field = 5;  // the null byte and the value
  for (int32_t g = -22; g <= 22; ++g) {
    SCOPED_TRACE(g);
    // The bytes past the field must not count: they are the highest RecordID.
    const std::vector<uint8_t> probe = key(g, INT32_MAX);
    const auto at = std::lower_bound(model.begin(), model.end(), probe, [&](const TEntry& a, const auto& b) {
      return std::memcmp(a.first.data(), b.data(), field) < 0;
    });
    const bool held = at != model.end() && std::memcmp(at->first.data(), probe.data(), field) == 0;
    EXPECT_EQ(c->SearchKey(probe.data(), false, false, field), held);
    if (held) {
      EXPECT_EQ(c->GetRecNo(), at - model.begin() + 1);
    }
    EXPECT_EQ(c->SearchKey(probe.data(), true, false, field), held);
    if (at != model.end()) {
      EXPECT_FALSE(c->IsEOF());
      EXPECT_EQ(c->GetRecNo(), at - model.begin() + 1);
      EXPECT_EQ(c->GetPhysicalRecNo(), at->second);
    } else {
      EXPECT_TRUE(c->IsEOF());
    }
  }
  // Every tenth whole key is found where it stands; one between two is not.
  for (std::size_t i = 0; i < model.size(); i += 10) {
    ASSERT_TRUE(c->SearchKey(model[i].first.data(), false, false));
    EXPECT_EQ(c->GetRecNo(), static_cast<int32_t>(i + 1));
    EXPECT_EQ(c->GetPhysicalRecNo(), model[i].second);
  }
  std::vector<uint8_t> between = model[5].first;
  between.back() ^= 1;
  const bool absent = std::none_of(model.begin(), model.end(), [&](const TEntry& e) { return e.first == between; });
  if (absent) {
    EXPECT_FALSE(c->SearchKey(between.data(), false, false));
  }
}

TEST_F(BTreeTest, KeysBelowAllIntoAFullLeftmostLeafKeepSeparators) {
  CreateClosed("T", MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer)},
                                   {{"ByID", {1}, true, false, {}, 0}}));
  auto c = OpenCursor("T");
  c->SetActiveIndex(1);
  std::vector<TEntry> expected;
  // Ascending fill splits to the right; then keys below all go into the
  // leftmost leaf, which is full each time it splits.
  for (int32_t v = 1000; v < 1400; ++v) {
    TRecordImage r(*c);
    r.SetInt(1, v);
    c->InsertKey(r.Key().data(), v);
    expected.push_back({r.Key(), v});
  }
  for (int32_t v = 999; v > 600; --v) {
    TRecordImage r(*c);
    r.SetInt(1, v);
    c->InsertKey(r.Key().data(), v);
    expected.insert(expected.begin(), {r.Key(), v});
  }
  TTreeChecker checker(*c);
  EXPECT_EQ(checker.Check(expected), "");
}

// An undone record write over index pages that were dirty before it (the
// change journals them step by step): inserts that split leaves and interior
// pages, deletes that empty and free pages, replaced keys; every page, the
// index header and the block count come back as they were, and the tree
// takes the same changes again.
TEST_F(BTreeTest, UndoneWriteOverDirtyPagesPutsEveryPageBack) {
  for (uint8_t compression : {uint8_t{0}, uint8_t{3}}) {
    SCOPED_TRACE("compression " + std::to_string(compression));
    const std::string name = "T" + std::to_string(compression);
    CreateClosed(name, MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer),
                                       MakeField(2, "Name", TEngineDataType::String, 0, 12)},
                                      {{"ByName", {2, 1}, false, false, {}, compression}}, 1024));
    auto c = OpenCursor(name);
    c->SetActiveIndex(1);
    std::mt19937 rng(20261214u + compression);
    auto key = [&](int32_t recno) {
      TRecordImage r(*c);
      r.SetRecordID(recno).SetText(2, std::string(1 + rng() % 10, static_cast<char>('a' + rng() % 6)));
      r.SetInt(1, static_cast<int32_t>(rng() % 1000));
      return r.Key();
    };
    std::vector<TEntry> live;
    for (int32_t recno = 1; recno <= 1500; ++recno) {
      live.push_back({key(recno), recno});
      c->InsertKey(live.back().first.data(), recno);
    }
    TDataTable* t = c->Table();
    auto snapshot = [&] {
      std::vector<std::vector<uint8_t>> pages;
      for (uint32_t n = 1; n <= t->IndexFile->GetBlockCount(); ++n) {
        TPage* p = nullptr;
        EXPECT_TRUE(c->GetIndexPage(static_cast<int32_t>(n), p));
        pages.emplace_back(p->DataPtr(), p->DataPtr() + p->StateSize());
        pages.back().push_back(p->IsDirty() ? 1 : 0);
        c->ReleaseIndexPage(p);
      }
      std::vector<uint8_t> header(TTableFileHeader::kSize);
      t->IndexFile->GetHeader(header.data());
      pages.push_back(header);
      return pages;
    };
    const auto before = snapshot();
    auto change = [&] {
      int32_t next = 5000;
      for (int op = 0; op < 1200; ++op) {
        const unsigned dice = rng() % 100;
        if (dice < 45) {
          c->InsertKey(key(next).data(), next);
          ++next;
        } else if (dice < 85) {
          const std::size_t i = rng() % live.size();
          c->DeleteKey(live[i].first.data());
          live[i] = live.back();
          live.pop_back();
        } else {
          const std::size_t i = rng() % live.size();
          std::vector<uint8_t> k = key(live[i].second);
          if (k == live[i].first) continue;
          c->ReplaceKey(live[i].first.data(), k.data(), live[i].second);
          live[i].first = k;
        }
      }
    };
    const std::vector<TEntry> kept = live;
    t->BeginRecordWrite();
    change();
    t->UndoRecordWrite();
    live = kept;
    EXPECT_EQ(snapshot(), before);
    std::vector<TEntry> expected = live;
    const TDataCursor* cp = c.get();
    std::sort(expected.begin(), expected.end(), [cp](const TEntry& a, const TEntry& b) {
      return cp->CompareKeys(a.first.data(), b.first.data(), cp->GetKeyLength()) < 0;
    });
    TTreeChecker checker(*c);
    EXPECT_EQ(checker.Check(expected), "");
    change();
  }
}

TEST_F(BTreeTest, LocaleOrdersStringKeysByCollation) {
  if (!IsLocaleInstalled(1031)) GTEST_SKIP() << "locale 1031 not installed";
  CreateClosed("T", MakeDefinition({MakeField(1, "Name", TEngineDataType::String, 0, 12)},
                                   {{"ByName", {1}, false, false, {}, 0}}, 1024, 1031));
  auto c = OpenCursor("T");
  c->SetActiveIndex(1);
  const std::vector<std::string> words = {"Zebra", "\xC4pfel", "apfel", "Apfel", "Bar", "\xE4rger"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    TRecordImage r(*c);
    r.SetRecordID(static_cast<int32_t>(i + 1)).SetText(1, words[i]);
    c->InsertKey(r.Key().data(), static_cast<int32_t>(i + 1));
  }
  c->Table()->SetRecordCount(static_cast<int32_t>(words.size()));
  c->ComputeRangeBounds();
  std::vector<std::string> sorted = words;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return LocaleCompare(1031, a.c_str(), b.c_str(), false) < 0;
  });
  std::vector<std::string> walked;
  for (int32_t n : WalkOrder(*c)) walked.push_back(words[static_cast<std::size_t>(n - 1)]);
  EXPECT_EQ(walked, sorted);
  // Collation, not bytes: the umlaut words do not sort after "Zebra".
  EXPECT_NE(walked.back(), "\xE4rger");
}

// A root leaf that takes one key past its capacity splits into two leaves
// under a new interior root, wherever the key that overflows it lands: the
// upper half (c div 2 of its c entries) moves to a new right neighbour and
// the left keeps c - c div 2, so with c odd the left holds one more.  A split
// at the new key instead (full leaves for ascending keys) would make other
// pages than these.
TEST_F(BTreeTest, OverflowingRootLeafSplitsAtItsUpperHalf) {
  enum class TLands { Last, First, QuarterIn };
  struct TCase {
    bool Unique;
    TLands Where;
  };
  int table = 0;
  for (const TCase& tc : {TCase{true, TLands::Last}, TCase{true, TLands::First}, TCase{true, TLands::QuarterIn},
                          TCase{false, TLands::QuarterIn}, TCase{false, TLands::Last}}) {
    SCOPED_TRACE(::testing::Message() << "unique " << tc.Unique << " lands " << static_cast<int>(tc.Where));
    const std::string name = "T" + std::to_string(++table);
    CreateClosed(name, MakeDefinition({MakeField(1, "ID", TEngineDataType::Integer)},
                                      {{"ByID", {1}, tc.Unique, false, {}, 0}}));
    auto c = OpenCursor(name);
    c->SetActiveIndex(1);
    std::vector<TEntry> expected;
    int32_t recno = 0;
    auto insert = [&](int32_t value) {
      TRecordImage r(*c);
      r.SetRecordID(++recno).SetInt(1, value);
      c->InsertKey(r.Key().data(), recno);
      TEntry e{r.Key(), recno};
      expected.insert(std::upper_bound(expected.begin(), expected.end(), e,
                                       [&](const TEntry& a, const TEntry& b) {
                                         return c->CompareKeys(a.first.data(), b.first.data(), c->GetKeyLength()) < 0;
                                       }),
                      e);
    };
    insert(0);
    TPage* page = nullptr;
    ASSERT_TRUE(c->GetIndexPage(c->GetRootPage(), page));
    const int capacity = page->Capacity();
    c->ReleaseIndexPage(page);
    for (int32_t i = 1; i < capacity; ++i) insert(10 * i);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(capacity));
    ASSERT_TRUE(c->GetIndexPage(c->GetRootPage(), page));
    EXPECT_EQ(page->GetKind(), pkRootLeaf);
    c->ReleaseIndexPage(page);
    const int32_t over = tc.Where == TLands::Last    ? 10 * capacity
                         : tc.Where == TLands::First ? -5
                                                     : 10 * (capacity / 4) + 5;
    insert(over);
    const int c_entries = capacity + 1;
    if (tc.Unique) ASSERT_EQ(c_entries % 2, 1) << "the unique key must overflow with an odd count";

    ASSERT_TRUE(c->GetIndexPage(c->GetRootPage(), page));
    std::unique_ptr<TPage, std::function<void(TPage*)>> root(page, [&](TPage* q) { c->ReleaseIndexPage(q); });
    ASSERT_EQ(root->GetKind(), pkRootInterior);
    ASSERT_EQ(root->GetKeyCount(), 2);
    std::vector<std::unique_ptr<TPage, std::function<void(TPage*)>>> halves;
    for (int a = 1; a <= 2; ++a) {
      ASSERT_TRUE(c->GetIndexPage(root->GetValue(a), page));
      halves.emplace_back(page, [&](TPage* q) { c->ReleaseIndexPage(q); });
    }
    TPage* left = halves[0].get();
    TPage* right = halves[1].get();
    EXPECT_EQ(left->GetKeyCount(), c_entries - c_entries / 2);
    EXPECT_EQ(right->GetKeyCount(), c_entries / 2);
    for (int a = 1; a <= 2; ++a) {
      TPage* half = halves[static_cast<std::size_t>(a - 1)].get();
      EXPECT_EQ(half->GetKind(), pkLeaf);
      EXPECT_EQ(std::vector<uint8_t>(root->GetKey(a), root->GetKey(a) + root->KeyLength()),
                std::vector<uint8_t>(half->GetKey(1), half->GetKey(1) + half->KeyLength()));
      if (!root->NoCounts()) EXPECT_EQ(root->GetCount(a), half->GetKeyCount());
    }
    EXPECT_EQ(left->GetPrevPage(), 0);
    EXPECT_EQ(left->GetNextPage(), static_cast<int32_t>(right->BlockNumber));
    EXPECT_EQ(right->GetPrevPage(), static_cast<int32_t>(left->BlockNumber));
    EXPECT_EQ(right->GetNextPage(), 0);
    halves.clear();
    root.reset();
    TTreeChecker checker(*c);
    EXPECT_EQ(checker.Check(expected), "");
  }
}

}  // namespace
}  // namespace tarn::testing_support
