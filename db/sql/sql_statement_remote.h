// TRemoteStatement: the remote form of an SQL statement.
//
// A statement of a remote session holds only the server's statement handle
// and forwards each operation as one request: create (790), prepare (800),
// execute (810), free (820) and save the result (830).  While it waits it
// serves the server's callbacks through the statement's handler slots: query
// progress (3, the abort byte answered), progress (2), stepped progress (4),
// log lines (5) and data lost (6, continue and stop asking answered).  A
// SELECT's result is a cursor the server made: it arrives with the prepare's
// reply and its state is renewed by every execute; its computed columns come
// with their expressions, which fill them as on a local cursor.  Transactions a statement
// starts or ends on the server are followed by the local database object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine/protocol/remote_transport.h"

namespace tarn {

class TCursorBase;
class TDataDirectory;
class TExpressionComputedFields;
class TQueryStatement;
class TRemoteClient;
class TRemoteCursor;
class TRemoteMessage;
struct TStatementParams;

class TRemoteStatement {
 public:
  explicit TRemoteStatement(TQueryStatement& statement, TRemoteClient& client);
  // Frees the server's statement and the result; nothing raised gets out.
  ~TRemoteStatement();
  TRemoteStatement(const TRemoteStatement&) = delete;
  TRemoteStatement& operator=(const TRemoteStatement&) = delete;

  int32_t Handle() const { return handle_; }
  void Prepare(std::string_view text, int32_t line, int32_t column);
  // progress, data lost and log: whether the caller has those handlers.
  TCursorBase* Execute(const TStatementParams& params, bool want_plan, std::string& plan_text);
  void SaveResult(const std::string& database_name, const std::string& table_name, bool flag);
  TCursorBase* ResultCursor() const;
  TDataDirectory* ResultDatabase() const { return result_database_; }

 private:
  void Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
            const std::function<void(TRemoteMessage&)>& read = {});
  bool ServeCallback(TRemoteCallbackKind kind, TRemoteTransport& transport);
  void OpenResult(TRemoteMessage& reply);
  void CloseResult();
  void WriteParams(TRemoteMessage& m, const TStatementParams& params) const;
  bool WantsProgress() const;

  TQueryStatement& statement_;
  TRemoteClient& client_;
  int32_t handle_ = 0;
  TDataDirectory* result_database_ = nullptr;
  // Before the cursor, which is freed first and points at it.
  std::unique_ptr<TExpressionComputedFields> computed_;
  std::unique_ptr<TRemoteCursor> result_cursor_;
};

}  // namespace tarn
