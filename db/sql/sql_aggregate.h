// Aggregate values of SELECT results: SUM, RUNSUM, MIN, MAX, AVG, STDDEV, COUNT.
//
// Each aggregate column of a result row first holds the row's own
// contribution (PrepareAggregateValue), rows of one group are merged into the
// group's row (AccumulateAggregate), and a final pass turns sums into
// averages and standard deviations.  Values are handled in their stored forms
// (the bytes after a field's has-value byte): INTEGER, DATE and TIME 32-bit,
// SMALLINT 16-bit signed, WORD 16-bit unsigned, LARGEINT 64-bit, FLOAT and
// TIMESTAMP 64-bit floats, BCD 34 bytes, strings zero-terminated.
//
// Sums never wrap: an integer sum that leaves the range of its type is
// reported (false) so the caller can raise; AVG keeps its running sum in a
// 64-bit (or float, or currency) accumulator of its own so that the average
// of 32-bit values is exact whatever the row count.
#pragma once

#include <cstdint>

#include "db/sql/sql_model.h"

namespace tarn {


// The column title of an aggregate kind ("Sum Of " ...), "" for none.
const char* AggregateTitle(TAggregateKind kind);

// The type in which SUM, RUNSUM and AVG of a value type are summed: SMALLINT
// and WORD widen to INTEGER, INTEGER to LARGEINT, others stay.
uint8_t WidenedSumType(uint8_t value_type);

// Widens a stored value of value_type into its summing form; dest receives
// up to 8 bytes (34 for BCD).
void WidenSumValue(uint8_t value_type, const uint8_t* value, uint8_t* dest);

// The value as a float (integers by value, BCD through its currency value).
double AggregateValueAsFloat(uint8_t type, const uint8_t* value);

// Adds one non-NULL value to an accumulator of the given type.  first: the
// accumulator holds no value yet (MIN and MAX take the value as it is).
// Returns false when an integer sum leaves the range of its type (the
// accumulator is then unchanged).
bool AccumulateAggregate(TAggregateKind kind, uint8_t type, bool first, uint8_t* accumulator,
                         const uint8_t* value, uint8_t scale, int32_t locale);

// The average of a sum held in a 64-bit integer, float or BCD accumulator
// (sum_type) over n values, stored in the result type; n 0 gives 0.
void FinishAverage(uint8_t sum_type, const uint8_t* sum, int32_t n, uint8_t result_type,
                   uint8_t scale, uint8_t* result);

// The sample standard deviation from the sum, the sum of squares and the count;
// a variance that rounding made slightly negative counts as 0.
double FinishStdDev(double sum, double sum_of_squares, int32_t n);

// The type of AVG's own sum accumulator for a widened sum type: LARGEINT for
// the integer types, the type itself otherwise.
uint8_t AverageSumType(uint8_t sum_type);

}  // namespace tarn
