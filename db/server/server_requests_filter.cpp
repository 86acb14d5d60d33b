// Data-port requests on a cursor's filters: expression filters sent as
// serialized trees, callback filters that ask the client about each record
// (callback kind 1), and dropping, activating and deactivating them.
//
// A filter's handle is a number the cursor's filter list keeps with the
// filter (its ServerHandle), unique among that cursor's filters; handle 0
// names every filter of the cursor.  A handle the cursor does not hold is
// 10050, whatever it may name elsewhere.
#include <algorithm>
#include <bit>
#include <chrono>

#include "db/engine/protocol/request_codes.h"
#include "db/expr/expression_filter.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {

// Clients before this version send one more byte after the run-after flag.
constexpr int64_t kFilterFlagsVersion = 41100;
// Clients from this version on get the time an activation took.
constexpr int64_t kFilterBuildTimeVersion = 40600;
constexpr uint16_t kFilterRecordCallback = 1;

int32_t NewFilterHandle(const TDataCursor& cursor) {
  int32_t highest = 0;
  for (int n = 0; n < cursor.FilterCount(); ++n) highest = std::max(highest, cursor.Filter(n)->ServerHandle);
  return highest + 1;
}

// nullptr for handle 0 (every filter).
TCursorFilter* FindFilter(const TDataCursor& cursor, int32_t handle) {
  if (handle == 0) return nullptr;
  for (int n = 0; n < cursor.FilterCount(); ++n)
    if (cursor.Filter(n)->ServerHandle == handle) return cursor.Filter(n);
  cursor.RaiseError(TARN_NOSUCHFILTER);
}

}  // namespace

void TServerThread::HandleAddExprFilter() {
  TDataCursor* cursor = ReadOpenCursor();
  const uint32_t length = ReadU32();
  if (length > kRemoteDefaultMaxMessage) RaiseEngineError(TARN_UNCOMPRESS);
  const std::string tree = ReadExact(length);
  ReadBool();  // the tree is always the filter's own here
  TExpressionFilterOptions options;
  options.RunAfter = ReadBool();
  if (client_version_ < kFilterFlagsVersion) ReadU8();
  options.Costs = ReadBool();
  const auto* bytes = reinterpret_cast<const uint8_t*>(tree.data());
  const int32_t handle = NewFilterHandle(*cursor);
  TCursorFilter* filter = AddSerializedFilter(*cursor, {bytes, tree.size()},
                                              static_cast<int32_t>(client_version_), options);
  filter->ServerHandle = handle;
  BeginReply(0);
  Reply().WriteI32(handle);
  Reply().WriteU8(static_cast<uint8_t>(filter->Level()));
}

void TServerThread::HandleAddCallbackFilter() {
  TDataCursor* cursor = ReadOpenCursor();
  const bool run_after = ReadBool();
  if (client_version_ < kFilterFlagsVersion) ReadU8();
  ReadBool();  // costs: a callback filter has no tree to estimate
  // The filter outlives this request: it asks whichever thread serves the
  // session when it runs (a reconnect brings a new one).
  TServerSession* session = ServerSession();
  const int32_t handle = NewFilterHandle(*cursor);
  TCursorFilter* filter = AddCallbackFilter(
      *cursor,
      [session](uint16_t size, const uint8_t* record, int32_t record_no) {
        auto* thread = static_cast<TServerThread*>(session->Thread);
        return thread != nullptr && thread->FilterRecordCallback(size, record, record_no);
      },
      run_after);
  filter->ServerHandle = handle;
  BeginReply(0);
  Reply().WriteI32(handle);
}

void TServerThread::HandleFilterState(uint16_t code) {
  TDataCursor* cursor = ReadOpenCursor();
  SyncToClientPosition(*cursor);
  TCursorFilter* filter = FindFilter(*cursor, ReadI32());
  double seconds = 0;
  switch (code) {
    case REQUEST_DROPFILTER:
      cursor->DropFilter(filter);
      break;
    case REQUEST_ACTIVATEFILTER: {
      const auto start = std::chrono::steady_clock::now();
      cursor->ActivateFilter(filter);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    default:
      cursor->DeactivateFilter(filter);
      break;
  }
  BeginReply(0);
  if (code == REQUEST_ACTIVATEFILTER && client_version_ >= kFilterBuildTimeVersion)
    Reply().WriteU64(std::bit_cast<uint64_t>(seconds));
  WriteCursorState(*cursor);
}

bool TServerThread::FilterRecordCallback(uint16_t record_size, const uint8_t* record, int32_t record_no) {
  bool accepted = false;
  Callback(
      kFilterRecordCallback, true,
      [&](TRemoteMessage& m) {
        m.WriteValue(record, record_size);
        m.WriteI32(record_no);
      },
      [&](TRemoteMessage& r) { accepted = r.ReadU8() != 0; });
  return accepted;
}

}  // namespace tarn
