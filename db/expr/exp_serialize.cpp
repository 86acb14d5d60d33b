/*
 * Turns an expression tree into one flat run of bytes and back. Writing reserves a node's record,
 * writes the subtrees behind it and then fills the record in, because only then are the child
 * offsets known. Reading walks the same order with one bounds-checked position and accepts an
 * offset only where the next record begins, so offsets confirm the layout and do not steer it. For
 * old peers the kind byte is converted during either pass, or a whole tree is renumbered in place.
 */
#include "db/expr/exp_serialize.h"

#include <cstring>
#include <string>

#include "db/engine/core/data_engine.h"
#include "db/expr/exp_function_table.h"

namespace tarn {

namespace {

// The lengths take 19 * 4 = 76 bytes and the fixed-width items 35. Text, column name and value
// come on top, so no record is smaller than this, which the argument count check in ReadSubtree
// relies on.
constexpr std::size_t kFixedRecordBytes = 111;  // 19 lengths and the fixed-width items

// Takes an index and not a pointer, as the buffer may move when subtrees make it grow. The room
// must already be reserved: the items of a record have to add up to SerializedRecordSize.
void PutItem(std::vector<std::uint8_t>& out, std::size_t at, const void* data, std::uint32_t n, std::size_t& pos) {
  std::uint32_t le = n;
  std::memcpy(&out[at + pos], &le, 4);
  if (n > 0) std::memcpy(&out[at + pos + 4], data, n);
  pos += 4 + n;
}

template <typename T>
void PutValue(std::vector<std::uint8_t>& out, std::size_t at, T v, std::size_t& pos) {
  PutItem(out, at, &v, sizeof v, pos);
}

void WriteSubtree(const TExpToken& node, std::vector<std::uint8_t>& out, bool old_kinds, std::size_t& end) {
  const std::size_t at = end;
  end += SerializedRecordSize(node);
  out.resize(end, 0);
  std::uint32_t left = 0, right = 0, arguments = 0;
  if (node.Left) {
    // Offsets count from the start of the buffer. The root sits at 0, so no child can be there and
    // 0 is free to mean absent.
    left = static_cast<std::uint32_t>(end);
    WriteSubtree(*node.Left, out, old_kinds, end);
  }
  if (node.Right) {
    right = static_cast<std::uint32_t>(end);
    WriteSubtree(*node.Right, out, old_kinds, end);
  }
  // Null arguments are left out of both the count and the bytes: three arguments with one null go
  // out as two.
  std::uint32_t count = 0;
  for (const auto& a : node.Arguments)
    if (a) ++count;
  if (count > 0) {
    arguments = static_cast<std::uint32_t>(end);
    for (const auto& a : node.Arguments)
      if (a) WriteSubtree(*a, out, old_kinds, end);
  }
  std::size_t pos = 0;
  std::uint8_t kind = static_cast<std::uint8_t>(node.Kind);
  if (old_kinds) kind = DowngradedKind(kind);
  std::string name = node.ColumnName.substr(0, TExpToken::kMaxNameLength);
  std::uint32_t size = static_cast<std::uint32_t>(std::max(0, node.Size));
  PutItem(out, at, node.Text.data(), static_cast<std::uint32_t>(node.Text.size()), pos);
  PutValue<std::uint8_t>(out, at, kind, pos);
  PutValue<std::uint8_t>(out, at, node.Operator, pos);
  PutValue<std::uint8_t>(out, at, node.OptimizeLevel, pos);
  PutItem(out, at, name.data(), static_cast<std::uint32_t>(name.size()), pos);
  PutValue<std::int16_t>(out, at, node.FieldNumber, pos);
  PutValue<std::uint32_t>(out, at, size, pos);
  PutItem(out, at, node.Value.data(), std::min<std::uint32_t>(size, static_cast<std::uint32_t>(node.Value.size())), pos);
  PutValue<std::uint8_t>(out, at, node.IsNull ? 1 : 0, pos);
  PutValue<std::int32_t>(out, at, node.PartialLength, pos);
  PutValue<std::uint8_t>(out, at, node.CaseInsensitive ? 1 : 0, pos);
  PutValue<std::uint8_t>(out, at, node.Reserved, pos);
  PutValue<std::uint8_t>(out, at, node.DataType, pos);
  PutValue<std::uint8_t>(out, at, node.SubType, pos);
  PutValue<std::uint8_t>(out, at, node.Scale, pos);
  PutValue<std::uint32_t>(out, at, left, pos);
  PutValue<std::uint32_t>(out, at, right, pos);
  PutValue<std::uint32_t>(out, at, count, pos);
  PutValue<std::uint32_t>(out, at, arguments, pos);
}

[[noreturn]] void RaiseBadTree() { GetEngine().RaiseError(TARN_REMOTEINVREQUEST); }

// A bounds-checked reader over the received bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t Position() const { return pos_; }

  std::span<const std::uint8_t> Item(std::size_t max_length) {
    // pos_ never passes the end, so the subtraction cannot wrap. Comparing n with what is left,
    // instead of adding it to pos_, keeps a huge length from overflowing.
    if (data_.size() - pos_ < 4) RaiseBadTree();
    std::uint32_t n;
    std::memcpy(&n, &data_[pos_], 4);
    pos_ += 4;
    if (n > max_length || n > data_.size() - pos_) RaiseBadTree();
    auto item = data_.subspan(pos_, n);
    pos_ += n;
    return item;
  }
  template <typename T>
  T Fixed() {
    auto item = Item(sizeof(T));
    // Item has already refused a longer length; this refuses a shorter one, from which memcpy
    // would read too far.
    if (item.size() != sizeof(T)) RaiseBadTree();
    T v;
    std::memcpy(&v, item.data(), sizeof v);
    return v;
  }
  std::size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// No operator, an operator, or a function's code.
bool KnownOperator(std::uint8_t op) {
  return op == 0 || (op >= eoEqual && op <= eoOr) || (op >= eoNegate && op <= eoDivide) ||
         (op >= eoLike && op <= eoInSelect) || (op >= eoBetween && op <= eoNotInSelect) ||
         FindFunction(static_cast<TExpOperator>(op)) != nullptr;
}

TExpTree ReadSubtree(Reader& in, bool old_kinds, int depth) {
  // The root is depth 0, so depth 1,000 is still read and 1,001 is refused, which bounds the
  // recursion.
  if (depth > kMaxSerializedDepth) RaiseBadTree();
  const std::size_t start = in.Position();
  auto node = std::make_unique<TExpToken>();
  auto text = in.Item(in.Remaining());
  node->Text.assign(text.begin(), text.end());
  std::uint8_t kind = in.Fixed<std::uint8_t>();
  // Renumbering has to come before the range check: an old peer's 12 is a valid 4 here but would
  // fail as it stands.
  if (old_kinds) kind = UpgradedKind(kind);
  if (kind > 8 || kind == 7) RaiseBadTree();
  node->Kind = static_cast<TExpNodeKind>(kind);
  std::uint8_t op = in.Fixed<std::uint8_t>();
  if (!KnownOperator(op)) RaiseBadTree();
  node->Operator = static_cast<TExpOperator>(op);
  node->OptimizeLevel = in.Fixed<std::uint8_t>();
  if (node->OptimizeLevel > 2) RaiseBadTree();
  auto name = in.Item(TExpToken::kMaxNameLength);
  node->ColumnName.assign(name.begin(), name.end());
  node->FieldNumber = in.Fixed<std::int16_t>();
  std::uint32_t size = in.Fixed<std::uint32_t>();
  if (size > 0x7FFFFFFE) RaiseBadTree();
  auto value = in.Item(size);
  // The value bytes must have arrived before SetValueSize is called, so a size of two billion in a
  // short buffer fails here and asks for no memory.
  if (value.size() != size) RaiseBadTree();
  node->SetValueSize(size);
  if (size > 0) std::memcpy(node->Value.data(), value.data(), size);
  std::uint8_t is_null = in.Fixed<std::uint8_t>();
  node->PartialLength = in.Fixed<std::int32_t>();
  std::uint8_t case_insensitive = in.Fixed<std::uint8_t>();
  if (is_null > 1 || case_insensitive > 1 || node->PartialLength < 0) RaiseBadTree();
  node->IsNull = is_null != 0;
  node->CaseInsensitive = case_insensitive != 0;
  node->Reserved = in.Fixed<std::uint8_t>();
  node->DataType = in.Fixed<std::uint8_t>();
  node->SubType = in.Fixed<std::uint8_t>();
  node->Scale = in.Fixed<std::uint8_t>();
  std::uint32_t left = in.Fixed<std::uint32_t>();
  std::uint32_t right = in.Fixed<std::uint32_t>();
  std::uint32_t count = in.Fixed<std::uint32_t>();
  std::uint32_t arguments = in.Fixed<std::uint32_t>();
  // A String value ends within its size.
  if (node->DataType == 1 && size > 0 && std::memchr(node->Value.data(), 0, size) == nullptr) RaiseBadTree();

  // The operands and arguments each kind has.
  const TExpNodeKind k = node->Kind;
  const bool wants_left = k == TExpNodeKind::Unary || k == TExpNodeKind::Binary || k == TExpNodeKind::Compare;
  const bool wants_right = k == TExpNodeKind::Binary || k == TExpNodeKind::Compare;
  const bool takes_arguments = k == TExpNodeKind::Extended || k == TExpNodeKind::Function;
  // An offset must be present exactly when the kind needs that operand: a unary node with a right
  // offset is refused just like one without a left.
  if ((left != 0) != wants_left || (right != 0) != wants_right) RaiseBadTree();
  if (!takes_arguments && count != 0) RaiseBadTree();
  if (k == TExpNodeKind::Extended && count < 2) RaiseBadTree();
  if ((count == 0) != (arguments == 0)) RaiseBadTree();
  // Every argument takes at least one record.
  if (count > in.Remaining() / kFixedRecordBytes) RaiseBadTree();
  (void)start;
  if (left != 0) {
    // Only the current position is accepted, so records cannot be skipped, shared or visited
    // twice.
    if (left != in.Position()) RaiseBadTree();
    node->Left = ReadSubtree(in, old_kinds, depth + 1);
  }
  if (right != 0) {
    if (right != in.Position()) RaiseBadTree();
    node->Right = ReadSubtree(in, old_kinds, depth + 1);
  }
  if (count > 0) {
    if (arguments != in.Position()) RaiseBadTree();
    // The count was held to what the remaining bytes can contain, so this stays small: 500 bytes
    // left allow at most 4 arguments.
    node->Arguments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) node->Arguments.push_back(ReadSubtree(in, old_kinds, depth + 1));
  }
  return node;
}

}  // namespace

std::size_t SerializedRecordSize(const TExpToken& node) {
  return kFixedRecordBytes + node.Text.size() + std::min<std::size_t>(node.ColumnName.size(), TExpToken::kMaxNameLength) +
         static_cast<std::size_t>(std::max(0, std::min<std::int32_t>(node.Size, node.ValueCapacity())));
}

std::size_t SerializeExpressionTree(const TExpToken* tree, std::vector<std::uint8_t>& buffer,
                                    std::int32_t peer_version) {
  // A null tree returns before the clear, so the buffer keeps what it held.
  if (tree == nullptr) return 0;
  buffer.clear();
  std::size_t end = 0;
  WriteSubtree(*tree, buffer, peer_version <= kRenumberedKindsVersion, end);
  return end;
}

std::size_t DeserializeExpressionTree(std::span<const std::uint8_t> buffer, TExpTree& tree,
                                      std::int32_t peer_version) {
  if (buffer.empty()) return 0;
  Reader in(buffer);
  TExpTree result = ReadSubtree(in, peer_version <= kRenumberedKindsVersion, 0);
  // The result moves into tree only once the whole buffer is used up, so an error leaves the
  // caller's tree as it was.
  if (in.Remaining() != 0) RaiseBadTree();
  tree = std::move(result);
  return in.Position();
}

// UpgradedKind undoes this for kinds 0 to 8: 4 goes out as 12 and comes back as 4, 8 goes out as
// 10, and 0 to 3 are the same in both numberings.
std::uint8_t DowngradedKind(std::uint8_t kind) {
  switch (kind) {
    case 4: return 12;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    case 8: return 10;
    default: return kind;
  }
}

std::uint8_t UpgradedKind(std::uint8_t kind) {
  switch (kind) {
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 10: return 8;
    case 12: return 4;
    default: return kind;
  }
}

namespace {
// Apply one direction only once to a tree: downgrading twice turns 5 into 4 and then 12, and one
// upgrade makes that 4, not 5.
template <typename F>
void RenumberTree(TExpToken* t, F&& f) {
  if (t == nullptr) return;
  RenumberTree(t->Left.get(), f);
  RenumberTree(t->Right.get(), f);
  for (auto& a : t->Arguments) RenumberTree(a.get(), f);
  t->Kind = static_cast<TExpNodeKind>(f(static_cast<std::uint8_t>(t->Kind)));
}
}  // namespace

void DowngradeExpressionKinds(TExpToken* tree) { RenumberTree(tree, DowngradedKind); }
void UpgradeExpressionKinds(TExpToken* tree) { RenumberTree(tree, UpgradedKind); }

}  // namespace tarn
