// Full-text index: keys of a field's words, keeping them current on changes,
// and the TEXTSEARCH / TEXTOCCURS matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/engine/core/engine_error_exception.h"
#include "db/table/full_text_test_support.h"
#include "db/table/text_search.h"
#include "db/engine/core/test_engine_hooks.h"

namespace tarn {
namespace {

using testing_support::FakeTextIndex;

// The splitter and index are declared before keys because keys holds references to both.
// FakeTextIndex takes the place of the B-tree, so tests can read its keys and its log of changes.
class FullTextTest : public ::testing::Test {
 protected:
  // Installed while a test runs, taken off after it.
  testing_support::TFunctionHooks hooks{GetEngine()};
  TTextIndexWordSplitter splitter{"T", 0, TTextIndexParams::EngineDefaults()};
  FakeTextIndex index;
  TTextIndexWordKeys keys{splitter, index};
  const TTextIndexField field{2, "Notes"};
};

TEST_F(FullTextTest, WordsOfATextAndTheirKeys) {
  // Split folds words that differ only in case, keeps the first spelling and counts them: fox and
  // FOX give {fox, 2}. Its order ignores case too, so The comes last. Stop words are still present
  // here; AddWords is what leaves The out.
  const std::vector<TTextIndexWord> words =
      splitter.Split("Notes", "The quick-brown fox, the FOX!", false, true);
  std::vector<std::pair<std::string, int>> got;
  for (const auto& w : words) got.emplace_back(w.Word, w.Count);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"brown", 1}, {"fox", 2}, {"quick", 1}, {"The", 2}}));

  keys.AddWords(field, 7, "The quick-brown fox, the FOX!", 3);
  EXPECT_EQ(index.Words(), (std::vector<std::string>{"BROWN/7", "FOX/7", "QUICK/7"}));
  const TTextIndexKey& key = index.keys.begin()->first;
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[1], 0);
  EXPECT_EQ(key[2], 2);  // field number, big-endian
  EXPECT_EQ(key[64], 0x80);  // RecordID with its sign bit inverted
  EXPECT_EQ(index.keys.begin()->second, 3);
  // Record number 3 was stored with the keys. The second check fails on the number, the third on
  // the missing word hound.
  EXPECT_TRUE(keys.CheckWords(field, 7, "fox brown", 3));
  EXPECT_FALSE(keys.CheckWords(field, 7, "fox brown", 4));
  EXPECT_FALSE(keys.CheckWords(field, 7, "fox hound", 3));
}

// Words longer than 60 letters are cut to 60, a word of exactly 60 survives whole, and an
// apostrophe is dropped without splitting the word.
TEST_F(FullTextTest, LongAndCutWords) {
  struct Case {
    std::string text;
    std::string key_word;
  } cases[] = {
      {std::string(70, 'a'), std::string(60, 'A')},
      {std::string(60, 'b'), std::string(60, 'B')},
      {"don't", "DONT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeTextIndex fresh;
    TTextIndexWordKeys k(splitter, fresh);
    k.AddWords(field, 1, c.text, 1);
    ASSERT_EQ(fresh.keys.size(), 1u);
    const TTextIndexKey& key = fresh.keys.begin()->first;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&key[3]), c.key_word.size()), c.key_word);
    // Bytes up to 63 belong to the word area: DONT leaves bytes 7 to 63 zero, a 60-letter word
    // only byte 63.
    for (std::size_t i = 3 + c.key_word.size(); i < 64; ++i) EXPECT_EQ(key[i], 0) << i;
  }
}

TEST_F(FullTextTest, UpdatesTouchOnlyChangedWords) {
  keys.AddWords(field, 5, "red blue", 9);
  index.log.clear();
  EXPECT_TRUE(keys.UpdateWords(field, "blue green", "red blue", 5, 5, 9));
  EXPECT_EQ(index.log, (std::vector<std::string>{"-RED/5", "+GREEN/5"}));
  EXPECT_EQ(index.Words(), (std::vector<std::string>{"BLUE/5", "GREEN/5"}));

  index.log.clear();
  // Case and order make no difference, and the one new word, "the", is a stop word, so nothing is
  // written.
  EXPECT_FALSE(keys.UpdateWords(field, "Green BLUE the", "blue green", 5, 5, 9));
  EXPECT_TRUE(index.log.empty());

  // A new RecordID: the old keys go with the old RecordID, all words come back.
  EXPECT_TRUE(keys.UpdateWords(field, "blue green", "blue green", 6, 5, 9));
  EXPECT_EQ(index.Words(), (std::vector<std::string>{"BLUE/6", "GREEN/6"}));

  // From a text to nothing and back.
  EXPECT_TRUE(keys.UpdateWords(field, "", "blue green", 6, 6, 9));
  EXPECT_TRUE(index.keys.empty());
  EXPECT_TRUE(keys.UpdateWords(field, "blue green", "", 6, 6, 9));
  EXPECT_EQ(index.keys.size(), 2u);

  // A key the index lost is reported, not skipped.
  index.keys.clear();
  // Here green is the one word to remove, and with its key gone DeleteKey throws; blue is in both
  // texts and is left alone.
  try {
    keys.UpdateWords(field, "blue", "blue green", 6, 6, 9);
    ADD_FAILURE() << "no error";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TARN_INDEXCORRUPT);
  }

  // Deleting removes whatever keys exist, stop words included.
  keys.AddWords(field, 8, "one two", 2);
  // Neither "three" nor "the" has a key, so DeleteWords must skip them instead of raising an
  // error.
  keys.DeleteWords(field, 8, "two three the one");
  EXPECT_TRUE(index.keys.empty());
}

TEST_F(FullTextTest, RefusingTokenHookKeepsAWordOut) {
  hooks.OnTextIndexTokenFilter = [](std::string_view, std::string_view, std::string_view word,
                                    bool& include) {
    if (word == "secret") include = false;
  };
  hooks.Refresh();
  keys.AddWords(field, 1, "open secret door", 1);
  EXPECT_EQ(index.Words(), (std::vector<std::string>{"DOOR/1", "OPEN/1"}));
  // The hook also acts on the column text, so sec* has no secret to match there, while ope* still
  // finds open.
  EXPECT_FALSE(TextSearch(splitter, "Notes", "sec*", "open secret door"));
  EXPECT_TRUE(TextSearch(splitter, "Notes", "ope*", "open secret door"));
}

TEST_F(FullTextTest, TextHookChangesWhatIsIndexedButNotTheSearchWords) {
  hooks.OnTextIndexFilter = [](std::string_view, std::string_view, std::string& text) {
    text = "replaced " + text;
  };
  hooks.Refresh();
  keys.AddWords(field, 1, "word", 1);
  EXPECT_EQ(index.Words(), (std::vector<std::string>{"REPLACED/1", "WORD/1"}));
  // The column text "x" becomes "replaced x" and matches. In the next line the column holds the
  // word twice, once from the hook.
  EXPECT_TRUE(TextSearch(splitter, "Notes", "replaced", "x"));
  EXPECT_EQ(TextOccurs(splitter, "Notes", "replaced", "replaced"), 2);
}

// A search succeeds when each of its words is in the column; occurrences are summed even when it
// fails, as with "quick dog". Stop words and an empty search ask for nothing and so succeed with
// 0. Repeated search words count once, and quickest* does not match the shorter quick.
TEST_F(FullTextTest, TextSearchAndOccurs) {
  struct Case {
    const char* search;
    const char* column;
    bool found;
    int32_t occurs;
  } cases[] = {
      {"qui*", "The quick fox", true, 1},
      {"quick dog", "The quick fox", false, 1},
      {"the", "a b c", true, 0},
      {"", "a b c", true, 0},
      {"fox", "fox Fox FOX", true, 3},
      {"fo*", "fox foxes fog", true, 3},
      {"fox fox", "fox", true, 1},
      {"quickest*", "quick", false, 0},
      {"*", "a b", false, 0},
      {"QUICK Fox", "the quick brown fox", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " in " + c.column);
    EXPECT_EQ(TextSearch(splitter, "F", c.search, c.column), c.found);
    EXPECT_EQ(TextOccurs(splitter, "F", c.search, c.column), c.occurs);
  }
}

TEST_F(FullTextTest, ALoneStarMatchesOnlyAWordStar) {
  TTextIndexParams params = TTextIndexParams::EngineDefaults();
  params.Include.Include('*');
  // The set keeps one bit per character: '*' is 42, so bit 2 of byte 5 is cleared. Without this
  // '*' would be in both sets.
  params.Space.Bits['*' >> 3] = static_cast<uint8_t>(params.Space.Bits['*' >> 3] & ~(1u << ('*' & 7)));
  const TTextIndexWordSplitter star{"T", 0, params};
  EXPECT_TRUE(TextSearch(star, "F", "*", "a * b"));
  EXPECT_EQ(TextOccurs(star, "F", "*", "* x *"), 2);
  EXPECT_FALSE(TextSearch(star, "F", "*", "a b"));
  EXPECT_FALSE(TextSearch(star, "F", "*", "a*"));  // "a*" is one word, not "*"
  // With the default parameters "*" is a space character: no column word is "*".
  EXPECT_FALSE(TextSearch(splitter, "F", "*", "a * b"));
}

}  // namespace
}  // namespace tarn
