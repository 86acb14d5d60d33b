// TReadAheadOwner: who a request sent ahead on a remote connection belongs
// to.  A reader that sends requests ahead (a remote cursor walking with a
// read-ahead) holds one; only the holder takes or drops the reply of its
// request sent ahead.  It carries no state: its address is its identity, so
// it can be neither copied nor moved (a copy would be another owner).
#pragma once

namespace tarn {

class TReadAheadOwner {
 public:
  TReadAheadOwner() = default;
  TReadAheadOwner(const TReadAheadOwner&) = delete;
  TReadAheadOwner& operator=(const TReadAheadOwner&) = delete;
};

}  // namespace tarn
