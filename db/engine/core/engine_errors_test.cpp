/*
 * Checks how the data engine turns an error code and a set of context values into a thrown
 * ETarnEngineError, and what state it keeps around a raise. Many cases go through Raise, which
 * calls RaiseError and hands the caught exception back for comparison. Engine state carries over
 * from one call to the next, and a raise uses up the last OS and socket errors, so a test that
 * wants them reported sets them first, on the raising thread. The remaining cases cover name and
 * text lookup, the mapping of system error numbers and the table version texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/engine/core/data_engine.h"
#include "db/engine/core/engine_error_exception.h"
#include "db/engine/core/engine_errors.h"
#include "platform/os/os_error.h"
#include "platform/rtl/exception.h"

namespace tarn {
namespace {

// One row of the expected table. The message is the complete exception text, prefix and number
// included, so a changed character in the engine's wording fails the row. An empty name stands for
// a code that has a text but for which GetErrorName returns nothing, as with 11299 to 11307.
struct ExpectedError {
  TEngineErrorCode code;
  const char* name;
  const char* message;
};

// Every code of the engine's error table, raised with the fixed context of
// RaiseFixed: RemoteName "srv1", UserName "usr2", DatabaseName "db3",
// TableName "tbl4", FieldName "fld5", IndexName "idx6", Detail "det7",
// ProcedureName "proc8", EventName "evt9", an OS error 11013, Line 3, Column 14.
const ExpectedError kExpected[] = {
    {0, "TARN_NONE", "Tarn Engine Error # 0 An unknown error occurred"},
    {8705, "TARN_BOF", "Tarn Engine Error # 8705 Beginning of table 'tbl4' unexpectedly encountered"},
    {8706, "TARN_EOF", "Tarn Engine Error # 8706 End of table 'tbl4' unexpectedly encountered"},
    {8708, "TARN_KEYORRECDELETED", "Tarn Engine Error # 8708 Record has been changed or deleted by another user, session, or table cursor in the table 'tbl4'"},
    {8709, "TARN_NOCURRREC", "Tarn Engine Error # 8709 No current record in the table 'tbl4'"},
    {8710, "TARN_RECNOTFOUND", "Tarn Engine Error # 8710 Record not found in the table 'tbl4'"},
    {8711, "TARN_ENDOFBLOB", "Tarn Engine Error # 8711 End of BLOB field in the table 'tbl4' reached prematurely"},
    {8961, "TARN_HEADERCORRUPT", "Tarn Engine Error # 8961 Header information corrupt in the table 'tbl4'"},
    {8962, "TARN_FILECORRUPT", "Tarn Engine Error # 8962 Data record buffers corrupt in the table 'tbl4'"},
    {8963, "TARN_MEMOCORRUPT", "Tarn Engine Error # 8963 BLOB block buffers corrupt in the table 'tbl4'"},
    {8965, "TARN_INDEXCORRUPT", "Tarn Engine Error # 8965 Index page buffers corrupt in the table 'tbl4'"},
    {9217, "TARN_READERR", "Tarn Engine Error # 9217 Error reading from the table or backup file 'tbl4'"},
    {9218, "TARN_WRITEERR", "Tarn Engine Error # 9218 Error writing to the table or backup file 'tbl4'"},
    {9477, "TARN_RECTOOBIG", "Tarn Engine Error # 9477 Maximum record size exceeded in the table 'tbl4'"},
    {9479, "TARN_TABLEFULL", "Tarn Engine Error # 9479 The table 'tbl4' is full and cannot contain any more data"},
    {9480, "TARN_DATABASEFULL", "Tarn Engine Error # 9480 The database 'db3' is full and cannot contain any more tables"},
    {9482, "TARN_INTERNALLIMIT", "Tarn Engine Error # 9482 Too many filters defined for the table 'tbl4'"},
    {9487, "TARN_INDEXLIMIT", "Tarn Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'tbl4'"},
    {9492, "TARN_FLDLIMIT", "Tarn Engine Error # 9492 Maximum or minimum limits on number of fields exceeded in the table 'tbl4'"},
    {9494, "TARN_OPENBLOBLIMIT", "Tarn Engine Error # 9494 Too many BLOBs opened in the table 'tbl4'"},
    {9498, "TARN_BLOBLIMIT", "Tarn Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'tbl4'"},
    {9729, "TARN_KEYVIOL", "Tarn Engine Error # 9729 Duplicate key found in the index 'idx6' of the table 'tbl4'"},
    {9730, "TARN_MINVALERR", "Tarn Engine Error # 9730 The value for the field 'fld5' in the table 'tbl4' is below the minimum allowable value"},
    {9731, "TARN_MAXVALERR", "Tarn Engine Error # 9731 The value for the field 'fld5' in the table 'tbl4' is above the maximum allowable value"},
    {9732, "TARN_REQDERR", "Tarn Engine Error # 9732 A value must be provided for the field 'fld5' in the table 'tbl4'"},
    {9985, "TARN_OUTOFRANGE", "Tarn Engine Error # 9985 Invalid field number or name 'fld5' specified for the table 'tbl4'"},
    {9993, "TARN_PRIMARYKEYREDEFINE", "Tarn Engine Error # 9993 A primary index is already defined for the table 'tbl4' and cannot be added again"},
    {9998, "TARN_INVALIDBLOBOFFSET", "Tarn Engine Error # 9998 Invalid BLOB offset into the table 'tbl4' specified"},
    {10000, "TARN_INVALIDFLDTYPE", "Tarn Engine Error # 10000 Invalid field definition specified for the field 'fld5' in the table 'tbl4'"},
    {10006, "TARN_INVALIDVCHKSTRUCT", "Tarn Engine Error # 10006 Invalid default expression or min/max constraint specified for the field 'fld5' in the table 'tbl4'"},
    {10010, "TARN_INDEXNAMEREQUIRED", "Tarn Engine Error # 10010 The secondary index name is missing or not specified for the table 'tbl4'"},
    {10015, "TARN_INVALIDPASSWORD", "Tarn Engine Error # 10015 Password provided for the table 'tbl4' is invalid"},
    {10022, "TARN_INVALIDINDEXNAME", "Tarn Engine Error # 10022 Invalid secondary index name 'idx6' specified for the table 'tbl4'"},
    {10023, "TARN_INVALIDIDXDESC", "Tarn Engine Error # 10023 Invalid field number 'fld5' specified in the index 'idx6' for the table 'tbl4'"},
    {10026, "TARN_INVALIDKEY", "Tarn Engine Error # 10026 Invalid key size specified in the index 'idx6' for the table 'tbl4'"},
    {10027, "TARN_INDEXEXISTS", "Tarn Engine Error # 10027 The secondary index 'idx6' already exists for the table 'tbl4'"},
    {10029, "TARN_INVALIDBLOBLEN", "Tarn Engine Error # 10029 Invalid BLOB length in the table 'tbl4'"},
    {10030, "TARN_INVALIDBLOBHANDLE", "Tarn Engine Error # 10030 Invalid BLOB handle for the table 'tbl4' specified"},
    {10031, "TARN_TABLEOPEN", "Tarn Engine Error # 10031 The table 'tbl4' is already in use"},
    {10038, "TARN_INVALIDFIELDNAME", "Tarn Engine Error # 10038 Invalid or duplicate field name 'fld5' specified for the table 'tbl4'"},
    {10050, "TARN_NOSUCHFILTER", "Tarn Engine Error # 10050 Invalid filter handle specified for the table 'tbl4'"},
    {10051, "TARN_INVALIDFILTER", "Tarn Engine Error # 10051 Filter error for the table 'tbl4' - det7 at line 3, column 14"},
    {10221, "TARN_LOCKREADLOCK", "Tarn Engine Error # 10221 Cannot read lock the lock file for the database 'db3'"},
    {10222, "TARN_LOCKREADUNLOCK", "Tarn Engine Error # 10222 Cannot read unlock the lock file for the database 'db3'"},
    {10223, "TARN_LOCKWRITELOCK", "Tarn Engine Error # 10223 Cannot write lock the lock file for the database 'db3'"},
    {10224, "TARN_LOCKWRITEUNLOCK", "Tarn Engine Error # 10224 Cannot write unlock the lock file for the database 'db3'"},
    {10225, "TARN_READLOCK", "Tarn Engine Error # 10225 Cannot read lock the table 'tbl4'"},
    {10226, "TARN_READUNLOCK", "Tarn Engine Error # 10226 Cannot read unlock the table 'tbl4'"},
    {10227, "TARN_WRITELOCK", "Tarn Engine Error # 10227 Cannot write lock the table 'tbl4'"},
    {10228, "TARN_WRITEUNLOCK", "Tarn Engine Error # 10228 Cannot write unlock the table 'tbl4'"},
    {10229, "TARN_TRANSLOCK", "Tarn Engine Error # 10229 Transaction cannot lock the database 'db3'"},
    {10230, "TARN_TRANSUNLOCK", "Tarn Engine Error # 10230 Transaction cannot unlock the database 'db3'"},
    {10241, "TARN_LOCKED", "Tarn Engine Error # 10241 Cannot lock the table 'tbl4'"},
    {10242, "TARN_UNLOCKFAILED", "Tarn Engine Error # 10242 Cannot unlock the table or record in the table 'tbl4'"},
    {10253, "TARN_NEEDEXCLACCESS", "Tarn Engine Error # 10253 The table 'tbl4' must be opened exclusively"},
    {10258, "TARN_RECLOCKFAILED", "Tarn Engine Error # 10258 Cannot lock record in the table 'tbl4'"},
    {10498, "TARN_NOTSUFFTABLERIGHTS", "Tarn Engine Error # 10498 Insufficient rights to the table 'tbl4', a password is required"},
    {10753, "TARN_NOTABLOB", "Tarn Engine Error # 10753 Invalid BLOB field 'fld5' specified for the table 'tbl4'"},
    {11010, "TARN_OSENOENT", "Tarn Engine Error # 11010 Table or backup file 'tbl4' does not exist"},
    {11012, "TARN_OSEMFILE", "Tarn Engine Error # 11012 Too many operating system files open while attempting to open the table 'tbl4'"},
    {11013, "TARN_OSEACCES", "Tarn Engine Error # 11013 Access denied to table or backup file 'tbl4'"},
    {11014, "TARN_OSEBADF", "Tarn Engine Error # 11014 Invalid operating system file handle for the table 'tbl4'"},
    {11016, "TARN_OSENOMEM", "Tarn Engine Error # 11016 There is insufficient operating system memory available for the current operation"},
    {11023, "TARN_OSENODEV", "Tarn Engine Error # 11023 Access denied to logical operating system device for the table 'tbl4'"},
    {11025, "TARN_OSENOTSAM", "Tarn Engine Error # 11025 The table or backup file 'tbl4' has been moved"},
    {11047, "TARN_OSUNKNOWN", "Tarn Engine Error # 11047 An unknown operating system error 11013 occurred with the table or backup file 'tbl4'"},
    {11276, "TARN_REMOTECOMMLOST", "Tarn Engine Error # 11276 The connection to the database server at 'srv1' has been lost"},
    {11277, "TARN_REMOTEENCRYPTREQ", "Tarn Engine Error # 11277 The database server at 'srv1' requires an encrypted connection"},
    {11279, "TARN_REMOTEUNKNOWN", "Tarn Engine Error # 11279 An unknown error ('det7') occurred with the connection to the database server at 'srv1', please check the server log"},
    {11280, "TARN_REMOTECONNECT", "Tarn Engine Error # 11280 A connection to the database server at 'srv1' cannot be established"},
    {11281, "TARN_REMOTENOLOGIN", "Tarn Engine Error # 11281 A connection to the database server at 'srv1' cannot be established, the server is not accepting new logins"},
    {11282, "TARN_REMOTEMAXCONNECT", "Tarn Engine Error # 11282 A connection to the database server at 'srv1' cannot be established, the maximum number of server or user connections has been reached"},
    {11283, "TARN_REMOTEADDRESSBLOCK", "Tarn Engine Error # 11283 A connection to the database server at 'srv1' cannot be established, the client address is blocked"},
    {11284, "TARN_REMOTECALLBACK", "Tarn Engine Error # 11284 An unknown error occurred"},
    {11285, "TARN_REMOTECALLBACKERR", "Tarn Engine Error # 11285 A server callback error occurred for the database server at 'srv1'"},
    {11286, "TARN_REMOTEVERSION", "Tarn Engine Error # 11286 A call to the database server at 'srv1' failed, the client engine version does not match the server"},
    {11287, "TARN_REMOTEINVLOGIN", "Tarn Engine Error # 11287 A connection to the database server at 'srv1' cannot be established, the login information provided is invalid"},
    {11288, "TARN_REMOTENOTAUTH", "Tarn Engine Error # 11288 The user 'usr2' is not authorized to perform this operation with the database 'db3' on the database server at 'srv1'"},
    {11289, "TARN_REMOTENOTADMIN", "Tarn Engine Error # 11289 The user 'usr2' is not authorized to perform administration functions on the database server at 'srv1'"},
    {11290, "TARN_REMOTEINVUSER", "Tarn Engine Error # 11290 The user name is either invalid or blank"},
    {11291, "TARN_REMOTENOUSER", "Tarn Engine Error # 11291 The user 'usr2' does not exist on the database server at 'srv1'"},
    {11292, "TARN_REMOTEDUPUSER", "Tarn Engine Error # 11292 The user 'usr2' already exists on the database server at 'srv1'"},
    {11293, "TARN_REMOTEINVDB", "Tarn Engine Error # 11293 The database name or directory is either invalid or blank"},
    {11294, "TARN_REMOTENODB", "Tarn Engine Error # 11294 The database 'db3' does not exist on the database server at 'srv1'"},
    {11295, "TARN_REMOTEDUPDB", "Tarn Engine Error # 11295 The database 'db3' already exists on the database server at 'srv1'"},
    {11296, "TARN_REMOTEINVDBUSER", "Tarn Engine Error # 11296 The database user name is either invalid or blank"},
    {11297, "TARN_REMOTENODBUSER", "Tarn Engine Error # 11297 The database user 'usr2' does not exist for the database 'db3' on the database server at 'srv1'"},
    {11298, "TARN_REMOTEDUPDBUSER", "Tarn Engine Error # 11298 The database user 'usr2' already exists for the database 'db3' on the database server at 'srv1'"},
    {11299, "", "Tarn Engine Error # 11299 The procedure name is either invalid or blank"},
    {11300, "", "Tarn Engine Error # 11300 The procedure 'proc8' does not exist on the database server at 'srv1'"},
    {11301, "", "Tarn Engine Error # 11301 The procedure 'proc8' already exists on the database server at 'srv1'"},
    {11302, "", "Tarn Engine Error # 11302 The procedure user name is either invalid or blank"},
    {11303, "", "Tarn Engine Error # 11303 The procedure user 'usr2' does not exist for the database 'proc8' on the database server at 'srv1'"},
    {11304, "", "Tarn Engine Error # 11304 The procedure user 'usr2' already exists for the database 'proc8' on the database server at 'srv1'"},
    {11305, "", "Tarn Engine Error # 11305 The event name is either invalid or blank"},
    {11306, "", "Tarn Engine Error # 11306 The event 'evt9' does not exist on the database server at 'srv1'"},
    {11307, "", "Tarn Engine Error # 11307 The event 'evt9' already exists on the database server at 'srv1'"},
    {11308, "TARN_REMOTEINVREQUEST", "Tarn Engine Error # 11308 An invalid or unknown request was made to the database server at 'srv1'"},
    {11309, "TARN_IMPORTERROR", "Tarn Engine Error # 11309 An error occurred during the import into the table 'tbl4' - det7"},
    {11310, "TARN_EXPORTERROR", "Tarn Engine Error # 11310 An error occurred during the export from the table 'tbl4' - det7"},
    {11312, "TARN_LOADSTREAMERROR", "Tarn Engine Error # 11312 An error occurred during the loading of a stream into the table 'tbl4' - det7"},
    {11313, "TARN_SAVESTREAMERROR", "Tarn Engine Error # 11313 An error occurred during the saving of the table 'tbl4' to a stream - det7"},
    {11314, "TARN_TRIGGERERROR", "Tarn Engine Error # 11314 An error occurred during a trigger on the table 'tbl4' - det7"},
    {11949, "TARN_SQLPARSE", "Tarn Engine Error # 11949 SQL parsing error - det7 at line 3, column 14"},
    {11950, "TARN_SQLEXEC", "Tarn Engine Error # 11950 SQL execution error - det7"},
    {12035, "TARN_OLDVERSION", "Tarn Engine Error # 12035 The table 'tbl4' is not the correct version"},
    {12036, "TARN_BADSIGNATURE", "Tarn Engine Error # 12036 The table or backup file 'tbl4' is not valid"},
    {12292, "TARN_SEARCHCOLREQD", "Tarn Engine Error # 12292 Invalid field 'fld5' specified for the index 'idx6' in the table 'tbl4'"},
    {13060, "TARN_TABLEEXISTS", "Tarn Engine Error # 13060 The table 'tbl4' already exists"},
    {15001, "TARN_COMPRESS", "Tarn Engine Error # 15001 Error compressing data"},
    {15002, "TARN_UNCOMPRESS", "Tarn Engine Error # 15002 Error uncompressing data"},
    {15878, "TARN_CANNOTLOADLDDRV", "Tarn Engine Error # 15878 The locale support for the table 'tbl4' is not available or installed"},
};

// Each string ends in a different digit, so a text filled from the wrong field cannot pass: 'idx6'
// in the place of 'tbl4' breaks the comparison. Designated initializers must follow the
// declaration order of TErrorValues, so reordering its fields means reordering these. The OS error
// is not among these values; tests give it to the engine separately through SetLastOSError.
const TErrorValues kFixed{.RemoteName = "srv1",
                          .UserName = "usr2",
                          .DatabaseName = "db3",
                          .TableName = "tbl4",
                          .FieldName = "fld5",
                          .IndexName = "idx6",
                          .Detail = "det7",
                          .ProcedureName = "proc8",
                          .EventName = "evt9",
                          .Line = 3,
                          .Column = 14};

// Returns a copy of the thrown exception, so a test can inspect it after the handler has ended.
// Only ETarnEngineError is caught; an exception of an unrelated type passes through and fails the
// calling test.
ETarnEngineError Raise(TEngineErrorCode code, const TErrorValues& values) {
  try {
    GetEngine().RaiseError(code, values);
  } catch (const ETarnEngineError& e) {
    return e;
  }
  // Reached only when RaiseError came back without throwing. ADD_FAILURE records the failure and
  // lets the function go on, whereas the fatal gtest assertions need a function that returns void.
  ADD_FAILURE() << "RaiseError returned";
  // Every path needs a return value, so the failed case yields an exception built from an empty
  // context.
  return ETarnEngineError(TEngineErrorContext{});
}

TEST(EngineErrorsTest, EveryCodeRaisesItsExactMessageAndName) {
  // Guards the table against the engine's list growing: a code added there without a row here
  // changes the count and stops the test. Together with the IsListedErrorCode check in the loop,
  // it ties the two sets of codes to each other, not just their sizes.
  ASSERT_EQ(ListedErrorCodes().size(), std::size(kExpected));
  for (const ExpectedError& expected : kExpected) {
    // Adds the code to each failure message, since the checks below are shared by all rows.
    SCOPED_TRACE(expected.code);
    // Has to be repeated for each row because the raise below resets the last OS error to 0. Only
    // the text of 11047 prints it: set once before the loop, the value would be gone by then and
    // the text would say "error 0" instead of "error 11013".
    GetEngine().SetLastOSError(11013);
    ETarnEngineError e = Raise(expected.code, kFixed);
    EXPECT_EQ(e.Message(), expected.message);
    // what() is a C string, so EXPECT_STREQ is needed to compare characters; EXPECT_EQ would
    // compare two pointers.
    EXPECT_STREQ(e.what(), expected.message);
    EXPECT_EQ(e.ErrorCode(), expected.code);
    EXPECT_EQ(GetEngine().GetErrorName(expected.code), expected.name);
    EXPECT_TRUE(IsListedErrorCode(expected.code));
  }
}

TEST(EngineErrorsTest, ContextValuesAreCopiedIntoTheException) {
  // The OS and socket errors are not part of kFixed. RaiseError picks them up from the engine's
  // last errors, so they must be set before the raise.
  GetEngine().SetLastOSError(11010);
  GetEngine().SetLastSocketError(10054);
  // The text of this code uses just the table, the detail, the line and the column. The exception
  // must still carry the other values, such as the user and the event name, which the checks below
  // ask for one by one.
  ETarnEngineError e = Raise(TARN_INVALIDFILTER, kFixed);
  EXPECT_EQ(e.OSErrorCode(), 11010);
  EXPECT_EQ(e.SocketErrorCode(), 10054);
  EXPECT_EQ(e.RemoteName(), "srv1");
  EXPECT_EQ(e.UserName(), "usr2");
  EXPECT_EQ(e.DatabaseName(), "db3");
  EXPECT_EQ(e.TableName(), "tbl4");
  EXPECT_EQ(e.FieldName(), "fld5");
  EXPECT_EQ(e.IndexName(), "idx6");
  EXPECT_EQ(e.Detail(), "det7");
  EXPECT_EQ(e.ProcedureName(), "proc8");
  EXPECT_EQ(e.EventName(), "evt9");
  EXPECT_EQ(e.Line(), 3);
  EXPECT_EQ(e.Column(), 14);
  // The engine keeps the same context until the next raise.
  TEngineErrorContext stored = GetEngine().ErrorContext();
  // Catching the exception does not reset the stored context, so code that runs after the handler
  // can still ask the engine what went wrong.
  EXPECT_EQ(stored.ErrorCode, TARN_INVALIDFILTER);
  EXPECT_EQ(stored.TableName, "tbl4");
  // GetErrorMessage fills the text from the stored context, with no values passed in. Its result
  // lacks the "Tarn Engine Error # 10051 " prefix that the exception's Message() has.
  EXPECT_EQ(GetEngine().GetErrorMessage(TARN_INVALIDFILTER),
            "Filter error for the table 'tbl4' - det7 at line 3, column 14");
}

// A raise replaces the whole context instead of merging into the previous one. Fields left out of
// the initializer are empty or 0, even if an earlier raise had filled them.
TEST(EngineErrorsTest, OnlyTheTableNameGivenLeavesEverythingElseEmpty) {
  ETarnEngineError e = Raise(TARN_TABLEOPEN, {.TableName = "Contacts"});
  EXPECT_EQ(e.Message(), "Tarn Engine Error # 10031 The table 'Contacts' is already in use");
  EXPECT_EQ(e.TableName(), "Contacts");
  EXPECT_TRUE(e.RemoteName().empty() && e.UserName().empty() && e.DatabaseName().empty() &&
              e.FieldName().empty() && e.IndexName().empty() && e.Detail().empty() &&
              e.ProcedureName().empty() && e.EventName().empty());
  EXPECT_EQ(e.Line(), 0);
  EXPECT_EQ(e.Column(), 0);
}

// The last errors belong to one raise only. Without the reset, a later failure that has nothing to
// do with the operating system would report an old error number as its own.
TEST(EngineErrorsTest, ARaiseClearsTheLastOSAndSocketErrors) {
  GetEngine().SetLastOSError(11013);
  GetEngine().SetLastSocketError(10060);
  // The returned exception is dropped on purpose; what counts here is the state the raise leaves
  // behind in the engine.
  Raise(TARN_READERR, {.TableName = "a"});
  EXPECT_EQ(GetEngine().LastOSError(), 0);
  EXPECT_EQ(GetEngine().LastSocketError(), 0);
  // No OS error has been set since the first raise, so the slot for the number in the text prints
  // 0, not the 11013 from above.
  ETarnEngineError later = Raise(TARN_OSUNKNOWN, {.TableName = "b"});
  EXPECT_EQ(later.Message(),
            "Tarn Engine Error # 11047 An unknown operating system error 0 occurred with the "
            "table or backup file 'b'");
}

TEST(EngineErrorsTest, ARaiseReportsAndClearsTheErrorsTheOSLayerHolds) {
  // Writes straight into the record of the OS layer, bypassing the engine's setters. The two reads
  // that follow show that the engine's getters deliver what that layer holds.
  os::ReportedErrors() = {.OSError = 11013, .SocketError = ECONNRESET};
  EXPECT_EQ(GetEngine().LastOSError(), 11013);
  EXPECT_EQ(GetEngine().LastSocketError(), ECONNRESET);
  ETarnEngineError e = Raise(TARN_READERR, {.TableName = "a"});
  EXPECT_EQ(e.OSErrorCode(), 11013);
  EXPECT_EQ(e.SocketErrorCode(), ECONNRESET);
  // The raise has to clear the OS layer's own record. Had it cleared only a copy inside the
  // engine, the next LastOSError call would find 11013 again.
  EXPECT_EQ(os::ReportedErrors().OSError, 0);
  EXPECT_EQ(os::ReportedErrors().SocketError, 0);
}

TEST(EngineErrorsTest, LastOSErrorIsKeptPerThread) {
  // Earlier tests on this thread may have left a value behind, so the starting point is set
  // explicitly.
  GetEngine().SetLastOSError(0);
  std::thread other([] { GetEngine().SetLastOSError(11012); });
  // Joining first makes certain that the other thread's write has happened before this thread
  // looks. The 0 read below then means separate storage and not an early read.
  other.join();
  EXPECT_EQ(GetEngine().LastOSError(), 0);
  // The raise must also use the value of its own thread: 11012 in the exception would mean that it
  // had read the other thread's error.
  ETarnEngineError e = Raise(TARN_OSUNKNOWN, {.TableName = "t"});
  EXPECT_EQ(e.OSErrorCode(), 0);
}

TEST(EngineErrorsTest, LastSocketErrorIsKeptPerThread) {
  GetEngine().SetLastSocketError(0);
  // Starts at -1, a value that neither thread sets, so a lambda that never stored its reading
  // cannot be mistaken for one that read 0.
  int seen_there = -1;
  std::thread other([&seen_there] {
    GetEngine().SetLastSocketError(10054);
    // Reading back inside the thread proves that the setter took effect there. Without it, a
    // setter that did nothing would also leave the main thread at 0 and pass.
    seen_there = GetEngine().LastSocketError();
  });
  other.join();
  EXPECT_EQ(seen_there, 10054);
  EXPECT_EQ(GetEngine().LastSocketError(), 0);
  ETarnEngineError e = Raise(TARN_READERR, {.TableName = "t"});
  EXPECT_EQ(e.SocketErrorCode(), 0);
}

// Runs 4 threads of 200 raises each, 800 in total, with a table name and an OS error that differ
// per thread. If threads shared the context or the last error, some message would mix one thread's
// table with another's number.
TEST(EngineErrorsTest, ConcurrentRaisesEachCarryTheirOwnContext) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // One counter per thread. Each thread writes only its own element and the main thread reads
  // after the joins, so the counters need no lock. The vector is never resized while the threads
  // run, which keeps the captured reference and its elements valid.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run. The counters are captured by reference and outlive the threads, which are joined before
    // the test ends.
    threads.emplace_back([t, &failures] {
      const std::string table = "table" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        // Set in every round, since each raise clears it. Thread 2 sets 11012, and its message
        // must then name error 11012 and the table 'table2'.
        GetEngine().SetLastOSError(11010 + t);
        try {
          GetEngine().RaiseError(TARN_OSUNKNOWN, {.TableName = table});
        } catch (const ETarnEngineError& e) {
          const std::string expected = "Tarn Engine Error # 11047 An unknown operating system error " +
                                       std::to_string(11010 + t) +
                                       " occurred with the table or backup file '" + table + "'";
          if (e.Message() != expected || e.TableName() != table) ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Name and text are independent of each other. Codes 0 and TARN_REMOTECALLBACK have a name but
// only the general text, 11299 and 11307 have a text but no name, and 1, 11311 and 65535 have
// neither.
TEST(EngineErrorsTest, CodesWithoutTextsAndNames) {
  struct Case {
    TEngineErrorCode code;
    const char* message;
    const char* name;
  };
  const Case cases[] = {
      {0, "An unknown error occurred", "TARN_NONE"},
      {TARN_REMOTECALLBACK, "An unknown error occurred", "TARN_REMOTECALLBACK"},
      {11311, "An unknown error occurred", ""},
      {1, "An unknown error occurred", ""},
      {65535, "An unknown error occurred", ""},
      {11299, "The procedure name is either invalid or blank", ""},
      {11307, "The event 'e' already exists on the database server at 'r'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh context for each case, with just the two values that one of the texts needs: 11307
    // prints the event 'e' and the server 'r', and the other cases leave them unused.
    TEngineErrorContext context;
    context.EventName = "e";
    context.RemoteName = "r";
    // The free function takes the context as an argument, so this checks the texts without a raise
    // and without touching the engine's stored context. The result has no number prefix.
    EXPECT_EQ(GetErrorMessageText(c.code, context), c.message);
    EXPECT_EQ(GetEngine().GetErrorName(c.code), c.name);
  }
  // 11311 falls in the gap between 11310 and 11312. It gets the same general text as
  // TARN_REMOTECALLBACK, which is listed, so the text alone does not tell whether a code is
  // listed.
  EXPECT_FALSE(IsListedErrorCode(11311));
}

TEST(EngineErrorsTest, PlacesFillInTheTableOrder) {
  // Index name first, table name second.
  ETarnEngineError keyviol = Raise(TARN_KEYVIOL, {.TableName = "T", .IndexName = "I"});
  EXPECT_EQ(keyviol.Message(), "Tarn Engine Error # 9729 Duplicate key found in the index 'I' of the table 'T'");
  // Values the text does not use are ignored.
  ETarnEngineError user = Raise(TARN_REMOTEINVUSER, {.RemoteName = "host"});
  EXPECT_EQ(user.Message(), "Tarn Engine Error # 11290 The user name is either invalid or blank");
  // Numbers print unsigned.
  ETarnEngineError sql = Raise(TARN_SQLPARSE, {.Detail = "x", .Line = -1, .Column = 0});
  EXPECT_EQ(sql.Message(), "Tarn Engine Error # 11949 SQL parsing error - x at line 4294967295, column 0");
}

// Two separate limits apply: a name is cut to 255 characters when it enters the context, and the
// finished text is cut to kMaxErrorMessageLength.
TEST(EngineErrorsTest, LongValuesAndTextsAreCut) {
  const std::string long_name(400, 'n');
  ETarnEngineError e = Raise(TARN_TABLEOPEN, {.TableName = long_name});
  EXPECT_EQ(e.TableName(), std::string(255, 'n'));
  const std::string text = GetEngine().GetErrorMessage(TARN_TABLEOPEN);
  EXPECT_EQ(text.size(), kMaxErrorMessageLength);
  // "The table '" takes 11 characters, so 243 of the 255 letters fit into the 254 that the text
  // may have. The closing quote and "is already in use" are lost.
  EXPECT_EQ(text, ("The table '" + std::string(255, 'n')).substr(0, 254));
  // The prefix is added after the cut and does not count towards the limit. With its 26 characters
  // the whole message is 280 long here.
  EXPECT_EQ(e.Message(), "Tarn Engine Error # 10031 " + text);
}

TEST(EngineErrorsTest, ExceptionErrorCode) {
  ETarnEngineError e = Raise(TARN_KEYVIOL, {});
  EXPECT_EQ(GetEngine().GetExceptionErrorCode(e), TARN_KEYVIOL);
  // An exception that did not come from the engine has no engine code, so it is reported as
  // TARN_OSUNKNOWN, whether it is a platform exception or one of the standard library.
  EXPECT_EQ(GetEngine().GetExceptionErrorCode(rtl::EConvertError("bad")), TARN_OSUNKNOWN);
  EXPECT_EQ(GetEngine().GetExceptionErrorCode(std::runtime_error("x")), TARN_OSUNKNOWN);
  // The engine error is a database error of the platform.
  const rtl::EDatabaseError& base = e;
  EXPECT_EQ(base.Message(), e.Message());
}

// RecordOSError reads the system error number of the calling thread, translates it to an engine
// code, stores that code as the last OS error and returns it. EIO stands for the numbers without a
// code of their own, which become TARN_OSUNKNOWN.
TEST(EngineErrorsTest, RecordOSErrorMapsTheThreadsLastOSError) {
  struct Case {
    int os_error;
    TEngineErrorCode code;
  };
  const Case cases[] = {{ENOENT, TARN_OSENOENT}, {EMFILE, TARN_OSEMFILE},
                        {EACCES, TARN_OSEACCES}, {EBADF, TARN_OSEBADF},
                        {ENOMEM, TARN_OSENOMEM}, {EXDEV, TARN_OSENOTSAM},
                        {EIO, TARN_OSUNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os_error);
    // This setter of the OS layer takes a raw system number such as ENOENT, while the engine's
    // SetLastOSError in the other tests takes an engine code such as 11010.
    os::SetLastOSError(c.os_error);
    EXPECT_EQ(GetEngine().RecordOSError(), c.code);
    EXPECT_EQ(GetEngine().LastOSError(), c.code);
    // Raised with the same code for every case, so OSErrorCode() can differ from case to case only
    // through what RecordOSError stored. For ENOENT the exception is a TARN_OSUNKNOWN that carries
    // TARN_OSENOENT.
    ETarnEngineError e = Raise(TARN_OSUNKNOWN, {.TableName = "f"});
    EXPECT_EQ(e.OSErrorCode(), c.code);
  }
}

TEST(EngineErrorsTest, TableVersions) {
  // The version number is the index into this array: version 3 reads "1.08" and version 4 reads
  // "2.00".
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v < 7; ++v) {
    EXPECT_TRUE(GetEngine().IsKnownTableVersion(v));
    EXPECT_EQ(GetEngine().GetTableVersionText(v), texts[v]);
  }
  // 7 is the first number past the known versions and 255 the largest a uint8_t can hold. Unknown
  // versions give an empty text instead of an error.
  for (int v : {7, 8, 100, 255}) {
    EXPECT_FALSE(GetEngine().IsKnownTableVersion(static_cast<uint8_t>(v)));
    EXPECT_EQ(GetEngine().GetTableVersionText(static_cast<uint8_t>(v)), "");
  }
}

}  // namespace
}  // namespace tarn
