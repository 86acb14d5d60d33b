// TIndexStreamLoad: fills the empty active index of a cursor bottom-up from
// entries handed over one at a time in ascending key order, keeping only the
// page being filled on each level.  The leaves are written left to right,
// each packed until the next entry would overfill it (under the index's
// compression), and linked to their neighbours; a finished page hands its
// first key, its number and (with counts) its entry count to the level above
// at once, which fills its own pages the same way.  Finish closes the last
// page of each level, from the leaves up; the level left with one page holds
// the root.  So a load of any number of entries holds a page or two per
// level, and its entries need not be in memory together.
//
// In a table private to its cursor the pages bypass the block cache: two
// pages not cached take turns on each level, each appended to the file and
// written in runs (TBlockRun), and the leaves skip the pages altogether:
// their entries are packed straight into the disk images (TLeafImagePacker).
// The cursor's active index must stay the loaded one until Finish; a load
// dropped before Finish leaves the index without a root.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "db/table/block_run.h"

namespace tarn {

class TBuffer;
class TDataCursor;
class TIndexFile;
class TLeafImagePacker;
class TPage;

class TIndexStreamLoad {
 public:
  // Raises the index's corrupt error when the index has a root already.
  // cached: the pages go through the block cache also in a private table
  // (a load of a few pages that stays there, never written on its own).
  explicit TIndexStreamLoad(TDataCursor& cursor, bool cached = false);
  ~TIndexStreamLoad();
  TIndexStreamLoad(const TIndexStreamLoad&) = delete;
  TIndexStreamLoad& operator=(const TIndexStreamLoad&) = delete;

  // The next entry: a key of the index's key length above the one before,
  // pointing to record value.  A lasting key stays where it lies until
  // Finish; any other is copied before Add returns.
  void Add(const uint8_t* key, int32_t value, bool lasting = false);
  // Closes every level's last page and makes the top one the root (no root
  // without entries); the pages are written out.
  void Finish();
  std::size_t Count() const { return count_; }

 private:
  // The page one level fills, with its spare buffers when pages bypass the
  // cache.
  struct TLevel {
    TPage* Page = nullptr;
    bool Earlier = false;  // a page of this level is finished already
    std::unique_ptr<TBuffer> Spare[2];
    int Turn = 0;
    // The page's packing (its entries' L and T, its packed size) is worked
    // out only once its entries may not fit unpacked (TPage::FitsUnpacked).
    bool PackingDeferred = false;
  };
  TPage* NewPage(TLevel& level);
  void ReleasePage(TPage* page);
  // Adds an entry to the page level l fills; a full page is finished and
  // the level's next one started.
  void AddEntry(std::size_t l, const uint8_t* key, int32_t value, int32_t below);
  // Starts level l's next page, linked after its current one, which is
  // finished: handed to the level above and written.
  void StartPage(std::size_t l);
  void HandUp(std::size_t l, TPage* page);
  // The leaf packer's path.
  void AddPacked(const uint8_t* key, int32_t value);
  void FinishPackedLeaf(uint8_t kind, uint32_t next);
  const uint8_t* KeepKey(const uint8_t* key, bool first);

  TDataCursor& c_;
  TIndexFile* file_;
  uint16_t length_;
  std::optional<TBlockRun> run_;
  std::vector<TLevel> levels_;  // 0: the leaves (on the page path)
  std::unique_ptr<TLeafImagePacker> leaves_;
  uint32_t leaf_ = 0;        // the packed leaf being filled
  int32_t prev_leaf_ = 0;    // the packed leaf before it
  bool leaf_earlier_ = false;
  // Copies of keys not lasting that the packer still points to: the first
  // key of its page and the two last added, used in turn.
  std::vector<uint8_t> kept_[3];
  int kept_turn_ = 0;
  std::size_t count_ = 0;
  bool finished_ = false;
};

}  // namespace tarn
