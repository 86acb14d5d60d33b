// TStatementEvents: the dataset events a query's table statement reports
// through while it runs, chosen by statement type: ALTER TABLE and CREATE
// INDEX progress (OnAlterProgress, OnIndexProgress) and data lost; OPTIMIZE,
// EXPORT and IMPORT TABLE progress; VERIFY, REPAIR and UPGRADE TABLE stepped
// progress and log.  Bind connects a statement slot only when its event is
// assigned (so an unassigned data-lost event keeps the engine's refusal); the
// query clears every slot after the run.  The object outlives the run.
#pragma once

#include <cstdint>
#include <string>

#include "db/components/tarn_dataset_provider.h"

namespace tarn {

class TQueryStatement;

class TStatementEvents {
 public:
  void Bind(TQueryStatement& statement, data::TDataSet& sender, const TTarnDataSetEvents& events);

 private:
  static void Progress(void* data, std::uint16_t percent);
  static void SteppedProgress(void* data, const std::string& step, std::uint16_t percent);
  static void DataLost(void* data, std::uint8_t cause, const std::string& context, bool& go_on, bool& stop_asking);
  static void Log(void* data, const std::string& message);

  data::TDataSet* sender_ = nullptr;
  const TProgressEvent* progress_ = nullptr;
  const TSteppedProgressEvent* stepped_ = nullptr;
  const TDataLostEvent* data_lost_ = nullptr;
  const TLogEvent* log_ = nullptr;
};

}  // namespace tarn
