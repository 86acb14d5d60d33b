// The server's callbacks of statements and cursors: percent progress (kind
// 2, one way), query progress (3: the abort flag answered), data lost (6:
// continue and stop asking answered).  A waiting kind asked while the thread
// is terminating answers for the client without sending (abort; do not go
// on); one the client leaves unanswered keeps the abort flag as it was and
// does not go on.
#include "db/server/server_thread.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"

namespace tarn {

namespace {

enum TServerCallbackKind : uint16_t {
  kProgressCallback = 2,
  kQueryProgressCallback = 3,
  kDataLostCallback = 6,
};

TServerThread& ThreadOf(void* data) { return *static_cast<TServerThread*>(data); }

}  // namespace

void TServerThread::SendProgress(uint16_t percent) {
  Callback(kProgressCallback, false, [&](TRemoteMessage& m) { m.WriteU16(percent); });
}

void TServerThread::QueryProgressCallback(uint16_t percent, bool& abort) {
  if (Terminated()) {
    abort = true;
    return;
  }
  const bool sent = abort;
  Callback(
      kQueryProgressCallback, true,
      [&](TRemoteMessage& m) {
        m.WriteU16(percent);
        m.WriteBool(sent);
      },
      [&](TRemoteMessage& r) { abort = r.ReadU8() != 0; });
}

void TServerThread::DataLostCallback(uint8_t cause, const std::string& context, bool& go_on, bool& stop_asking) {
  if (Terminated()) {
    go_on = false;
    return;
  }
  bool answer_go_on = false, answer_stop = stop_asking;
  const bool answered = Callback(
      kDataLostCallback, true,
      [&](TRemoteMessage& m) {
        m.WriteU8(cause);
        m.WriteText(std::string_view(context).substr(0, 255));
        m.WriteBool(go_on);
        m.WriteBool(stop_asking);
      },
      [&](TRemoteMessage& r) {
        answer_go_on = r.ReadU8() != 0;
        answer_stop = r.ReadU8() != 0;
      });
  go_on = answered && answer_go_on;
  if (answered) stop_asking = answer_stop;
}

void TServerThread::SetStatementCallbacks(TQueryStatement& s, const TStatementCallbacks& wanted) {
  using enum TSqlStatementType;
  s.SetQueryProgressHandler(nullptr, nullptr);
  s.SetProgressHandler(nullptr, nullptr);
  s.SetSteppedProgressHandler(nullptr, nullptr);
  s.SetDataLostHandler(nullptr, nullptr);
  s.SetLogHandler(nullptr, nullptr);
  auto progress = [&] {
    if (wanted.Progress)
      s.SetProgressHandler(this, [](void* data, uint16_t percent) { ThreadOf(data).SendProgress(percent); });
  };
  switch (s.StatementType) {
    case Select:
    case Insert:
    case Update:
    case Delete:
      if (wanted.Progress)
        s.SetQueryProgressHandler(this, [](void* data, uint16_t percent, bool& abort) {
          ThreadOf(data).QueryProgressCallback(percent, abort);
        });
      break;
    case AlterTable:
    case CreateIndex:
      progress();
      if (wanted.DataLost)
        s.SetDataLostHandler(this, [](void* data, uint8_t cause, const std::string& context, bool& go_on,
                                      bool& stop_asking) {
          ThreadOf(data).DataLostCallback(cause, context, go_on, stop_asking);
        });
      break;
    case OptimizeTable:
    case ExportTable:
    case ImportTable:
      progress();
      break;
    case VerifyTable:
    case RepairTable:
    case UpgradeTable:
      if (wanted.Progress)
        s.SetSteppedProgressHandler(this, [](void* data, const std::string& step, uint16_t percent) {
          ThreadOf(data).SendStepProgress(step, percent);
        });
      if (wanted.Log)
        s.SetLogHandler(this, [](void* data, const std::string& line) { ThreadOf(data).SendLogMessage(line); });
      break;
    default:
      break;
  }
}

}  // namespace tarn
