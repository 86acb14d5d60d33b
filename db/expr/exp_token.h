// TExpToken: one node of an expression tree (filters, field defaults, SQL).
//
// A node owns its left and right operands and its arguments; the other node
// references (parent, source expression) and the binding and query objects are
// not owned.  The value buffer holds the node's value in the stored form of its
// data type; it is never smaller than kMinValueCapacity bytes once a size has
// been asked for (a new node starts with that many zero bytes), grows on demand
// and shrinks back only when a size of at most kMinValueCapacity is set.
// Size never exceeds the buffer's capacity.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/storage/records_bitmap.h"
#include "db/expr/exp_value_allocator.h"

namespace tarn {

enum class TExpNodeKind : std::uint8_t {
  None = 0,
  Unary = 1,
  Binary = 2,
  Compare = 3,
  Extended = 4,
  Column = 5,
  Constant = 6,
  Unused = 7,
  Function = 8,
};

// Operator and function codes; they travel in serialized trees and never change.
enum TExpOperator : std::uint8_t {
  eoNone = 0,
  eoEqual = 3, eoNotEqual = 4, eoGreater = 5, eoLess = 6, eoGreaterEqual = 7, eoLessEqual = 8,
  eoNot = 9, eoAnd = 10, eoOr = 11,
  eoNegate = 15, eoPlusSign = 16,
  eoAdd = 17, eoSubtract = 18, eoMultiply = 19, eoDivide = 20,
  eoSum = 21, eoRunSum = 22, eoCount = 23, eoMin = 24, eoMax = 25, eoAvg = 26, eoStdDev = 27,
  eoLike = 28, eoIn = 29, eoInSelect = 30,
  eoUpper = 31, eoLower = 32,
  eoBetween = 33, eoNotBetween = 34, eoNotLike = 35, eoNotIn = 36, eoNotInSelect = 37,
  eoSubstring = 38, eoReplace = 39, eoPosition = 40, eoOccurs = 41,
  eoTrimLeading = 42, eoTrimTrailing = 43, eoTrimBoth = 44,
  eoLength = 45, eoLeft = 46, eoRight = 47, eoRepeat = 48, eoConcat = 49,
  eoCast = 50,
  eoExtractYear = 51, eoExtractMonth = 52, eoExtractWeek = 53, eoExtractDay = 54,
  eoExtractDayOfWeek = 55, eoExtractDayOfYear = 56, eoExtractHour = 57, eoExtractMinute = 58,
  eoExtractSecond = 59, eoExtractMSecond = 60,
  eoYearsFromMSecs = 61, eoDaysFromMSecs = 62, eoHoursFromMSecs = 63, eoMinsFromMSecs = 64,
  eoSecsFromMSecs = 65, eoMSecsFromMSecs = 66,
  eoIf = 67, eoCoalesce = 68, eoIfNull = 69,
  eoAbs = 70, eoRound = 71, eoMod = 72,
  eoAcos = 73, eoAsin = 74, eoAtan = 75, eoAtan2 = 76, eoCeiling = 77, eoCos = 78, eoCot = 79,
  eoDegrees = 80, eoExp = 81, eoFloor = 82, eoLog = 83, eoLog10 = 84, eoPi = 85, eoPower = 86,
  eoRadians = 87, eoRand = 88, eoSign = 89, eoSin = 90, eoSqrt = 91, eoTan = 92, eoTruncate = 93,
  eoTextSearch = 94, eoTextOccurs = 95, eoLastAutoInc = 96, eoIdentCurrent = 97,
  eoCustomFunction = 98,
  eoCurrentDate = 99, eoCurrentTime = 100, eoCurrentTimestamp = 101, eoCurrentGuid = 102,
  eoNullIf = 105, eoCase = 106, eoWhenList = 107, eoThenList = 108,
};

// What a node's value comes from outside the tree: the table or cursor a column
// or a function belongs to.  Installed by the layers that own those objects.
class TExpBinding {
 public:
  virtual ~TExpBinding() = default;
  // The table name used to name custom-function parameters.
  virtual std::string BindingTableName() const = 0;
  // LASTAUTOINC and IDENT_CURRENT.
  virtual std::int32_t LastAutoInc() { return 0; }
  // TEXTSEARCH and TEXTOCCURS on the column (field number, name) of this binding.
  virtual bool TextSearch(std::int16_t, std::string_view, std::string_view, std::string_view) { return false; }
  virtual std::int32_t TextOccurs(std::int16_t, std::string_view, std::string_view, std::string_view) { return 0; }
  // The records TEXTSEARCH accepts for a search on the column, from the
  // table's full-text index; false when the index cannot answer exactly.
  virtual bool CollectTextSearch(std::int16_t, std::string_view, std::string_view, TRecordsBitmap&) {
    return false;
  }
};

class TExpToken;
// The statement (or sub-query) a node was parsed in.  The SQL layer installs it.
class TExpQuery {
 public:
  virtual ~TExpQuery() = default;
  // Filters the sub-query's result with the tested value of an IN (SELECT) node
  // and returns its record count.
  virtual std::int64_t ApplySubQueryFilter(TExpToken& in_node) = 0;
  // Raises the statement's execution error with the message.
  [[noreturn]] virtual void RaiseEvaluationError(std::string_view message) const = 0;
};

class TExpToken {
 public:
  static constexpr std::int32_t kMinValueCapacity = 1016;
  static constexpr std::size_t kMaxNameLength = 255;

  TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::int32_t ValueCapacity() const { return static_cast<std::int32_t>(Value.size()); }
  void SetValueCapacity(std::int64_t bytes);
  void SetValueSize(std::int64_t bytes);

  // Every attribute of other except line, column, operands and arguments.
  void AssignAttributes(const TExpToken& other);
  // The value only: buffer, NULL flag, overflow mark, type, sub type, size, scale.
  void AssignValue(const TExpToken& other);

  std::size_t ArgumentCount() const { return Arguments.size(); }
  TExpToken* GetArgument(std::size_t index) const {
    return index < Arguments.size() ? Arguments[index].get() : nullptr;
  }
  void SetArgument(std::size_t index, std::unique_ptr<TExpToken> node);
  TExpToken* AddArgument(std::unique_ptr<TExpToken> node) {
    Arguments.push_back(std::move(node));
    return Arguments.back().get();
  }

  bool SameNode(const TExpToken& other) const;

  // Value access in the stored forms (little-endian host, unaligned-safe).
  template <typename T>
  T Get() const {
    T v;
    std::memcpy(&v, Value.data(), sizeof v);
    return v;
  }
  template <typename T>
  void Set(T v) {
    std::memcpy(Value.data(), &v, sizeof v);
  }
  char* Chars() { return reinterpret_cast<char*>(Value.data()); }
  const char* Chars() const { return reinterpret_cast<const char*>(Value.data()); }
  // The text of a String or BLOB value up to its first 0 byte (within Size).
  std::string_view TextValue() const;
  void SetTextValue(std::string_view text);  // size = length + 1
  void ClearValue() { std::memset(Value.data(), 0, Value.size()); }
  void SetNull() {
    IsNull = true;
    ClearValue();
  }

  // The parameter view of custom functions: long strings and BLOBs as memo BLOBs.
  bool PassedAsBlob() const;
  std::uint8_t GetValueType() const;
  std::uint8_t GetValueSubType() const;
  std::int32_t GetValueSize() const;

  bool IsStar() const { return Kind == TExpNodeKind::Column && ColumnName == "*"; }
  bool IsNullConstant() const { return Kind == TExpNodeKind::Constant && IsNull; }

  std::string Text;
  TExpNodeKind Kind = TExpNodeKind::None;
  TExpOperator Operator = eoNone;
  std::uint8_t OptimizeLevel = 0;
  std::int32_t EstimatedRecords = 0;
  std::int64_t EstimatedCost = 0;
  std::int32_t AndDepth = 0;
  std::string ColumnName;
  std::int16_t FieldNumber = 0;
  std::string TableName;
  TExpBinding* Binding = nullptr;
  TExpQuery* Query = nullptr;
  std::vector<std::uint8_t, TValueAllocator<std::uint8_t>> Value;
  bool IsNull = false;
  bool ConversionOverflow = false;
  std::int32_t PartialLength = 0;
  bool CaseInsensitive = false;
  std::uint8_t Reserved = 0;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t Size = 0;
  std::uint8_t Scale = 0;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  TExpToken* Parent = nullptr;
  std::unique_ptr<TExpToken> Left;
  std::unique_ptr<TExpToken> Right;
  TExpToken* SourceExpression = nullptr;
  std::vector<std::unique_ptr<TExpToken>> Arguments;
};

using TExpTree = std::unique_ptr<TExpToken>;

}  // namespace tarn
