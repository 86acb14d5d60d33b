/*
 * Caches one set of parameters behind two flags: loaded_ stops Load from reading twice, and
 * changed_ makes Save write once for a run of Set calls.
 */
#include "db/table/text_index_param_state.h"

#include "db/table/text_index_param_pages.h"

namespace tarn {

const TTextIndexParams& TTextIndexParamState::Load(TIndexFile& file, TCacheCursor* cursor) {
  if (loaded_) return params_;
  TTextIndexParams read = TTextIndexParams::EngineDefaults();
  TTextIndexParamPages(file, cursor).Read(read);
  params_ = std::move(read);
  loaded_ = true;
  changed_ = false;
  return params_;
}

const TTextIndexParams& TTextIndexParamState::Adopt(TTextIndexParams params) {
  params_ = std::move(params);
  loaded_ = true;
  changed_ = false;
  return params_;
}

void TTextIndexParamState::Set(const TTextIndexParams& params) {
  params_ = params;
  loaded_ = true;
  changed_ = true;
}

bool TTextIndexParamState::Save(TIndexFile& file, TCacheCursor* cursor) {
  if (!changed_) return false;
  TTextIndexParamPages(file, cursor).Write(params_);
  // Reached when Write returned without raising, so a failed save stays pending.
  changed_ = false;
  return true;
}

}  // namespace tarn
