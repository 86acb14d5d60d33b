/*
 * Connects a running statement's callbacks to the event handlers of the dataset that started it.
 * Bind selects events by statement type and registers static functions with this object as their
 * data pointer; each function casts that pointer back and fires the event with the stored sender.
 * The object keeps addresses inside the events structure rather than copies, so sender, events and
 * this object must all stay in place while the statement can call back.
 */
#include "db/components/query_statement_events.h"

#include "db/sql/sql_statement.h"

namespace tarn {

void TStatementEvents::Bind(TQueryStatement& statement, data::TDataSet& sender, const TTarnDataSetEvents& events) {
  sender_ = &sender;
  // A second Bind may be for another statement type, so a pointer left from the first would pass
  // the tests below and connect the wrong event.
  progress_ = nullptr;
  stepped_ = nullptr;
  data_lost_ = nullptr;
  log_ = nullptr;
  using enum TSqlStatementType;
  switch (statement.StatementType) {
    case AlterTable: progress_ = &events.OnAlterProgress; data_lost_ = &events.OnDataLost; break;
    case CreateIndex: progress_ = &events.OnIndexProgress; data_lost_ = &events.OnDataLost; break;
    case OptimizeTable: progress_ = &events.OnOptimizeProgress; break;
    case ExportTable: progress_ = &events.OnExportProgress; break;
    case ImportTable: progress_ = &events.OnImportProgress; break;
    case VerifyTable: stepped_ = &events.OnVerifyProgress; log_ = &events.OnVerifyLog; break;
    case RepairTable: stepped_ = &events.OnRepairProgress; log_ = &events.OnRepairLog; break;
    case UpgradeTable: stepped_ = &events.OnUpgradeProgress; log_ = &events.OnUpgradeLog; break;
    default: break;
  }
  // The pointer test asks whether this statement type has such an event, the second whether a
  // handler is assigned. The static functions call through these pointers without testing again.
  if (progress_ != nullptr && *progress_) statement.SetProgressHandler(this, &Progress);
  if (stepped_ != nullptr && *stepped_) statement.SetSteppedProgressHandler(this, &SteppedProgress);
  if (data_lost_ != nullptr && *data_lost_) statement.SetDataLostHandler(this, &DataLost);
  if (log_ != nullptr && *log_) statement.SetLogHandler(this, &Log);
}

void TStatementEvents::Progress(void* data, std::uint16_t percent) {
  auto* self = static_cast<TStatementEvents*>(data);
  (*self->progress_)(self->sender_, percent);
}

void TStatementEvents::SteppedProgress(void* data, const std::string& step, std::uint16_t percent) {
  auto* self = static_cast<TStatementEvents*>(data);
  (*self->stepped_)(self->sender_, step, percent);
}

void TStatementEvents::DataLost(void* data, std::uint8_t cause, const std::string& context, bool& go_on,
                                bool& stop_asking) {
  // The two flags are passed on by reference, so the handler's answers reach the statement
  // directly.
  auto* self = static_cast<TStatementEvents*>(data);
  (*self->data_lost_)(self->sender_, static_cast<TDataLossCause>(cause), context, go_on, stop_asking);
}

void TStatementEvents::Log(void* data, const std::string& message) {
  auto* self = static_cast<TStatementEvents*>(data);
  (*self->log_)(self->sender_, message);
}

}  // namespace tarn
