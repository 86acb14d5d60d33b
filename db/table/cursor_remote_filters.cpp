// TRemoteCursor: the cursor's filters on the server.  The cursor keeps its
// filter list; the server keeps each filter's work under the handle it gives.
#include <algorithm>
#include <cstring>

#include "db/engine/core/data_engine.h"
#include "db/engine/remote/remote_client.h"
#include "db/table/cursor_remote.h"
#include "platform/rtl/scope_fail.h"

namespace tarn {

namespace {
// Servers before this version read one more (zero) byte after the run-after flag.
constexpr uint64_t kFilterFlagsVersion = 41100;
// Servers from this version on send the build time of an activation.
constexpr uint64_t kFilterBuildTimeVersion = 40600;
}  // namespace

TCursorFilter* TRemoteCursor::AddFilter(std::unique_ptr<TCursorFilter> filter) {
  TCursorFilter* added = AddToFilterList(std::move(filter));
  {
    rtl::TScopeFail drop([&] {
      filters_.erase(std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == added; }));
    });
    SendFilter(*added);
  }
  return added;
}

void TRemoteCursor::SendFilter(TCursorFilter& filter) {
  const uint64_t version = client_.ServerVersion();
  std::vector<uint8_t> tree;
  if (!filter.IsRecordCallback() && filter.WireTree(tree, version)) {
    Call(
        REQUEST_ADDEXPRFILTER,
        [&](TRemoteMessage& m) {
          m.WriteI32(server_handle_);
          m.WriteU32(static_cast<uint32_t>(tree.size()));
          m.WriteValue(tree.data(), tree.size());
          m.WriteBool(true);  // the server's filter owns its tree
          m.WriteBool(filter.RunAfter);
          if (version < kFilterFlagsVersion) m.WriteU8(0);
          m.WriteBool(filter.UseCosts);
        },
        [&](TRemoteMessage& r) {
          filter.ServerHandle = r.ReadI32();
          filter.OptimizeLevel = r.ReadU8();
        });
    return;
  }
  Call(
      REQUEST_ADDCALLBACKFILTER,
      [&](TRemoteMessage& m) {
        m.WriteI32(server_handle_);
        m.WriteBool(filter.RunAfter);
        if (version < kFilterFlagsVersion) m.WriteU8(0);
        m.WriteBool(filter.UseCosts);
      },
      [&](TRemoteMessage& r) { filter.ServerHandle = r.ReadI32(); });
}

// The filter (nullptr: every filter) must be one of the cursor's: 10050.
void TRemoteCursor::MarkFilters(TCursorFilter* filter, bool active) {
  bool found = filter == nullptr;
  for (const auto& f : filters_) {
    if (filter && f.get() != filter) continue;
    f->Active = active;
    found = true;
  }
  if (!found) RaiseError(TARN_NOSUCHFILTER);
}

void TRemoteCursor::ActivateFilter(TCursorFilter* filter) {
  MarkFilters(filter, true);
  Call(
      REQUEST_ACTIVATEFILTER,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteI32(filter ? filter->ServerHandle : 0);
      },
      [&](TRemoteMessage& r) {
        if (client_.ServerVersion() >= kFilterBuildTimeVersion) {
          uint64_t bits = 0;
          r.ReadExact(&bits, sizeof bits);
          std::memcpy(&filter_build_time_, &bits, sizeof bits);
        }
        ReceiveCursorState(r);
      });
}

void TRemoteCursor::DeactivateFilter(TCursorFilter* filter) {
  MarkFilters(filter, false);
  Call(
      REQUEST_DEACTIVATEFILTER,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteI32(filter ? filter->ServerHandle : 0);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

void TRemoteCursor::DropFilter(TCursorFilter* filter) {
  auto& list = filters_;
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.get() == filter; });
  if (filter && it == list.end()) RaiseError(TARN_NOSUCHFILTER);
  const int32_t server_handle = filter ? filter->ServerHandle : 0;
  if (filter) list.erase(it);
  else list.clear();
  Call(
      REQUEST_DROPFILTER,
      [&](TRemoteMessage& m) {
        WritePosition(m);
        m.WriteI32(server_handle);
      },
      [&](TRemoteMessage& r) { ReceiveCursorState(r); });
}

}  // namespace tarn
