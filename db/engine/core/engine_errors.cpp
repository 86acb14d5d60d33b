/*
 * Turns an engine error code into its message text or constant name through one constant table,
 * and a table format version byte into its text. A lookup by code is a binary search over that
 * table. The message routine then walks the text of the row it found and, at each "%s" or "%u",
 * takes the next context value that the row names. The sort order that the search relies on is
 * proved while compiling, so a misplaced row stops the build instead of making lookups miss.
 */
#include "db/engine/core/engine_errors.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/rtl/short_string.h"

namespace tarn {
namespace {

// Which context value fills a place of a message text.
enum class F : uint8_t {
  // Has the value zero, so the elements of places that a row leaves out become kNone. A place of a
  // text that meets kNone prints nothing for "%s" and 0 for "%u".
  kNone,
  // From here to kEventName the values are strings, which StringValue reads, so they belong to
  // "%s" places.
  kRemoteName,
  kUserName,
  kDatabaseName,
  kTableName,
  kFieldName,
  kIndexName,
  kDetail,
  kProcedureName,
  kEventName,
  // From here on the values are numbers, which NumberValue reads, so they belong to "%u" places.
  // Set against a "%s", such a value would be lost, because StringValue gives an empty view for
  // it.
  kOSErrorCode,
  kLine,
  kColumn,
};

// One row of the table. The n-th element of places belongs to the n-th place of text, with "%s"
// and "%u" counted together: the text of 10051 has two "%s" and then two "%u", and its places are
// the table name, the detail, the line and the column. The compile-time check covers only the
// order of the codes, so whoever changes a text has to keep its places in step by hand.
struct ErrorEntry {
  TEngineErrorCode code;
  // Must not be nullptr, because GetErrorNameText builds a std::string straight from it.
  const char* name;   // "" when the code has no constant name
  // A row with nullptr still counts as listed, but its message is the general one. An empty text
  // would instead give an empty message.
  const char* text;   // nullptr when the code has no text of its own
  // Four is what the longest list, that of 10051, needs. A row naming more than four does not
  // compile.
  std::array<F, 4> places;
};

// Ascending by code, so a code is found by binary search.
constexpr ErrorEntry kErrors[] = {
    {0, "TARN_NONE", nullptr, {}},
    {8705, "TARN_BOF", "Beginning of table '%s' unexpectedly encountered", {F::kTableName}},
    {8706, "TARN_EOF", "End of table '%s' unexpectedly encountered", {F::kTableName}},
    {8708, "TARN_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {F::kTableName}},
    {8709, "TARN_NOCURRREC", "No current record in the table '%s'", {F::kTableName}},
    {8710, "TARN_RECNOTFOUND", "Record not found in the table '%s'", {F::kTableName}},
    {8711, "TARN_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {F::kTableName}},
    {8961, "TARN_HEADERCORRUPT", "Header information corrupt in the table '%s'", {F::kTableName}},
    {8962, "TARN_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {F::kTableName}},
    {8963, "TARN_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {F::kTableName}},
    {8965, "TARN_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {F::kTableName}},
    {9217, "TARN_READERR", "Error reading from the table or backup file '%s'", {F::kTableName}},
    {9218, "TARN_WRITEERR", "Error writing to the table or backup file '%s'", {F::kTableName}},
    {9477, "TARN_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {F::kTableName}},
    {9479, "TARN_TABLEFULL", "The table '%s' is full and cannot contain any more data", {F::kTableName}},
    {9480, "TARN_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {F::kDatabaseName}},
    {9482, "TARN_INTERNALLIMIT", "Too many filters defined for the table '%s'", {F::kTableName}},
    {9487, "TARN_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {F::kTableName}},
    {9492, "TARN_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {F::kTableName}},
    {9494, "TARN_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {F::kTableName}},
    {9498, "TARN_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {F::kTableName}},
    {9729, "TARN_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {F::kIndexName, F::kTableName}},
    {9730, "TARN_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {F::kFieldName, F::kTableName}},
    {9731, "TARN_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {F::kFieldName, F::kTableName}},
    {9732, "TARN_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {F::kFieldName, F::kTableName}},
    {9985, "TARN_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {F::kFieldName, F::kTableName}},
    {9993, "TARN_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {F::kTableName}},
    {9998, "TARN_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {F::kTableName}},
    {10000, "TARN_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {F::kFieldName, F::kTableName}},
    {10006, "TARN_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {F::kFieldName, F::kTableName}},
    {10010, "TARN_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {F::kTableName}},
    {10015, "TARN_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {F::kTableName}},
    {10022, "TARN_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {F::kIndexName, F::kTableName}},
    {10023, "TARN_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {F::kFieldName, F::kIndexName, F::kTableName}},
    {10026, "TARN_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {F::kIndexName, F::kTableName}},
    {10027, "TARN_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {F::kIndexName, F::kTableName}},
    {10029, "TARN_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {F::kTableName}},
    {10030, "TARN_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {F::kTableName}},
    {10031, "TARN_TABLEOPEN", "The table '%s' is already in use", {F::kTableName}},
    {10038, "TARN_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {F::kFieldName, F::kTableName}},
    {10050, "TARN_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {F::kTableName}},
    {10051, "TARN_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {F::kTableName, F::kDetail, F::kLine, F::kColumn}},
    {10221, "TARN_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {F::kDatabaseName}},
    {10222, "TARN_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {F::kDatabaseName}},
    {10223, "TARN_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {F::kDatabaseName}},
    {10224, "TARN_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {F::kDatabaseName}},
    {10225, "TARN_READLOCK", "Cannot read lock the table '%s'", {F::kTableName}},
    {10226, "TARN_READUNLOCK", "Cannot read unlock the table '%s'", {F::kTableName}},
    {10227, "TARN_WRITELOCK", "Cannot write lock the table '%s'", {F::kTableName}},
    {10228, "TARN_WRITEUNLOCK", "Cannot write unlock the table '%s'", {F::kTableName}},
    {10229, "TARN_TRANSLOCK", "Transaction cannot lock the database '%s'", {F::kDatabaseName}},
    {10230, "TARN_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {F::kDatabaseName}},
    {10241, "TARN_LOCKED", "Cannot lock the table '%s'", {F::kTableName}},
    {10242, "TARN_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {F::kTableName}},
    {10253, "TARN_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {F::kTableName}},
    {10258, "TARN_RECLOCKFAILED", "Cannot lock record in the table '%s'", {F::kTableName}},
    {10498, "TARN_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {F::kTableName}},
    {10753, "TARN_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {F::kFieldName, F::kTableName}},
    {11010, "TARN_OSENOENT", "Table or backup file '%s' does not exist", {F::kTableName}},
    {11012, "TARN_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {F::kTableName}},
    {11013, "TARN_OSEACCES", "Access denied to table or backup file '%s'", {F::kTableName}},
    {11014, "TARN_OSEBADF", "Invalid operating system file handle for the table '%s'", {F::kTableName}},
    {11016, "TARN_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "TARN_OSENODEV", "Access denied to logical operating system device for the table '%s'", {F::kTableName}},
    {11025, "TARN_OSENOTSAM", "The table or backup file '%s' has been moved", {F::kTableName}},
    {11047, "TARN_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {F::kOSErrorCode, F::kTableName}},
    {11276, "TARN_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {F::kRemoteName}},
    {11277, "TARN_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {F::kRemoteName}},
    {11279, "TARN_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {F::kDetail, F::kRemoteName}},
    {11280, "TARN_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {F::kRemoteName}},
    {11281, "TARN_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {F::kRemoteName}},
    {11282, "TARN_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {F::kRemoteName}},
    {11283, "TARN_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {F::kRemoteName}},
    {11284, "TARN_REMOTECALLBACK", nullptr, {}},
    {11285, "TARN_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {F::kRemoteName}},
    {11286, "TARN_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {F::kRemoteName}},
    {11287, "TARN_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {F::kRemoteName}},
    {11288, "TARN_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {F::kUserName, F::kDatabaseName, F::kRemoteName}},
    {11289, "TARN_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {F::kUserName, F::kRemoteName}},
    {11290, "TARN_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "TARN_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {F::kUserName, F::kRemoteName}},
    {11292, "TARN_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {F::kUserName, F::kRemoteName}},
    {11293, "TARN_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "TARN_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {F::kDatabaseName, F::kRemoteName}},
    {11295, "TARN_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {F::kDatabaseName, F::kRemoteName}},
    {11296, "TARN_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "TARN_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {F::kUserName, F::kDatabaseName, F::kRemoteName}},
    {11298, "TARN_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {F::kUserName, F::kDatabaseName, F::kRemoteName}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {F::kProcedureName, F::kRemoteName}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {F::kProcedureName, F::kRemoteName}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303, "", "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {F::kUserName, F::kProcedureName, F::kRemoteName}},
    {11304, "", "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {F::kUserName, F::kProcedureName, F::kRemoteName}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {F::kEventName, F::kRemoteName}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {F::kEventName, F::kRemoteName}},
    {11308, "TARN_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {F::kRemoteName}},
    {11309, "TARN_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {F::kTableName, F::kDetail}},
    {11310, "TARN_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {F::kTableName, F::kDetail}},
    {11312, "TARN_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {F::kTableName, F::kDetail}},
    {11313, "TARN_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {F::kTableName, F::kDetail}},
    {11314, "TARN_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {F::kTableName, F::kDetail}},
    {11949, "TARN_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {F::kDetail, F::kLine, F::kColumn}},
    {11950, "TARN_SQLEXEC", "SQL execution error - %s", {F::kDetail}},
    {12035, "TARN_OLDVERSION", "The table '%s' is not the correct version", {F::kTableName}},
    {12036, "TARN_BADSIGNATURE", "The table or backup file '%s' is not valid", {F::kTableName}},
    {12292, "TARN_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {F::kFieldName, F::kIndexName, F::kTableName}},
    {13060, "TARN_TABLEEXISTS", "The table '%s' already exists", {F::kTableName}},
    {15001, "TARN_COMPRESS", "Error compressing data", {}},
    {15002, "TARN_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "TARN_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {F::kTableName}},
};

// Compares each row with the one before it. Equal codes fail just as descending ones do, so a code
// entered twice is caught too.
constexpr bool TableIsAscending() {
  // Starts at 1 because each step looks back at row i - 1.
  for (std::size_t i = 1; i < std::size(kErrors); ++i) {
    if (kErrors[i - 1].code >= kErrors[i].code) return false;
  }
  return true;
}
// Binary search over unsorted rows could report a listed code as absent. A new row therefore has
// to go in at its numeric position, not at the end of its group or of the table.
static_assert(TableIsAscending(), "the error table must be sorted by code");

// Stands for two cases, a code without a row and a row without a text. It has no places, so it is
// returned as it is, with nothing taken from the context.
constexpr const char* kUnknownError = "An unknown error occurred";

// Returns the row of the code, or nullptr when there is none. The pointer leads into the constant
// table, so it stays valid and nobody has to free it.
const ErrorEntry* FindEntry(TEngineErrorCode code) {
  // The comparison takes a row on the left and a bare code on the right, so no dummy row has to be
  // built for the search.
  auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                             [](const ErrorEntry& e, TEngineErrorCode c) { return e.code < c; });
  // The search yields the first row whose code is not below the one sought, so a miss takes two
  // forms. For 20000 it is the end of the table; for 8707 it is the row of 8708, which the
  // comparison of codes then rejects. The end has to be tested first, since it must not be
  // dereferenced.
  if (it == std::end(kErrors) || it->code != code) return nullptr;
  return &*it;
}

// Gives a view of the context's own string without copying it, so the result holds only while that
// context lives unchanged. GetErrorMessageText uses it up within one expression.
std::string_view StringValue(F place, const TEngineErrorContext& c) {
  switch (place) {
    case F::kRemoteName: return c.RemoteName;
    case F::kUserName: return c.UserName;
    case F::kDatabaseName: return c.DatabaseName;
    case F::kTableName: return c.TableName;
    case F::kFieldName: return c.FieldName;
    case F::kIndexName: return c.IndexName;
    case F::kDetail: return c.Detail;
    case F::kProcedureName: return c.ProcedureName;
    case F::kEventName: return c.EventName;
    // Reached for kNone and for the number places. The empty view makes the place vanish while the
    // text around it stays, so '%s' would print as two quotes with nothing between them.
    default: return {};
  }
}

// The fields are signed but print as unsigned, so negative values wrap modulo 2^32: a Line of -1
// comes out as 4294967295.
uint32_t NumberValue(F place, const TEngineErrorContext& c) {
  switch (place) {
    case F::kOSErrorCode: return static_cast<uint32_t>(c.OSErrorCode);
    case F::kLine: return static_cast<uint32_t>(c.Line);
    case F::kColumn: return static_cast<uint32_t>(c.Column);
    // Reached for kNone and for the string places, which would print as 0 against a "%u".
    default: return 0;
  }
}

}  // namespace

// Builds the text in one pass. The row is chosen by the code argument alone; context.ErrorCode is
// not read, so the two may differ. For 9729 with IndexName "ByName" and TableName "orders" the
// result is "Duplicate key found in the index 'ByName' of the table 'orders'".
std::string GetErrorMessageText(TEngineErrorCode code, const TEngineErrorContext& context) {
  const ErrorEntry* entry = FindEntry(code);
  // The row has to be tested before its text is read, because an unlisted code has no row at all.
  if (entry == nullptr || entry->text == nullptr) return kUnknownError;
  std::string out;
  // Number of places met so far, which is also the index of the next element of places.
  std::size_t next = 0;
  // Only the row's text is scanned, never the values put into it, so a table name that itself
  // contains "%s" is printed as it stands and takes no further value.
  for (const char* p = entry->text; *p != '\0'; ++p) {
    // Reading p[1] stays within the text: p[0] is a percent sign here, so the worst that can
    // follow is the terminating null. A percent sign before any other character is copied like
    // plain text, which also means that "%%" is no escape and prints both signs.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      // A text with more places than the array holds gets kNone for the surplus instead of a read
      // past its end.
      F place = next < entry->places.size() ? entry->places[next] : F::kNone;
      // Counts both kinds of place, since they share one list. In 11949 the "%s" takes element 0,
      // the detail, and the two "%u" take elements 1 and 2, the line and the column.
      ++next;
      // The letter in the text decides which reader is used; the row's place only decides which
      // field that reader returns.
      if (p[1] == 's') {
        // Context strings are short strings; a longer one is cut here as well.
        out += rtl::ShortString(StringValue(place, context));
      } else {
        out += std::to_string(NumberValue(place, context));
      }
      // Moves onto the letter, and the loop's own step then moves past it. Without this the "s" or
      // "u" would be printed after the value.
      ++p;
    } else {
      out += *p;
    }
  }
  // The formatted text is cut to a short string, then to the 254 characters
  // that the message buffer holds.
  return rtl::CutString(rtl::ShortString(out), kMaxErrorMessageLength);
}

// The empty result has two meanings: the code is not listed, or it is listed without a name, as
// 11299 to 11307 are. IsListedErrorCode tells them apart.
std::string GetErrorNameText(TEngineErrorCode code) {
  const ErrorEntry* entry = FindEntry(code);
  return entry == nullptr ? std::string() : std::string(entry->name);
}

// Asks only for a row, so 0 and 11284 count as listed although their message is the general one.
bool IsListedErrorCode(TEngineErrorCode code) { return FindEntry(code) != nullptr; }

// Takes the order from the table itself, so no sorting is needed. Each call builds a new vector
// that the caller owns and may change.
std::vector<TEngineErrorCode> ListedErrorCodes() {
  std::vector<TEngineErrorCode> codes;
  for (const ErrorEntry& e : kErrors) codes.push_back(e.code);
  return codes;
}

// The byte is unsigned, so the upper bound is the only one to test. It is the last index of the
// texts in TableVersionText, and the two have to change together.
bool IsKnownTableVersionByte(uint8_t version) { return version <= 6; }

// The byte is an index into the texts, not a version number in itself: 3 gives "1.08" and 4 gives
// "2.00". An unknown byte such as 7 gives an empty string rather than an error.
std::string TableVersionText(uint8_t version) {
  // Seven texts for the bytes 0 to 6. Their order is the meaning of the byte, so a new text can
  // only go at the end.
  static constexpr const char* kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // The bound is tested before the array is indexed, so an unknown byte never reads past the last
  // text.
  return version <= 6 ? std::string(kTexts[version]) : std::string();
}

}  // namespace tarn
