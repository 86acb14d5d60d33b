// Verification and repair of a whole table through a closed exclusive
// cursor: the three headers, every physical record (RecordID, checksum,
// deleted records and their BLOB references), every BLOB chain and every
// index, with one log line per finding through the cursor's log handler and
// the stages through its stepped-progress handler.  Verification changes
// nothing on disk; repair fixes what it finds and rebuilds the indexes when
// they do not match the records (or always, when asked).  TTableVerifier
// (table_verifier.h) runs it.
#pragma once

namespace tarn {

struct TRepairOptions {
  bool VerifyOnly = true;
  // A BLOB block whose stamp differs from its field's takes the field's.
  bool RestampBlobRevisions = false;
  bool ForceIndexRebuild = false;
  // Every deleted record becomes live again (implies a rebuild); its BLOB
  // fields become null.
  bool RecoverDeleted = false;
};

}  // namespace tarn
