// TRemoteStatement: the statement requests, their callbacks and the result
// cursor the server made.
#include "db/sql/sql_statement_remote.h"

#include <cstring>

#include "db/engine/data_directory.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/data_session.h"
#include "db/engine/remote/remote_client.h"
#include "db/engine/protocol/request_codes.h"
#include "db/expr/computed_field_expressions.h"
#include "db/sql/sql_statement.h"
#include "db/sql/sql_syntax.h"
#include "db/table/cursor_factory.h"
#include "db/table/cursor_remote.h"
#include "db/table/data_cursor.h"

namespace tarn {

namespace {
// Server versions from which a request or reply carries more values.
constexpr uint64_t kTargetNameVersion = 40100;       // prepare: the target table's name
// Compared with > where the other versions use >=, so a server of exactly 40300 sends no count.
// remote_param_count_ is then left as it was.
constexpr uint64_t kParamCountAbove = 40300;         // prepare: the parameter count
constexpr uint64_t kTransactionTablesVersion = 40600;  // execute: a started transaction's tables
constexpr uint64_t kPositionVersion = 40900;         // prepare: line and column
constexpr uint64_t kPlanVersion = 41100;             // execute: plan and handler flags
// Only a live result carries this handle; for an older server OpenResult uses 0.
constexpr uint64_t kResultDatabaseHandleVersion = 42400;
// The database object of a result that is a table of the server's own.
constexpr const char* kRemoteQueryDatabase = "Remote_Query";

[[noreturn]] void RaiseStatementError(const TDataDirectory& database, const std::string& detail) {
  GetEngine().RaiseError(TARN_SQLEXEC, {.DatabaseName = database.GetDisplayName(), .Detail = detail});
}
}  // namespace

// Creates the server's half of the statement at once, because each later request names it by
// handle_. If the request throws, the constructor fails and the destructor does not run, so no
// free request is sent for a handle that was never received.
TRemoteStatement::TRemoteStatement(TQueryStatement& statement, TRemoteClient& client)
    : statement_(statement), client_(client) {
  Call(
      REQUEST_CREATESTMT, [&](TRemoteMessage& m) { m.WriteI32(statement_.Database()->RemoteHandle); },
      [&](TRemoteMessage& r) { handle_ = r.ReadI32(); });
}

// Two separate try blocks, so that a failed free request does not keep the local result from being
// closed.
TRemoteStatement::~TRemoteStatement() {
  try {
    Call(REQUEST_FREESTMT, [&](TRemoteMessage& m) { m.WriteI32(handle_); });
  } catch (...) {
    // A destructor must not throw; a statement the server cannot free goes with its session.
  }
  try {
    CloseResult();
  } catch (...) {
    // A destructor must not throw; the result is released with the statement.
  }
}

// The one way to the server for this class. It adds ServeCallback to each request, so the server
// can report progress or ask a question before its reply is complete.
void TRemoteStatement::Call(uint16_t code, const std::function<void(TRemoteMessage&)>& write,
                            const std::function<void(TRemoteMessage&)>& read) {
  client_.Call(code, write, read, [this](TRemoteCallbackKind kind, TRemoteTransport& transport) {
    return ServeCallback(kind, transport);
  });
}

// Values must be read in the order the server wrote them, also when no handler is set.
// QueryProgress and DataLost are questions and send an answer back; the other kinds only report.
// False means that the kind is not one a statement serves.
bool TRemoteStatement::ServeCallback(TRemoteCallbackKind kind, TRemoteTransport& transport) {
  TRemoteMessage& reply = transport.Reply();
  TQueryStatement& s = statement_;
  switch (kind) {
    case TRemoteCallbackKind::Progress:
      s.ReportProgress(static_cast<uint16_t>(reply.ReadU32()));
      return true;
    case TRemoteCallbackKind::QueryProgress: {
      const auto percent = static_cast<uint16_t>(reply.ReadU32());
      // Starts from the server's own value, so without a handler the answer returns that value
      // unchanged.
      bool abort = reply.ReadBool();
      if (s.query_progress_.Code) s.query_progress_.Code(s.query_progress_.Data, percent, abort);
      transport.SendCallbackResponse([&](TRemoteMessage& m) { m.WriteBool(abort); });
      return true;
    }
    case TRemoteCallbackKind::SteppedProgress: {
      const std::string step = reply.ReadText(255);
      const auto percent = static_cast<uint16_t>(reply.ReadU32());
      if (s.stepped_.Code) s.stepped_.Code(s.stepped_.Data, step, percent);
      return true;
    }
    case TRemoteCallbackKind::LogMessage:
      s.ReportLog(reply.ReadText(255));
      return true;
    case TRemoteCallbackKind::DataLost: {
      const auto cause = static_cast<uint8_t>(reply.ReadU32());
      const std::string context = reply.ReadText(255);
      // Both answers start as the server proposes them, and a handler may change either. They go
      // back in the same order, go_on first.
      bool go_on = reply.ReadBool();
      bool stop_asking = reply.ReadBool();
      if (s.data_lost_.Code) s.data_lost_.Code(s.data_lost_.Data, cause, context, go_on, stop_asking);
      transport.SendCallbackResponse([&](TRemoteMessage& m) {
        m.WriteBool(go_on);
        m.WriteBool(stop_asking);
      });
      return true;
    }
    default:
      return false;
  }
}

void TRemoteStatement::Prepare(std::string_view text, int32_t line, int32_t column) {
  const uint64_t version = client_.ServerVersion();
  TQueryStatement& s = statement_;
  Call(
      REQUEST_PREPARESTMT,
      [&](TRemoteMessage& m) {
        m.WriteI32(handle_);
        m.WriteU32(static_cast<uint32_t>(text.size()));
        m.WriteText(text);
        m.WriteBool(s.RequestLive);
        m.WriteI32(s.MaxRowCount);
        if (version >= kPositionVersion) {
          m.WriteI32(line);
          m.WriteI32(column);
        }
      },
      [&](TRemoteMessage& r) {
        // The flags are stored first because the rest of the reply depends on them: the type
        // decides whether a result or a target name follows, and OpenResult looks at LiveResult
        // and AllColumns.
        s.StatementType = static_cast<TSqlStatementType>(r.ReadU8());
        s.LiveResult = r.ReadBool();
        s.ResultOnSourceCursor = r.ReadBool();
        s.AllColumns = r.ReadBool();
        if (version > kParamCountAbove) {
          const uint32_t count = r.ReadU32();
          // A count above the limit of 1024 is refused before it is stored, so ParamCount never
          // reports it.
          if (count > kMaxStatementParams) GetEngine().RaiseError(TARN_UNCOMPRESS);
          s.remote_param_count_ = count;
        }
        if (s.StatementType == TSqlStatementType::Select) {
          // A statement may be prepared again, so the earlier result is closed before its members
          // are overwritten. Cursor pointers handed out before this are invalid afterwards.
          CloseResult();
          OpenResult(r);
          return;
        }
        s.TargetTableName = version >= kTargetNameVersion ? r.ReadText(255) : std::string();
      });
}

// Continues reading the prepare reply where Prepare stopped. The order is fixed: the database name
// (live only), its handle (live and new enough server), the cursor's parameters, and the field
// definitions (live with chosen columns only). A read left out or added here would shift all that
// follow.
void TRemoteStatement::OpenResult(TRemoteMessage& reply) {
  TQueryStatement& s = statement_;
  TDataSession& session = *s.Database()->Session;
  const std::string name = s.LiveResult ? reply.ReadText(255) : std::string(kRemoteQueryDatabase);
  const int32_t database_handle =
      s.LiveResult && client_.ServerVersion() >= kResultDatabaseHandleVersion ? reply.ReadI32() : 0;
  result_database_ = session.OpenDataDir(name, "", {.NoServerRequest = true});
  // A directory that already has a server handle keeps it. For a canned result database_handle is
  // 0, so this changes nothing.
  if (result_database_->RemoteHandle == 0) result_database_->RemoteHandle = database_handle;
  result_cursor_ = NewServerMadeCursor(result_database_);
  result_cursor_->ReceiveCursorParams(reply);
  // When all columns are selected no field definitions are read. Otherwise they may bring
  // expression trees for computed columns, which computed_ then serves on this cursor.
  if (s.LiveResult && !s.AllColumns) {
    TRemoteCursor& remote = *result_cursor_;
    remote.ReceiveFieldDefs(reply);
    if (!remote.ComputedTrees.empty())
      computed_ = std::make_unique<TExpressionComputedFields>(
          *result_cursor_, remote.ComputedTrees, static_cast<int32_t>(client_.ServerVersion()));
  }
}

// Each part is tested first, so a call with nothing open does nothing. The cursor goes before the
// directory it was made on.
void TRemoteStatement::CloseResult() {
  if (result_cursor_) {
    result_cursor_->CloseCursor();
    result_cursor_.reset();
  }
  computed_.reset();
  if (result_database_) {
    TDataDirectory* database = result_database_;
    // Cleared before the close, so that if CloseDataDir throws, a later CloseResult does not close
    // the same directory again.
    result_database_ = nullptr;
    database->Session->CloseDataDir(database, true);
  }
}

// Count, descriptors, then each value (has-value byte and value, the BLOB
// slots as length and list index) and a BLOB's bytes as one more value.
void TRemoteStatement::WriteParams(TRemoteMessage& m, const TStatementParams& params) const {
  const std::size_t count = params.Descriptors.size();
  // Tested before the count is narrowed to 16 bits; anything up to 1024 fits.
  if (count > kMaxStatementParams) RaiseStatementError(*statement_.Database(), "Too many parameters");
  m.WriteU16(static_cast<uint16_t>(count));
  for (const TFieldDescriptor& d : params.Descriptors) m.WriteValue(d.Data.data(), d.Data.size());
  for (std::size_t i = 0; i < count; ++i) {
    const TFieldDescriptor& d = params.Descriptors[i];
    const bool blob = d.DataType() == TEngineDataType::Blob;
    const std::size_t size = blob ? 8 : d.PhysicalSize();
    const std::size_t offset = d.Offset();
    // Has to come before the pointer is formed and read. The 1 is the has-value byte: a 4-byte
    // value at offset 10 needs a buffer of at least 15 bytes, a BLOB slot there needs 19.
    if (offset + 1 + size > params.Buffer.size())
      RaiseStatementError(*statement_.Database(),
                          "Invalid parameter descriptor for parameter " + std::to_string(i + 1));
    const uint8_t* v = params.Buffer.data() + offset;
    m.WriteValue(v, 1 + size);
    if (!blob) continue;
    uint32_t length = 0, index = 0;
    std::memcpy(&length, v + 1, 4);
    std::memcpy(&index, v + 5, 4);
    // A NULL BLOB still sends an empty second value, so each BLOB parameter takes up two values in
    // the message. Its length and index are not checked, as they are not used.
    if (v[0] == 0) {
      m.WriteValue(nullptr, 0);
      continue;
    }
    // The index is tested first because the second half reads Blobs[index]. A length shorter than
    // the BLOB is accepted, and then only that many bytes are sent.
    if (index >= params.Blobs.size() || length > params.Blobs[index].size())
      RaiseStatementError(*statement_.Database(), "Invalid BLOB value for parameter " + std::to_string(i + 1));
    m.WriteValue(params.Blobs[index].data(), length);
  }
}

// Null until a SELECT has been prepared. The cursor stays owned by this object.
TCursorBase* TRemoteStatement::ResultCursor() const { return result_cursor_.get(); }

// Sends the parameters, stores the reply in the statement and then brings the local database's
// transaction state in line with the server's.
TCursorBase* TRemoteStatement::Execute(const TStatementParams& params, bool want_plan,
                                       std::string& plan_text) {
  const uint64_t version = client_.ServerVersion();
  TQueryStatement& s = statement_;
  s.WantPlan = want_plan;
  // Filled while the reply is read and used after Call has returned. with_tables tells an empty
  // list from a server too old to send one, for which nullptr is passed on.
  std::vector<std::string> tables;
  bool with_tables = false;
  Call(
      REQUEST_EXECUTESTMT,
      [&](TRemoteMessage& m) {
        m.WriteI32(handle_);
        WriteParams(m, params);
        if (version >= kPlanVersion) {
          m.WriteBool(want_plan);
          m.WriteBool(WantsProgress());
          m.WriteBool(s.data_lost_.Code != nullptr);
          m.WriteBool(s.log_.Code != nullptr);
        }
      },
      [&](TRemoteMessage& r) {
        // The time travels as the 8 raw bytes of a double; memcpy takes them over bit for bit,
        // with no conversion from an integer.
        uint64_t seconds = 0;
        r.ReadExact(&seconds, sizeof seconds);
        std::memcpy(&s.ExecutionTime, &seconds, sizeof seconds);
        s.RowsAffected = r.ReadI32();
        if (version >= kPlanVersion && want_plan) {
          const uint32_t length = r.ReadU32();
          const std::string_view plan = r.ReadView(r.BytesLeft());
          // The announced length must match what is really there, and this is checked before
          // plan_text is touched. When no plan was asked for, or the server is too old, plan_text
          // keeps its earlier content.
          if (plan.size() != length) GetEngine().RaiseError(TARN_UNCOMPRESS);
          plan_text.assign(plan);
        }
        // Each run reuses the cursor that Prepare opened, so the caller gets the same pointer
        // every time. BLOBs and filters left from the previous run are dropped before the new
        // state is read over them.
        if (s.StatementType == TSqlStatementType::Select && result_cursor_) {
          TRemoteCursor& cursor = *result_cursor_;
          cursor.FreeAllBlobs(true, true);
          cursor.DropFiltersLocally();
          cursor.ReceiveCursorState(r);
        }
        if (s.StatementType == TSqlStatementType::StartTransaction && version >= kTransactionTablesVersion) {
          tables = r.ReadTextList();
          with_tables = true;
        }
      });
  TDataDirectory& database = *s.Database();
  using TChange = TDataDirectory::TServerTransaction;
  // Reached only when Call returned normally, so a request that throws leaves the local
  // transaction state as it was.
  if (s.StatementType == TSqlStatementType::StartTransaction)
    database.FollowServerTransaction(TChange::Started, with_tables ? &tables : nullptr);
  else if (s.StatementType == TSqlStatementType::Rollback)
    database.FollowServerTransaction(TChange::RolledBack);
  else if (s.StatementType == TSqlStatementType::Commit)
    database.FollowServerTransaction(TChange::Committed);
  return s.StatementType == TSqlStatementType::Select ? result_cursor_.get() : nullptr;
}

// The server's progress of a statement is query progress for SELECT,
// INSERT, UPDATE and DELETE, stepped progress for VERIFY, REPAIR and UPGRADE
// and percent progress for the others: the flag asks for the one the type has.
bool TRemoteStatement::WantsProgress() const {
  const TQueryStatement& s = statement_;
  if (IsRowStatement(s.StatementType)) return s.query_progress_.Code != nullptr;
  // A range test on the enumeration: it relies on the VERIFY, REPAIR and UPGRADE types standing
  // next to each other, and a type inserted between them would ask for stepped progress too.
  if (s.StatementType >= TSqlStatementType::VerifyTable && s.StatementType <= TSqlStatementType::UpgradeTable)
    return s.stepped_.Code != nullptr;
  return s.progress_.Code != nullptr;
}

// Database, then table: the order both sides keep.
void TRemoteStatement::SaveResult(const std::string& database_name, const std::string& table_name,
                                  bool flag) {
  // No reply values are read. Progress that the server reports during the request arrives through
  // ServeCallback.
  Call(REQUEST_SAVERESULT, [&](TRemoteMessage& m) {
    m.WriteI32(handle_);
    m.WriteText(database_name);
    m.WriteText(table_name);
    m.WriteBool(flag);
  });
}

}  // namespace tarn
