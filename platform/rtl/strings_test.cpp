/*
 * Runs the shared list behaviour through TStringList, which supplies the storage, and through a
 * subclass with its own ordering. Most checks flatten the list with Join, so order and content
 * show in one comparison. Tables cover duplicates and parsing; the other tests make a sequence of
 * calls on one list, where later expectations depend on the state left by earlier steps.
 */
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/rtl/exception.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/scratch_folder.h"

namespace rtl {
namespace {

// An empty list and a list of one empty string both join to "", so the parsing tables also check
// the count or the text written back.
std::string Join(const TStrings& s) {
  std::string out;
  for (int i = 0; i < s.Count(); ++i) {
    if (i > 0) out += '|';
    out += s.Strings(i);
  }
  return out;
}

TEST(TStringList, AddInsertDeleteIndexOfIgnoresCase) {
  TStringList l;
  l.Add("beta");
  l.Insert(0, "Alpha");
  l.AddObject("gamma", &l);
  EXPECT_EQ(Join(l), "Alpha|beta|gamma");
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf("\xC9t\xE9"), -1);
  EXPECT_EQ(l.Objects(2), &l);
  EXPECT_EQ(l.IndexOfObject(&l), 2);
  l.Delete(1);
  EXPECT_EQ(Join(l), "Alpha|gamma");
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_THROW(l.Get(2), EListError);
  // Two lines are left here, so 2 would still be a valid place to insert and 3 is the first that
  // is not.
  EXPECT_THROW(l.Insert(3, "x"), EListError);
  l.Move(0, 1);
  EXPECT_EQ(Join(l), "gamma|Alpha");
  EXPECT_EQ(l.Objects(0), &l);
}

TEST(TStringList, SortedListsAndDuplicates) {
  struct Case {
    TDuplicates dup;
    bool case_sensitive;
    const char* expect;
    bool raises;
  } cases[] = {
      {dupIgnore, false, "a|B|c", false},
      {dupAccept, false, "a|b|B|c", false},
      {dupError, false, "a|B|c", true},
      {dupIgnore, true, "B|a|b|c", false},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCaseSensitive(c.case_sensitive);
    l.SetDuplicates(c.dup);
    l.SetSorted(true);
    l.Add("c");
    l.Add("B");
    l.Add("a");
    if (c.raises) {
      try {
        l.Add("b");
        ADD_FAILURE();
      } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "String list does not allow duplicates");
      }
    } else {
      l.Add("b");
    }
    // Ignoring case, "b" equals "B": it is dropped, refused without changing the list, or placed
    // in front of its equal. By bytes the two differ, and "B" sorts before "a".
    EXPECT_EQ(Join(l), c.expect);
    int index = -1;
    EXPECT_TRUE(l.Find("c", index));
    EXPECT_EQ(l.Strings(index), "c");
    // "bb" is absent, so index receives the place where it would go, which is just before "c" in
    // all four lists.
    EXPECT_FALSE(l.Find("bb", index));
    EXPECT_EQ(l.Strings(index), "c");
    EXPECT_THROW(l.Insert(0, "z"), EListError);
    EXPECT_THROW(l.Put(0, "z"), EListError);
  }
}

TEST(TStringList, SettingSortedSortsAndCustomSortIsStable) {
  TStringList l;
  l.SetCommaText("pear,Apple,fig,apple,banana");
  // Orders by length alone. "Apple" and "apple" tie at 5 and must keep their input order, which
  // shows that the sort is stable.
  l.CustomSort([](TStringList& list, int a, int b) {
    return static_cast<int>(list.Strings(a).size()) - static_cast<int>(list.Strings(b).size());
  });
  EXPECT_EQ(Join(l), "fig|pear|Apple|apple|banana");
  // Sorting the existing lines keeps both spellings of "apple", even though Duplicates is still
  // dupIgnore.
  l.SetSorted(true);
  EXPECT_EQ(Join(l), "Apple|apple|banana|fig|pear");
  EXPECT_EQ(l.IndexOf("APPLE"), 0);
}

// A list ordered by length only, as a list with its own collation would be.
class TLengthList : public TStringList {
 public:
  // Strings of equal length count as equal, so duplicates and searches go by length and not by
  // content.
  int CompareStrings(std::string_view a, std::string_view b) const override {
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
  }
};

TEST(TStringList, SortedInsertionUsesTheSubclassOrder) {
  TLengthList l;
  l.SetSorted(true);
  for (const char* s : {"ccc", "a", "bb", "dd"}) l.Add(s);
  EXPECT_EQ(Join(l), "a|bb|ccc");  // "dd" equals "bb" in this order: ignored
  // "xx" was never added; it matches "bb" by length.
  EXPECT_EQ(l.IndexOf("xx"), 1);
  l.SetDuplicates(dupAccept);
  l.Add("ee");
  l.Add("ff");
  int index = -1;
  EXPECT_TRUE(l.Find("zz", index));
  EXPECT_EQ(index, 1);  // the first of the equal strings
  // Three lines were there before, and the two added under dupAccept make five.
  EXPECT_EQ(l.Count(), 5);
}

TEST(TStrings, TextSplitsOnAnyLineBreakAndWritesCrLf) {
  struct Case {
    const char* in;
    const char* joined;
    int count;
  } cases[] = {
      {"", "", 0},
      {"a", "a", 1},
      {"a\r\n", "a", 1},
      {"a\r\nb\nc\rd", "a|b|c|d", 4},
      {"a\n\nb", "a||b", 3},
      {"\r\n", "", 1},
      {"a\n\r", "a|", 2},  // LF then a lone CR: two breaks
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.in);
    EXPECT_EQ(l.Count(), c.count) << c.in;
    EXPECT_EQ(Join(l), c.joined) << c.in;
  }
  TStringList l;
  l.SetText("x\ny");
  EXPECT_EQ(l.Text(), "x\r\ny\r\n");
}

TEST(TStrings, CommaTextQuotesAndParses) {
  struct Case {
    const char* in;
    const char* joined;
    const char* back;
  } cases[] = {
      {"a,b,c", "a|b|c", "a,b,c"},
      {"a b,c", "a|b|c", "a,b,c"},                  // blanks separate unquoted items
      {"\"a b\",c", "a b|c", "\"a b\",c"},
      {"\"say \"\"hi\"\"\",x", "say \"hi\"|x", "\"say \"\"hi\"\"\",x"},
      {"a,,b", "a||b", "a,,b"},
      {"a,", "a|", "a,"},
      {"  a , b  ", "a|b", "a,b"},
      {"\"ab\"cd", "ab|cd", "ab,cd"},
      {"\"open", "open", "open"},
      {"\"\"", "", "\"\""},
      {"x\"y", "x\"y", "\"x\"\"y\""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.in);
    EXPECT_EQ(Join(l), c.joined) << c.in;
    // The text written back is a normal form and not always the input: "a b,c" returns as "a,b,c".
    // In x"y the quote is plain text because it does not start the item, yet writing the item back
    // has to quote it.
    EXPECT_EQ(l.CommaText(), c.back) << c.in;
  }
  TStringList l;
  // The NUL counts as a blank and separates "a" from "b"; the explicit length keeps it in the
  // input.
  l.SetCommaText(std::string("a\0b", 3));  // an embedded NUL never stalls the parser
  EXPECT_EQ(l.Count(), 2);
}

TEST(TStrings, DelimitedTextWithOwnDelimiterQuoteAndStrictMode) {
  TStringList l;
  l.SetDelimiter(';');
  l.SetQuoteChar('\'');
  l.SetDelimitedText("one two;'a;b';x");
  EXPECT_EQ(Join(l), "one|two|a;b|x");
  EXPECT_EQ(l.DelimitedText(), "one;two;'a;b';x");
  l.SetStrictDelimiter(true);
  // In strict mode the blanks belong to the items, so they survive the round trip without quotes.
  l.SetDelimitedText(" one two ;x");
  EXPECT_EQ(Join(l), " one two |x");
  EXPECT_EQ(l.DelimitedText(), " one two ;x");
}

TEST(TStrings, NamesAndValues) {
  TStringList l;
  l.SetText("Server=alpha\nPort=12005\nnoequals\nEmpty=");
  EXPECT_EQ(l.Names(0), "Server");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("server"), "alpha");
  EXPECT_EQ(l.Values("PORT"), "12005");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.ValueFromIndex(3), "");
  EXPECT_EQ(l.IndexOfName("empty"), 3);
  l.SetValues("port", "9");
  EXPECT_EQ(l.Strings(1), "port=9");
  l.SetValues("New", "v=w");
  EXPECT_EQ(l.Values("new"), "v=w");
  l.SetValues("Server", "");
  EXPECT_EQ(l.IndexOfName("Server"), -1);
  // Four lines at the start, plus "New", minus "Server".
  EXPECT_EQ(l.Count(), 4);
}

TEST(TStringList, ChangeEventsAndUpdateNesting) {
  TStringList l;
  std::string log;
  l.OnChanging = [&](TPersistent* sender) {
    EXPECT_EQ(sender, &l);
    log += '<';
  };
  l.OnChange = [&](TPersistent*) { log += '>'; };
  l.Add("a");
  EXPECT_EQ(log, "<>");
  log.clear();
  l.BeginUpdate();
  l.BeginUpdate();
  // Neither change logs anything: the first BeginUpdate has already written "<", and ">" waits
  // until the count is back at 0.
  l.Add("b");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(log, "<");
  l.EndUpdate();
  EXPECT_EQ(log, "<>");
  l.EndUpdate();  // unbalanced: ignored
  log.clear();
  // Clearing and adding three lines still logs one pair, because SetText holds an update of its
  // own. It also shows that the surplus EndUpdate above did not upset the count.
  l.SetText("x\ny\nz");
  EXPECT_EQ(log, "<>");
}

TEST(TStrings, AssignAddStringsEquals) {
  TStringList a, b;
  int tag = 0;
  a.SetText("one\ntwo");
  a.SetObjects(1, &tag);
  b.Add("old");
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.Objects(1), &tag);
  // Adding a list to itself doubles it once; a loop over the growing list would never reach its
  // end.
  b.AddStrings(b);
  EXPECT_EQ(Join(b), "one|two|one|two");
  EXPECT_FALSE(b.Equals(a));
  b.SetText("ONE\ntwo");
  EXPECT_FALSE(b.Equals(a));  // Equals is case-sensitive
  // A source that is not a TStrings falls through to TPersistent::Assign, which raises the error.
  TPersistent other;
  EXPECT_THROW(b.Assign(&other), EConvertError);
}

TEST(TStrings, StreamsAndFiles) {
  test_support::ScratchFolder scratch;
  const std::string dir = scratch.Path();
  TStringList l;
  l.SetText("first\nsecond");
  l.SaveToFile(dir + "list.txt");
  TStringList m;
  m.LoadFromFile(dir + "list.txt");
  EXPECT_TRUE(m.Equals(l));
  TStringStream s("head\nx\ny");
  // Position 5 is just past "head" and its line break, so loading has to start at "x" and not at
  // the beginning of the stream.
  s.SetPosition(5);
  m.LoadFromStream(s);
  EXPECT_EQ(Join(m), "x|y");
  TStringStream out;
  m.SaveToStream(out);
  // The last line gains a line break that the source text did not have.
  EXPECT_EQ(out.DataString(), "x\r\ny\r\n");
  EXPECT_THROW(m.LoadFromFile(dir + "missing.txt"), EFOpenError);
}

}  // namespace
}  // namespace rtl
