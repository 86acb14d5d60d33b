// Data-port requests on SQL statements (create, prepare, execute, free, save
// the result) and server procedures, with the result cursors the server
// makes for a SELECT and the parameter lists both carry.
//
// A SELECT's result is a cursor of the server's: a live result is the source
// table's own cursor, any other a temporary table in the session's private
// folder.  The client takes it over from the prepare's reply (its handle,
// table, open-mode flags, description, state and columns) and reads it with
// the ordinary cursor requests; the statement frees it.  Statement callbacks
// go to the client by the statement's type: query progress (kind 3) for
// SELECT, INSERT, UPDATE and DELETE; percent progress (2) and data lost (6)
// for ALTER TABLE and CREATE INDEX; percent progress for OPTIMIZE, EXPORT and
// IMPORT; stepped progress (4) and log lines (5) for VERIFY, REPAIR and
// UPGRADE.
#include <bit>
#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_table.h"
#include "db/engine/protocol/remote_param_list.h"
#include "db/engine/protocol/request_codes.h"
#include "db/server/configuration.h"
#include "db/server/data_server.h"
#include "db/server/server_session.h"
#include "db/server/server_thread.h"
#include "db/sql/sql_model.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/table/cursor_factory.h"
#include "db/table/data_cursor.h"
#include "platform/rtl/ansi_case.h"
#include "platform/rtl/scope_end.h"

namespace tarn {

namespace {

// Client versions from which a request or reply carries more values.
constexpr int64_t kTargetNameVersion = 40100;
constexpr int64_t kParamCountAbove = 40300;
constexpr int64_t kTransactionTablesVersion = 40600;
constexpr int64_t kPositionVersion = 40900;
constexpr int64_t kPlanVersion = 41100;
constexpr int64_t kResultDatabaseHandleVersion = 42400;
constexpr std::size_t kBlobParamSize = 8;  // length and list index after the has-value byte

bool IsBlob(const TFieldDescriptor& d) { return d.DataType() == TEngineDataType::Blob; }

// The statement's parameter list: count, definitions, then each value at its
// definition's offset in a buffer of the summed sizes; a BLOB value's data
// follows it as one more value and joins the BLOB list.  Every value is read
// before the buffer is made, so a list is never larger than its message.
TStatementParams ReadStatementParams(TRemoteMessage& m) {
  TStatementParams params;
  const uint16_t count = m.ReadU16();
  if (count > kMaxRemoteParams) RaiseEngineError(TARN_REMOTEINVREQUEST);
  params.Descriptors.resize(count);
  for (TFieldDescriptor& d : params.Descriptors)
    if (m.ReadValue(d.Data.data(), d.Data.size()) != d.Data.size()) RaiseEngineError(TARN_UNCOMPRESS);
  std::vector<std::string> values(count);
  std::size_t buffer_size = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDescriptor& d = params.Descriptors[i];
    const std::size_t size = 1 + (IsBlob(d) ? kBlobParamSize : d.PhysicalSize());
    const std::string_view value = m.ReadView(size);
    if (value.size() != size) RaiseEngineError(TARN_UNCOMPRESS);
    values[i].assign(value);
    buffer_size += size;
    if (!IsBlob(d)) continue;
    const std::string_view data = m.ReadView(m.BytesLeft());
    uint32_t length = 0;
    std::memcpy(&length, values[i].data() + 1, 4);
    if (value[0] != 0 && data.size() != length) RaiseEngineError(TARN_UNCOMPRESS);
    const auto index = static_cast<uint32_t>(params.Blobs.size());
    std::memcpy(values[i].data() + 5, &index, 4);
    params.Blobs.emplace_back(data);
  }
  params.Buffer.assign(buffer_size, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = params.Descriptors[i].Offset();
    if (offset + values[i].size() > buffer_size) RaiseEngineError(TARN_REMOTEINVREQUEST);
    std::memcpy(params.Buffer.data() + offset, values[i].data(), values[i].size());
  }
  return params;
}

}  // namespace

TQueryStatement* TServerThread::ReadStatement() {
  const int32_t id = ReadI32();
  TDatabaseStatement* found =
      engine_.Handles().Find(THandle<TDatabaseStatement>{id}, &ServerSession()->Engine());
  auto* statement = dynamic_cast<TQueryStatement*>(found);
  if (!statement) RaiseEngineError(TARN_REMOTEINVREQUEST);
  AuthorizeRequest(statement->Database());
  return statement;
}

void TServerThread::HandleCreateStmt() {
  TDataDirectory* database = ReadDatabase();
  auto statement = std::make_unique<TQueryStatement>(database);
  BeginReply(0);
  Reply().WriteI32(statement->Handle().Id);
  statement.release();  // the database keeps it until FREESTMT or its close
}

void TServerThread::HandleFreeStmt() {
  delete ReadStatement();
  BeginReply(0);
}

void TServerThread::HandlePrepareStmt() {
  TQueryStatement* statement = ReadStatement();
  const uint32_t length = ReadU32();
  if (length > kRemoteDefaultMaxMessage) RaiseEngineError(TARN_UNCOMPRESS);
  const std::string text = ReadExact(length);
  const bool live = ReadBool();
  const int32_t max_rows = ReadI32();
  int32_t line = 1, column = 1;
  if (client_version_ >= kPositionVersion) {
    line = ReadI32();
    column = ReadI32();
  }
  statement->RequestLive = live;
  statement->SetMaxRowCount(max_rows);
  statement->Prepare(text, line, column);
  BeginReply(0);
  TRemoteMessage& r = Reply();
  r.WriteU8(static_cast<uint8_t>(statement->StatementType));
  r.WriteBool(statement->LiveResult);
  r.WriteBool(statement->ResultOnSourceCursor);
  r.WriteBool(statement->AllColumns);
  if (client_version_ > kParamCountAbove) r.WriteU32(static_cast<uint32_t>(statement->ParamCount()));
  if (statement->StatementType == TSqlStatementType::Select)
    WriteResultDescription(*statement);
  else if (client_version_ >= kTargetNameVersion)
    r.WriteText(std::string_view(statement->TargetTableName).substr(0, 255));
}

// A live result on a database of the configuration carries the user's rights
// there; the private result tables and "Memory" carry all.
void TServerThread::GrantResultRights(TQueryStatement& statement) {
  TCursorBase* cursor = statement.ResultCursor();
  if (!cursor) RaiseEngineError(TARN_REMOTEINVREQUEST);
  TDataDirectory* database = cursor->Database();
  TServerSession* session = ServerSession();
  TConfigRights rights = kAllRights;
  if (statement.LiveResult && !rtl::SameText(database->DatabaseName, "Memory"))
    rights = server_.Configuration().GetDatabaseRights(session->UserName, database->DatabaseName);
  session->DatabaseRights[database->Handle().Id] = rights;
}

void TServerThread::WriteCursorParams(TDataCursor& cursor, bool live) {
  TRemoteMessage& r = Reply();
  r.WriteI32(cursor.Handle().Id);
  r.WriteText(std::string_view(cursor.GetTableName()).substr(0, 255));
  r.WriteBool(cursor.Exclusive);
  // Temporary, SQL result, SQL source: a live result is counted among the
  // table's cursors on both sides, a result table is nobody else's.
  r.WriteBool(!live);
  r.WriteBool(true);
  r.WriteBool(live);
}

// The result's columns; a computed column's descriptor is followed by its
// expression in the wire form for the client's version (its length, then its
// bytes), with which the client fills the column as the server does.
void TServerThread::WriteFieldDefs(TDataCursor& cursor) {
  TRemoteMessage& r = Reply();
  const int count = cursor.GetFieldCount();
  const TComputedFieldEvaluator* evaluator = cursor.ComputedFieldEvaluator();
  r.WriteU16(static_cast<uint16_t>(count));
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = cursor.GetFieldDef(n);
    r.WriteValue(field.Data.data(), field.Data.size());
    if (field.Data[TFieldDescriptor::kComputedOffset] != 0) {
      const std::vector<uint8_t> tree =
          evaluator ? evaluator->SerializedExpression(n, static_cast<int32_t>(client_version_)) : std::vector<uint8_t>();
      r.WriteU32(static_cast<uint32_t>(tree.size()));
      r.WriteValue(tree.data(), tree.size());
    }
  }
}

void TServerThread::WriteResultDescription(TQueryStatement& statement) {
  GrantResultRights(statement);
  // The server runs its statements on its own sessions: their results are local.
  TDataCursor& cursor = LocalCursor(*statement.ResultCursor());
  TDataDirectory* database = cursor.Database();
  TRemoteMessage& r = Reply();
  const bool live = statement.LiveResult;
  if (live) {
    r.WriteText(database->DatabaseName);
    if (client_version_ >= kResultDatabaseHandleVersion) r.WriteI32(database->Handle().Id);
  }
  WriteCursorParams(cursor, live);
  if (!live || cursor.Table()->OpenCount == 1) WriteTableHeaders(cursor, database);
  WriteCursorState(cursor);
  r.WriteU8(cursor.GetActiveIndex());
  if (live && !statement.AllColumns) WriteFieldDefs(cursor);
}

void TServerThread::HandleExecuteStmt() {
  TQueryStatement* statement = ReadStatement();
  const TStatementParams params = ReadStatementParams(Request());
  bool plan = false, progress = false, data_lost = false, log = false;
  if (client_version_ >= kPlanVersion) {
    plan = ReadBool();
    progress = ReadBool();
    data_lost = ReadBool();
    log = ReadBool();
  }
  SetStatementCallbacks(*statement, {.Progress = progress, .DataLost = data_lost, .Log = log});
  std::string plan_text;
  statement->Execute(params, plan, plan_text);
  BeginReply(0);
  TRemoteMessage& r = Reply();
  r.WriteU64(std::bit_cast<uint64_t>(statement->ExecutionTime));
  r.WriteI32(statement->RowsAffected);
  if (client_version_ >= kPlanVersion && plan) {
    r.WriteU32(static_cast<uint32_t>(plan_text.size()));
    r.WriteText(plan_text);
  }
  if (statement->StatementType == TSqlStatementType::Select) {
    GrantResultRights(*statement);
    WriteCursorState(LocalCursor(*statement->ResultCursor()));
  }
  if (statement->StatementType == TSqlStatementType::StartTransaction &&
      client_version_ >= kTransactionTablesVersion) {
    std::vector<std::string> tables;
    const TDataQuery* query = statement->Query();
    if (query && query->TransactionTables)
      for (int i = 0; i < query->TransactionTables->Count(); ++i) tables.push_back(query->TransactionTables->Get(i));
    r.WriteTextList(tables);
  }
}

// The statement's result copied into a table of the database the client
// names (empty: where the result is), with percent progress (kind 2) when the
// client asks for it; the statement's database needs the create right.
void TServerThread::HandleSaveResult() {
  TQueryStatement* statement = ReadStatement();
  const std::string database = ReadText(255);
  const std::string table = ReadText(255);
  const bool progress = ReadBool();
  const std::string target = CopyTargetDirectory(database);
  SetStatementCallbacks(*statement, {});
  if (progress)
    statement->SetProgressHandler(this, [](void* data, uint16_t percent) {
      static_cast<TServerThread*>(data)->SendProgress(percent);
    });
  {
    rtl::TScopeEnd unhook([statement] { statement->SetProgressHandler(nullptr, nullptr); });
    statement->SaveResult(target, table, false);
  }
  BeginReply(0);
}

void TServerThread::HandleProcedure() {
  const std::string name = ReadText(255);
  TProcedureParams params;
  ReadRemoteParams(Request(), params);
  TServerSession* session = ServerSession();
  if (!server_.Configuration().CanExecuteProcedure(session->UserName, name))
    RaiseEngineError(11300, {.ProcedureName = name});
  TProcedureParams results;
  engine_.DoServerProcedure(&session->Engine(), name, params, results);
  BeginReply(0);
  WriteRemoteParams(Reply(), results);
}

}  // namespace tarn
