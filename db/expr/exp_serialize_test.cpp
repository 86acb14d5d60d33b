/*
 * Checks the byte layout of expression trees from both sides. Trees made from filter text go out
 * and must come back the same, for current and for old peers, while cut, altered or hand-built
 * bytes must raise TARN_REMOTEINVREQUEST or, where a changed byte still fits, give a tree. The
 * hand-built records use PutItem and Record from here, so they do not depend on the writer.
 */
#include <gtest/gtest.h>

#include "db/expr/exp_parser.h"
#include "db/expr/exp_serialize.h"
#include "db/expr/exp_test_support.h"
#include "db/expr/exp_tree.h"
#include "db/expr/exp_verifier.h"

namespace tarn::exp_serialize_test {
namespace {

TExpErrorContext FilterContext() { return {TARN_INVALIDFILTER, "", "T", "filter expression"}; }

// Verifying after parsing gives the nodes their types, so the round trips cover those items too.
// The verifier keeps a pointer to columns, which is declared first and so outlives it.
TExpTree VerifiedTree(const std::string& text) {
  TFieldListColumns columns(test::TableTFields());
  TExpTree tree = ParseFilterExpression(text, FilterContext());
  TExpressionVerifier v;
  v.ErrorContext = FilterContext();
  v.SetColumnResolver(&columns);
  v.Verify(*tree, {});
  return tree;
}

int DeserializeError(const std::vector<std::uint8_t>& bytes) {
  int code = 0;
  test::EngineErrorText(
      [&] {
        TExpTree t;
        DeserializeExpressionTree(bytes, t);
      },
      &code);
  return code;
}

void PutItem(std::vector<std::uint8_t>& out, const void* data, std::uint32_t n) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
  out.insert(out.end(), p, p + 4);
  const auto* d = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), d, d + n);
}

// One record written by hand, for shapes the writer never makes.
std::vector<std::uint8_t> Record(std::uint8_t kind, std::uint8_t op, std::uint32_t left, std::uint32_t count,
                                 std::uint32_t arguments, std::string name = "", std::uint32_t size = 0) {
  // The text is one byte, so a record without name and value has 111 + 1 = 112 bytes. The right
  // offset stays 0, so of the operators only a unary one can be given all it needs.
  std::vector<std::uint8_t> r;
  std::uint8_t zero8 = 0, type = 4;
  std::int16_t field = 0;
  std::int32_t zero32 = 0;
  std::uint32_t zero_offset = 0;
  PutItem(r, "x", 1);
  PutItem(r, &kind, 1);
  PutItem(r, &op, 1);
  PutItem(r, &zero8, 1);
  PutItem(r, name.data(), static_cast<std::uint32_t>(name.size()));
  PutItem(r, &field, 2);
  PutItem(r, &size, 4);
  // The value item's own length may disagree with the size item.
  std::vector<std::uint8_t> value(size > 64 ? 8 : size, 0);
  PutItem(r, value.data(), static_cast<std::uint32_t>(value.size()));
  PutItem(r, &zero8, 1);
  PutItem(r, &zero32, 4);
  PutItem(r, &zero8, 1);
  PutItem(r, &zero8, 1);
  PutItem(r, &type, 1);
  PutItem(r, &zero8, 1);
  PutItem(r, &zero8, 1);
  PutItem(r, &left, 4);
  PutItem(r, &zero_offset, 4);
  PutItem(r, &count, 4);
  PutItem(r, &arguments, 4);
  return r;
}

TEST(SerializeTest, ConstantRecordSizeAndLayout) {
  TExpressionParser p;
  p.SetText("'ab'");
  p.NextToken();
  TExpTree constant = p.ParsePrimary(0);
  std::vector<std::uint8_t> bytes;
  // The 111 fixed bytes leave seven for the items of variable length.
  EXPECT_EQ(SerializeExpressionTree(constant.get(), bytes), 118u);
  EXPECT_EQ(bytes.size(), 118u);
  TExpTree eq = ParseFilterExpression("a = 1", FilterContext());
  SerializeExpressionTree(eq.get(), bytes);
  std::uint32_t left_offset;
  std::size_t first = SerializedRecordSize(*eq);
  // The last four items, two offsets, the count and the arguments offset, take 8 bytes each, 32 in
  // all. The left offset's value starts after its own length, 28 from the end, and must point
  // right behind the root record.
  std::memcpy(&left_offset, &bytes[first - 28], 4);
  EXPECT_EQ(left_offset, first);
  EXPECT_EQ(SerializeExpressionTree(nullptr, bytes), 0u);
  TExpTree untouched;
  EXPECT_EQ(DeserializeExpressionTree({}, untouched), 0u);
  EXPECT_EQ(untouched, nullptr);
}

TEST(SerializeTest, EveryNodeKindRoundTrips) {
  const char* texts[] = {
      "NOT (Qty > 1) AND Name LIKE 'a%' ESCAPE '!' OR D BETWEEN '2001-01-01' AND '2002-01-01'",
      "-Qty * 2 + ABS(F) > 1 AND Name IN ('a', 'b') AND COALESCE(W, 1) = 1",
      "CASE WHEN Qty > 1 THEN 'a' ELSE Name END = 'a' AND NULLIF(Qty, 2) IS NULL",
      "CAST(Qty AS DECIMAL(10, 2)) = 1 AND B",
  };
  for (const char* text : texts) {
    TExpTree tree = VerifiedTree(text);
    std::vector<std::uint8_t> bytes;
    std::size_t n = SerializeExpressionTree(tree.get(), bytes);
    TExpTree back;
    EXPECT_EQ(DeserializeExpressionTree(bytes, back), n) << text;
    EXPECT_TRUE(SameExpressionTree(tree.get(), back.get())) << text;
    EXPECT_EQ(ExpressionToText(back.get()), ExpressionToText(tree.get()));
    // The wire has no item for the table name or the line, so neither comes back.
    EXPECT_TRUE(back->TableName.empty());
    EXPECT_EQ(back->Line, 0);
  }
  // A compare node of a folded tree keeps its flags.
  TExpTree compare = VerifiedTree("Name = 'Sm'");
  compare->Kind = TExpNodeKind::Compare;
  compare->PartialLength = 2;
  compare->CaseInsensitive = true;
  std::vector<std::uint8_t> bytes;
  SerializeExpressionTree(compare.get(), bytes);
  TExpTree back;
  DeserializeExpressionTree(bytes, back);
  EXPECT_EQ(back->Kind, TExpNodeKind::Compare);
  EXPECT_EQ(back->PartialLength, 2);
  EXPECT_TRUE(back->CaseInsensitive);
}

TEST(SerializeTest, OldPeersGetRenumberedKindsAndTheTreeStaysAsItWas) {
  TExpTree tree = VerifiedTree("UPPER(Name) = 'A' AND Qty IN (1, 2)");
  std::vector<std::uint8_t> old_bytes, new_bytes;
  // 40500 is the highest version that gets the old numbering; 40600 already gets the current one.
  SerializeExpressionTree(tree.get(), old_bytes, 40500);
  SerializeExpressionTree(tree.get(), new_bytes, 40600);
  EXPECT_NE(old_bytes, new_bytes);
  // The tree sent to the old peer keeps the current numbering.
  EXPECT_EQ(tree->Left->Left->Kind, TExpNodeKind::Function);
  // Kinds of the old numbering on the wire: the root's kind byte is item 2.
  std::uint32_t text_length;
  std::memcpy(&text_length, old_bytes.data(), 4);
  // Steps over the text item, 4 + text_length bytes, and the length of the kind item. The root AND
  // is kind 2 in both numberings, so the buffers differ because of deeper nodes.
  EXPECT_EQ(old_bytes[4 + text_length + 4], 2);
  TExpTree back;
  DeserializeExpressionTree(old_bytes, back, 40500);
  EXPECT_TRUE(SameExpressionTree(tree.get(), back.get()));
  TExpTree copy = CopyExpressionTree(tree.get());
  DowngradeExpressionKinds(copy.get());
  // UPPER's node goes from 8 to 10, and the IN node from 4 to 12.
  EXPECT_EQ(static_cast<int>(copy->Left->Left->Kind), 10);
  EXPECT_EQ(static_cast<int>(copy->Right->Kind), 12);
  UpgradeExpressionKinds(copy.get());
  EXPECT_TRUE(SameExpressionTree(tree.get(), copy.get()));
}

TEST(SerializeTest, HostileBuffersAreRefusedWithoutReadingOutside) {
  TExpTree tree = VerifiedTree("Name LIKE 'a%' AND Qty + 1 > ABS(F) OR D = '2001-02-03'");
  std::vector<std::uint8_t> good;
  SerializeExpressionTree(tree.get(), good);
  // Every truncation, and every single byte set to 0xFF or 0x00: refused or read,
  // never a read outside the buffer (the sanitizers watch that).
  for (std::size_t n = 1; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(DeserializeError(cut), TARN_REMOTEINVREQUEST) << n;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (std::uint8_t b : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0x7F}}) {
      std::vector<std::uint8_t> bad = good;
      bad[i] = b;
      int code = DeserializeError(bad);
      // A changed byte can still leave a tree that reads, for instance another letter in a text,
      // so 0 is allowed.
      EXPECT_TRUE(code == 0 || code == TARN_REMOTEINVREQUEST) << i;
    }
  }
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(DeserializeError(trailing), TARN_REMOTEINVREQUEST);

  // The huge count comes with the right offset, 112, so the count itself fails: no bytes are left
  // for even one argument. Of the two sizes, 0xFFFFFFFF breaks the limit of 0x7FFFFFFE, while
  // 0x7FFFFFF0 passes it and fails because the value item holds only 8 bytes.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"name above 255", Record(5, 0, 0, 0, 0, std::string(256, 'n'))},
      {"unknown kind", Record(9, 0, 0, 0, 0)},
      {"unused kind 7", Record(7, 0, 0, 0, 0)},
      {"unknown operator", Record(6, 103, 0, 0, 0)},
      {"unary without operand", Record(1, eoNot, 0, 0, 0)},
      {"constant with arguments", Record(6, 0, 0, 1, 111)},
      {"huge argument count", Record(8, eoAbs, 0, 0x7FFFFFFF, 112)},
      {"value size past the end", Record(6, 0, 0, 0, 0, "", 0x7FFFFFF0)},
      {"value size above the limit", Record(6, 0, 0, 0, 0, "", 0xFFFFFFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(DeserializeError(c.bytes), TARN_REMOTEINVREQUEST) << c.what;

  // 2,000 nested NOT nodes over a constant: too deep.
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 2000; ++i) {
    // This first record only measures, as its length does not depend on the offset. The second
    // carries the place where the next record begins, 112 for the first node and 224 for the next.
    // With all offsets right and a proper leaf at the end, only the depth is left to refuse.
    std::vector<std::uint8_t> r = Record(1, eoNot, 0, 0, 0);
    std::uint32_t next = static_cast<std::uint32_t>(deep.size() + r.size());
    r = Record(1, eoNot, next, 0, 0);
    deep.insert(deep.end(), r.begin(), r.end());
  }
  std::vector<std::uint8_t> leaf = Record(6, 0, 0, 0, 0);
  deep.insert(deep.end(), leaf.begin(), leaf.end());
  EXPECT_EQ(DeserializeError(deep), TARN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace tarn::exp_serialize_test
