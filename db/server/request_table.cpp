// The request table of a port and TBaseThread's dispatch by it
// (request_table.h).
#include "db/server/request_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "db/server/base_thread.h"
#include "db/server/server_session.h"

namespace tarn {

TRequestTable::TRequestTable(std::vector<TRequest> requests) : requests_(std::move(requests)) {
  std::sort(requests_.begin(), requests_.end(),
            [](const TRequest& a, const TRequest& b) { return a.Code < b.Code; });
  const auto twice = std::adjacent_find(requests_.begin(), requests_.end(),
                                        [](const TRequest& a, const TRequest& b) { return a.Code == b.Code; });
  // A fault of the table as compiled in, not of any request: an assertion.
  if (twice != requests_.end())
    throw std::logic_error("request " + std::to_string(twice->Code) + " is in the table twice");
}

const TRequest* TRequestTable::Find(uint16_t code) const {
  const auto it = std::lower_bound(requests_.begin(), requests_.end(), code,
                                   [](const TRequest& r, uint16_t c) { return r.Code < c; });
  return it != requests_.end() && it->Code == code ? &*it : nullptr;
}

bool TBaseThread::Admits(TRequestState state) const {
  switch (state) {
    case TRequestState::Any:
      return true;
    case TRequestState::Handshake:
      return !session_;
    case TRequestState::Session:
      return session_ && session_->UserName.empty();
    case TRequestState::LoggedIn:
      return LoggedIn();
  }
  return false;
}

void TBaseThread::DispatchRequest(uint16_t code) {
  const TRequest* request = Requests().Find(code);
  // A request served inside a callback wait has its own entry; the waiting
  // one gets its own back.
  struct TRestore {
    TServing& serving;
    TServing outer;
    ~TRestore() { serving = outer; }
  } restore{serving_, serving_};
  serving_ = {request, false};
  try {
    if (!request || !Admits(request->State)) return ReplyNotLoggedIn();
    if (!request->Handler) return;
    request->Handler(*this, code);
    // An assertion on the handler's code: it must name the database its
    // right is checked on (the client sees an unknown server error).
    if (request->Right && !serving_.RightTaken)
      throw std::logic_error("request " + std::to_string(code) + " named no database for its right");
  } catch (const std::exception& e) {
    if (request && !session_ && request->State == TRequestState::Handshake) CloseAfterReply();
    ReplyError(e);
  }
}

bool TBaseThread::FreesObjects(uint16_t code) const {
  const TRequest* request = Requests().Find(code);
  return request && request->FreesObjects;
}

std::optional<TDatabaseRight> TBaseThread::TakeRequestRight() {
  if (!serving_.Request || serving_.RightTaken) return std::nullopt;
  serving_.RightTaken = true;
  return serving_.Request->Right;
}

}  // namespace tarn
