// Update object link and provider support of TTarnDataSet.
#include "db/components/tarn_dataset.h"
#include "db/engine/core/engine_error_exception.h"

namespace tarn {

using namespace data;

// Links a dataset with its update object and supports a provider applying updates. The link is
// held at both ends, so a change first detaches the old object, then takes the new one from any
// other dataset. Errors become update errors, and OnUpdateRecord may apply a record itself.
void TTarnDataSet::SetUpdateObject(TTarnDataSetUpdateObject* object) {
  if (object == update_object_) return;
  if (update_object_ != nullptr && update_object_->GetDataSet() == this) update_object_->SetDataSet(nullptr);
  update_object_ = object;
  if (object == nullptr) return;
  TTarnDataSet* other = object->GetDataSet();
  if (other != nullptr && other != this) other->SetUpdateObject(nullptr);
  // Comes last because the other dataset, in letting go, sets the object's dataset to nullptr.
  object->SetDataSet(this);
}

std::unique_ptr<EUpdateError> TTarnDataSet::PSGetUpdateException(std::exception_ptr error,
                                                                  const EUpdateError* previous) {
  const int previous_code = previous != nullptr ? previous->ErrorCode() : 0;
  try {
    std::rethrow_exception(error);
  } catch (const ETarnEngineError& e) {
    return std::make_unique<EUpdateError>(e.Message(), "", e.ErrorCode(), previous_code, error);
  } catch (const std::exception& e) {
    return std::make_unique<EUpdateError>(e.what(), "", 0, previous_code, error);
  }
}

void TTarnDataSet::PSReset() {
  if (cursor_ != nullptr) cursor_->Resync();
}

bool TTarnDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet* delta) {
  if (!Events.OnUpdateRecord) return false;
  // A handler that leaves the action alone thus counts as not having applied the update.
  TUpdateAction action = uaFail;
  Events.OnUpdateRecord(delta, kind, action);
  return action == uaApplied;
}

}  // namespace tarn
