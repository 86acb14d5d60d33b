#include "platform/outlook/readable_ansi.h"

#include <gtest/gtest.h>

#include "platform/com/wide_text.h"

namespace outlook_app {
namespace {

TEST(ReadableAnsi, ConversionTable) {
  struct Case {
    std::u16string text;
    std::string ansi;
    bool replaced;
  } cases[] = {
      {u"", "", false},
      {u"Jos\u00E9 M\u00FCller", "Jos\xE9 M\xFCller", false},
      {u"\u0152uvre \u20AC 5 \u2013 who?", "\x8Cuvre \x80 5 \x96 who?", false},
      {u"Jose\u0301", "Jos\xE9", false},  // a combining accent that composes
      {u"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432", "Ivan Petrov", true},
      {u"\u738B\u5C0F\u660E", "Wang Xiao Ming", true},
      {u"\u674E\u5C0F\u7EA2", "Li Xiao Hong", true},
      {u"\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2", "Giorgos", true},
      {u"\u0645\u062D\u0645\u062F \u0639\u0644\u064A", "Mhmd 'ly", true},
      {u"Pawe\u0142 Dvo\u0159\u00E1k", "Pawel Dvor\xE1k", true},  // á is kept
      {u"Nguy\u1EC5n V\u0103n An", "Nguyen Van An", true},
      {u"Smile \U0001F600", "Smile ?", true},  // no Latin form
  };
  ReadableAnsi ansi;
  for (const Case& c : cases) {
    AnsiText got = ansi.Convert(c.text);
    EXPECT_EQ(got.text, c.ansi) << com::WideToUtf8(c.text);
    EXPECT_EQ(got.replaced, c.replaced) << com::WideToUtf8(c.text);
  }
}

// Two different names that only differ outside the code page never come out
// as the same text without being marked as replaced.
TEST(ReadableAnsi, NamesOnlyTheirScriptTellsApartAreMarked) {
  ReadableAnsi ansi;
  AnsiText a = ansi.Convert(u"\u738B\u5C0F\u660E");  // 王小明
  AnsiText b = ansi.Convert(u"\u6C6A\u5C0F\u660E");  // 汪小明, read the same
  EXPECT_EQ(a.text, b.text);
  EXPECT_TRUE(a.replaced);
  EXPECT_TRUE(b.replaced);
}

}  // namespace
}  // namespace outlook_app
