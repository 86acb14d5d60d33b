// SetRunLength: how many records one read-ahead run starting at record `at`
// covers when the records a walk visits are the set bits of a record set.
// The run reads on while the next set record lies within a short gap, so a
// sparse set (a join's few matches in a large table) reads what it visits
// instead of half the cache per record, and a dense one reads in long runs.
// The answer counts `at` itself and lies in 1..limit.
#pragma once

#include <cstdint>

#include "db/engine/storage/buffered_file.h"
#include "db/engine/storage/records_bitmap.h"

namespace tarn {

// Records up to which a gap between two set records still reads on.
inline constexpr int32_t kReadOnGap = 32;

uint32_t SetRunLength(const TRecordsBitmap& set, int32_t at, uint32_t limit, TReadDirection direction);

}  // namespace tarn
