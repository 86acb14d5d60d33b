// Full-text parameters stored in the index file's parameter-page chain.
#include "db/table/text_index_param_pages.h"
#include "db/table/text_index_param_state.h"

#include "db/table/index_page.h"
#include "db/engine/codec/le_bytes.h"
#include "db/table/table_test_support.h"

namespace tarn {
namespace {

using namespace testing_support;

// The overlong-word case stores kPayload + 1 = 1012, one more than a page can hold.
constexpr uint32_t kPayload = 1024 - 13;

class ParamPagesTest : public TableFilesTest {
 public:
  void SetUp() override {
    TableFilesTest::SetUp();
    table_ = Create("T", SampleDefinition());
  }
  void TearDown() override {
    if (table_) Close(table_);
    TableFilesTest::TearDown();
  }
  // Looked up through table_ each time, so it follows the table when a test closes and reopens it.
  TIndexFile& File() { return *Index(table_); }
  std::vector<int32_t> Chain() {
    std::vector<int32_t> pages;
    // Follows the next links to 0, so it also counts pages left behind the end of the stream; the
    // limit of 50 stops a chain that loops.
    for (int32_t n = File().GetDataRootPage(31); n != 0 && pages.size() < 50;) {
      pages.push_back(n);
      TBuffer* b = nullptr;
      EXPECT_TRUE(
          File().GetBuffer(nullptr, 31, static_cast<uint32_t>(n), false, TReadDirection::None, b));
      n = static_cast<TPage*>(b)->GetNextPage();
      File().ReleaseBuffer(b);
    }
    return pages;
  }
  template <typename F>
  void EditPage(int32_t n, F change) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(
        File().GetBuffer(nullptr, 31, static_cast<uint32_t>(n), false, TReadDirection::None, b));
    change(*static_cast<TPage*>(b));
    b->MarkDirty();
    File().ReleaseBuffer(b);
  }
  // Stop words of 20 letters: each takes 24 bytes of a page.
  static TTextIndexParams WithWords(int count) {
    TTextIndexParams p = TTextIndexParams::EngineDefaults();
    p.StopWords.clear();
    // 17 letters and 3 digits; the number keeps words apart once the letters repeat, as for i = 0
    // and i = 26, which end in 100 and 126.
    for (int i = 0; i < count; ++i) p.StopWords.push_back(std::string(17, 'a' + i % 26) + std::to_string(100 + i));
    return p;
  }

  TDataTable* table_ = nullptr;
};

TEST_F(ParamPagesTest, ChainsReadBackUnchangedAndReuseTheirPages) {
  // Holds one word rather than the defaults, so a Read that overwrote it would show.
  TTextIndexParams none = WithWords(1);
  EXPECT_FALSE(TTextIndexParamPages(File(), nullptr).Read(none));
  EXPECT_EQ(none, WithWords(1));  // untouched without a chain

  // 50 words: 4 + 50 x 24 bytes fill the first page and run into a second.
  const TTextIndexParams two_pages = WithWords(50);
  TTextIndexParamPages(File(), nullptr).Write(two_pages);
  const std::vector<int32_t> chain = Chain();
  ASSERT_EQ(chain.size(), 2u);

  // Written to disk and read by a fresh open.
  Close(table_);
  table_ = Open("T");
  ASSERT_EQ(Chain(), chain);
  TTextIndexParams back;
  ASSERT_TRUE(TTextIndexParamPages(File(), nullptr).Read(back));
  EXPECT_EQ(back, two_pages);
  EXPECT_TRUE(back.Space.Contains(' '));
  EXPECT_TRUE(back.Include.Contains('z'));

  // A longer list reuses both pages in order before a new one is taken.
  const TTextIndexParams three_pages = WithWords(90);
  // 4 + 90 x 24 = 2164 bytes exceed the 2 x 1011 of two pages, so a third is needed.
  TTextIndexParamPages(File(), nullptr).Write(three_pages);
  const std::vector<int32_t> longer = Chain();
  ASSERT_EQ(longer.size(), 3u);
  EXPECT_EQ(longer[0], chain[0]);
  EXPECT_EQ(longer[1], chain[1]);
  ASSERT_TRUE(TTextIndexParamPages(File(), nullptr).Read(back));
  EXPECT_EQ(back, three_pages);

  // Stored words are cut at 255 characters.
  TTextIndexParams long_word = WithWords(0);
  // The short word after the long one shows that the reader finds the next length 4 + 255 bytes
  // on, and not after the uncut 300.
  long_word.StopWords = {std::string(300, 'x'), "B"};
  TTextIndexParamPages(File(), nullptr).Write(long_word);
  ASSERT_TRUE(TTextIndexParamPages(File(), nullptr).Read(back));
  EXPECT_EQ(back.StopWords, (std::vector<std::string>{std::string(255, 'x'), "B"}));
}

TEST_F(ParamPagesTest, DamagedChainsRaiseIndexCorrupt) {
  // Offsets are within the payload: 0 is the word count and 4 the first word's length.
  auto put32 = [](TPage& p, uint32_t at, int32_t v) { PutLE32(p.DataArea() + at, static_cast<uint32_t>(v)); };
  struct Case {
    const char* what;
    std::function<void(TPage& first, TPage& second)> damage;
  };
  const Case cases[] = {
      {"negative count", [&](TPage& f, TPage&) { put32(f, 0, -1); }},
      {"stop word of 256 characters", [&](TPage& f, TPage&) { put32(f, 4, 256); }},
      {"word longer than a page", [&](TPage& f, TPage&) { put32(f, 4, kPayload + 1); }},
      {"negative word length", [&](TPage& f, TPage&) { put32(f, 4, -3); }},
      {"count past the chain", [&](TPage& f, TPage&) { put32(f, 0, 5000); }},
      {"chain loops", [&](TPage& f, TPage& s) {
         // The raised count makes the reader go on past the two sets, taking the zeroed rest of
         // the page as empty words, until it needs the second page's link, which leads back to the
         // first.
         put32(f, 0, 100000);
         s.SetNextPage(static_cast<int32_t>(f.BlockNumber));
       }},
      {"second page not of kind 4", [&](TPage&, TPage& s) { s.SetKind(pkLeaf); }},
      {"set longer than 32 bytes", [&](TPage&, TPage& s) {
         // 41 words fill the first page; the 42nd's characters and 8 more
         // words take 212 bytes of the second, then comes the space set.
         put32(s, 212, 33);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round also repairs the damage of the one before: after the loop case Finish cuts the
    // link back, and after the kind case a new page replaces the refused one, so the chain has two
    // pages again.
    TTextIndexParamPages(File(), nullptr).Write(WithWords(50));
    const std::vector<int32_t> chain = Chain();
    ASSERT_EQ(chain.size(), 2u);
    TBuffer* first = nullptr;
    TBuffer* second = nullptr;
    ASSERT_TRUE(File().GetBuffer(nullptr, 31, chain[0], false, TReadDirection::None, first));
    ASSERT_TRUE(File().GetBuffer(nullptr, 31, chain[1], false, TReadDirection::None, second));
    c.damage(*static_cast<TPage*>(first), *static_cast<TPage*>(second));
    File().ReleaseBuffer(first);
    File().ReleaseBuffer(second);
    // Read must leave the caller's set as it was when it raises.
    TTextIndexParams params = WithWords(1);
    EXPECT_EQ(ErrorOf([&] { TTextIndexParamPages(File(), nullptr).Read(params); }),
              TARN_INDEXCORRUPT);
    EXPECT_EQ(params, WithWords(1));
  }
  // The last case leaves a bad chain; clearing the root detaches it before the table is closed.
  File().SetDataRootPage(31, 0);
}

TEST_F(ParamPagesTest, CursorStateLoadsOnceAndWritesOnlyChanges) {
  TTextIndexParamState state;
  EXPECT_EQ(state.Load(File(), nullptr), TTextIndexParams::EngineDefaults());
  // Loading alone does not count as a change.
  EXPECT_FALSE(state.Save(File(), nullptr));
  EXPECT_EQ(File().GetDataRootPage(31), 0);  // never set: no pages
  const uint32_t pages = File().GetBlockCount();

  state.Set(WithWords(3));
  EXPECT_TRUE(state.Save(File(), nullptr));
  // 4 + 3 x 24 + 2 x 36 = 148 bytes fit on one page.
  EXPECT_EQ(File().GetBlockCount(), pages + 1);

  // A loaded state does not read again: a chain changed behind it stays unseen.
  TTextIndexParamState other;
  EXPECT_EQ(other.Load(File(), nullptr), WithWords(3));
  TTextIndexParamPages(File(), nullptr).Write(WithWords(4));
  EXPECT_EQ(other.Load(File(), nullptr), WithWords(3));
  // Clears the loaded mark, so the next Load goes to the file.
  other.Reset();
  EXPECT_EQ(other.Load(File(), nullptr), WithWords(4));
}

}  // namespace
}  // namespace tarn
