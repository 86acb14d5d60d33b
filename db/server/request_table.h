// A port's requests as one table: each code with its handler, the state the
// connection must be in, the database right it needs and whether it may free
// an object.  TBaseThread::DispatchRequest serves a request by its entry:
//
// - A code without an entry, or a connection not in the entry's state, gets
//   11308 (ReplyNotLoggedIn) and nothing else happens.
// - An entry with a right: the database of the first handle the request
//   names (a database, a cursor's or a statement's) must grant it, else
//   11288, before any value after that handle is read.  A handler that
//   named no such handle has its request answered 11279.
// - An entry that frees objects is refused (11308) while a handler waits
//   for a callback answer, as that handler may still use them.
// - Any exception of the handler becomes the error reply; a refused
//   handshake closes the connection after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "db/engine/data_session.h"

namespace tarn {

class TBaseThread;

enum class TRequestState : uint8_t {
  Any,        // served in every state
  Handshake,  // only before the connection has a session
  Session,    // a session without a user
  LoggedIn,   // a session with a user
};

struct TRequest {
  using THandler = void (*)(TBaseThread& thread, uint16_t code);
  TRequest(uint16_t code, THandler handler, TRequestState state = TRequestState::LoggedIn,
           std::optional<TDatabaseRight> right = std::nullopt, bool frees_objects = false)
      : Code(code), Handler(handler), State(state), Right(right), FreesObjects(frees_objects) {}

  uint16_t Code;
  // Reads the request and builds its reply; none: nothing is done (and a
  // PING is never answered).
  THandler Handler;
  TRequestState State;
  std::optional<TDatabaseRight> Right;
  bool FreesObjects;
};

class TRequestTable {
 public:
  explicit TRequestTable(std::vector<TRequest> requests);
  // The entry of code, or nullptr.
  const TRequest* Find(uint16_t code) const;
  // Every entry, in the order of their codes.
  std::span<const TRequest> All() const { return requests_; }

 private:
  std::vector<TRequest> requests_;
};

// A table's handler made of a member of the port's thread, which takes the
// request code or nothing.
template <class TThread, auto Member>
void Serve(TBaseThread& thread, uint16_t code) {
  auto& port_thread = static_cast<TThread&>(thread);
  if constexpr (std::is_invocable_v<decltype(Member), TThread&, uint16_t>)
    (port_thread.*Member)(code);
  else
    (port_thread.*Member)();
}

}  // namespace tarn
