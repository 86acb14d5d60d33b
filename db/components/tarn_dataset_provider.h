// The events a dataset over a cursor publishes for long operations and
// updates, and its update object link.
//
// TTarnDataSetUpdateObject is the abstract component an update object derives
// from: it answers and sets the dataset it serves.  No concrete update object
// exists; the link is kept so that a dataset and its object always name each
// other (setting one dataset's object takes it from any other dataset).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/table/data_loss_cause.h"
#include "platform/data/data_types.h"
#include "platform/rtl/component.h"

namespace data {
class TDataSet;
}

namespace tarn {

class TTarnDataSet;

using TProgressEvent = std::function<void(data::TDataSet* sender, std::uint16_t percent_done)>;
using TSteppedProgressEvent =
    std::function<void(data::TDataSet* sender, const std::string& step, std::uint16_t percent_done)>;
using TLogEvent = std::function<void(data::TDataSet* sender, const std::string& log_message)>;
using TDataLostEvent = std::function<void(data::TDataSet* sender, TDataLossCause cause, const std::string& context,
                                          bool& go_on, bool& stop_asking)>;
using TUpdateRecordEvent =
    std::function<void(data::TDataSet* dataset, data::TUpdateKind kind, data::TUpdateAction& action)>;

class TTarnDataSetUpdateObject : public rtl::TComponent {
 public:
  explicit TTarnDataSetUpdateObject(rtl::TComponent* owner) : rtl::TComponent(owner) {}
  virtual TTarnDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TTarnDataSet* dataset) = 0;
};

// The events of one dataset.
struct TTarnDataSetEvents {
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnIndexProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress, OnExportProgress,
      OnLoadFromStreamProgress, OnSaveToStreamProgress, OnCopyProgress;
  TDataLostEvent OnDataLost;
  TUpdateRecordEvent OnUpdateRecord;
};

}  // namespace tarn
