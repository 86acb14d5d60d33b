// TTextIndexParamState: the full-text parameters as one cursor keeps them.
//
// Load reads them once per open: the table's parameter-page chain, or the
// engine's defaults when the table stores none.  Set replaces them and marks
// them changed; Save (when the cursor closes) writes the chain only when they
// were changed, so a table whose parameters were never set gets no pages.
#pragma once

#include "db/table/full_text_params.h"

namespace tarn {

class TCacheCursor;
class TIndexFile;

class TTextIndexParamState {
 public:
  const TTextIndexParams& Load(TIndexFile& file, TCacheCursor* cursor);
  void Set(const TTextIndexParams& params);
  // Takes parameters loaded elsewhere (a remote table's, from its server).
  const TTextIndexParams& Adopt(TTextIndexParams params);
  // True when the chain was written.
  bool Save(TIndexFile& file, TCacheCursor* cursor);
  bool Loaded() const { return loaded_; }
  // The parameters held (the defaults until loaded).
  const TTextIndexParams& Params() const { return params_; }
  bool Changed() const { return changed_; }
  // Forgets what was loaded (the cursor closed or the table was emptied).
  void Reset() { *this = TTextIndexParamState(); }

 private:
  TTextIndexParams params_;
  bool loaded_ = false;
  bool changed_ = false;
};

}  // namespace tarn
