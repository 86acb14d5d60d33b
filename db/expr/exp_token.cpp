/*
 * Manages the value buffer of an expression node and copies, compares and reads nodes through it.
 * Sizes are set through SetValueSize, which has SetValueCapacity provide the room before it
 * records the new Size; SetTextValue builds on that pair. Copying a value takes buffer and Size
 * together, so the two keep matching. Text is stored with a terminating zero that Size includes,
 * and the reading side stops at the first zero or at Size.
 */
#include "db/expr/exp_token.h"

#include <algorithm>

#include "platform/rtl/ansi_case.h"
#include "platform/rtl/float_exceptions.h"

namespace tarn {

namespace {
// Results may not exceed what a 32-bit size can describe with its terminator.
constexpr std::int64_t kMaxValueSize = 0x7FFFFFFE;
}  // namespace

// The request for 513 bytes is rounded up to kMinValueCapacity, so a new node has 1016 zero bytes
// while its Size is still 0.
TExpToken::TExpToken() { SetValueCapacity(513); }

void TExpToken::SetValueCapacity(std::int64_t bytes) {
  if (bytes > kMaxValueSize) throw rtl::EOverflow("Expression value of " + std::to_string(bytes) + " bytes is too large");
  if (bytes <= 0) {
    Value.clear();
    Value.shrink_to_fit();
    return;
  }
  const std::size_t old = Value.size();
  // Small requests end at exactly 1016 bytes, whether the buffer grows or shrinks. Above that it
  // only grows: asking for 2000 when 5000 are held changes nothing.
  if (bytes <= kMinValueCapacity) {
    if (old != static_cast<std::size_t>(kMinValueCapacity)) {
      Value.resize(kMinValueCapacity);
      if (old < Value.size()) std::memset(Value.data() + old, 0, Value.size() - old);
      Value.shrink_to_fit();
    }
    return;
  }
  if (old < static_cast<std::size_t>(bytes)) {
    Value.resize(static_cast<std::size_t>(bytes));
    std::memset(Value.data() + old, 0, Value.size() - old);
  }
}

void TExpToken::SetValueSize(std::int64_t bytes) {
  // Asking for at least 1 byte keeps a size of 0 from releasing the buffer.
  if (bytes != Size || Value.empty()) SetValueCapacity(std::max<std::int64_t>(bytes, 1));
  Size = static_cast<std::int32_t>(bytes);
}

// Parent is copied as well, so a copy placed elsewhere points to the source's parent until it is
// reset.
void TExpToken::AssignAttributes(const TExpToken& o) {
  Text = o.Text;
  Kind = o.Kind;
  Operator = o.Operator;
  OptimizeLevel = o.OptimizeLevel;
  EstimatedRecords = o.EstimatedRecords;
  EstimatedCost = o.EstimatedCost;
  AndDepth = o.AndDepth;
  ColumnName = o.ColumnName;
  FieldNumber = o.FieldNumber;
  TableName = o.TableName;
  Binding = o.Binding;
  Query = o.Query;
  AssignValue(o);
  PartialLength = o.PartialLength;
  CaseInsensitive = o.CaseInsensitive;
  Reserved = o.Reserved;
  Parent = o.Parent;
  SourceExpression = o.SourceExpression;
}

void TExpToken::AssignValue(const TExpToken& o) {
  Value = o.Value;
  IsNull = o.IsNull;
  ConversionOverflow = o.ConversionOverflow;
  DataType = o.DataType;
  SubType = o.SubType;
  Size = o.Size;
  Scale = o.Scale;
}

void TExpToken::SetArgument(std::size_t index, std::unique_ptr<TExpToken> node) {
  // Slots skipped by a higher index stay null until they are filled.
  if (index >= Arguments.size()) Arguments.resize(index + 1);
  Arguments[index] = std::move(node);
}

// Compares this node alone; operands and arguments are left to the caller.
bool TExpToken::SameNode(const TExpToken& o) const {
  if (Kind != o.Kind || Operator != o.Operator) return false;
  if (!rtl::SameText(ColumnName, o.ColumnName) || !rtl::SameText(TableName, o.TableName)) return false;
  if (PartialLength != o.PartialLength || CaseInsensitive != o.CaseInsensitive || Reserved != o.Reserved ||
      DataType != o.DataType || SubType != o.SubType || Size != o.Size || Scale != o.Scale)
    return false;
  // Only constants compare by value, since other nodes get theirs from evaluation. Sizes are
  // already known to be equal here, so one length serves both buffers.
  if (Kind == TExpNodeKind::Constant) {
    if (IsNull != o.IsNull) return false;
    std::size_t n = static_cast<std::size_t>(std::max(Size, 0));
    if (n > Value.size() || n > o.Value.size()) return false;
    if (n > 0 && std::memcmp(Value.data(), o.Value.data(), n) != 0) return false;
  }
  return true;
}

std::string_view TExpToken::TextValue() const {
  std::size_t limit = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(std::max(Size, 0)));
  const char* p = Chars();
  const void* zero = std::memchr(p, 0, limit);
  return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : limit);
}

// The text must not point into this node's own buffer, which may be reallocated before the copy.
void TExpToken::SetTextValue(std::string_view text) {
  SetValueSize(static_cast<std::int64_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(Value.data(), text.data(), text.size());
  Value[text.size()] = 0;
}

// Size - 1 leaves out the terminator: 512 characters (Size 513) still pass as a string, 513 as a
// BLOB.
bool TExpToken::PassedAsBlob() const { return DataType == 3 || (DataType == 1 && Size - 1 > 512); }
std::uint8_t TExpToken::GetValueType() const { return PassedAsBlob() ? 3 : DataType; }
std::uint8_t TExpToken::GetValueSubType() const { return PassedAsBlob() ? 22 : SubType; }
std::int32_t TExpToken::GetValueSize() const { return PassedAsBlob() ? 8 : Size; }

}  // namespace tarn
