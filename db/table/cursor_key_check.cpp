// TDataCursor::SortedKeysExistForRecords: whether each of many keys of the
// active index has an entry with exactly that key pointing to its record,
// the keys taken in the index's key order.  The walk moves along the leaves
// from one key to the next (a few entries at a time) and descends from the
// root only when the next key lies further on; a key the walk does not meet
// with its record is looked up alone (KeyExistsForRecord), so the answers
// are those of one look-up per key also in a damaged tree.
#include "db/table/data_cursor.h"
#include "db/table/index_page.h"

namespace tarn {

bool TDataCursor::SortedKeysExistForRecords(const uint8_t* keys, const int32_t* records, const uint32_t* order,
                                            std::size_t count) {
  constexpr int kMaxSteps = 64;
  TReadScope scope(this);
  const uint16_t length = idx_.KeyLength;
  TWalkPos pos;
  bool placed = false;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* key = keys + std::size_t{order[i]} * length;
    const int32_t record = records[order[i]];
    if (placed) {
      int c = CompareKeys(pos.Page->GetKey(pos.Entry), key, length);
      for (int steps = 0; c < 0 && steps < kMaxSteps && placed; ++steps) {
        if (StepNext(pos) != TStep::Ok) placed = false;
        else c = CompareKeys(pos.Page->GetKey(pos.Entry), key, length);
      }
      if (placed && c == 0 && pos.Page->GetValue(pos.Entry) == record) continue;
    }
    bool found = false;
    const TStep r = Descend(key, length, false, pos, found, true);
    placed = r == TStep::Ok && found && pos.Value == record;
    if (placed) continue;
    if (!KeyExistsForRecord(key, record)) return false;
  }
  return true;
}

}  // namespace tarn
