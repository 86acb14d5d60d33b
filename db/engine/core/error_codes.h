// Engine error codes: the numbers of every failure the engine reports.
//
// Codes are compared by value only.  Each named code here has its message text
// and constant name in the error table (engine_errors.h); codes 11299 to 11307
// (server procedure and event errors) have texts but no constant name.
#pragma once

#include <cstdint>

namespace tarn {

using TEngineErrorCode = uint16_t;

// The only zero here, so a value-initialised TEngineErrorCode equals it and a plain truth test
// separates it from every other named code. The type is an alias of uint16_t, not a distinct type,
// so the compiler accepts an unrelated number in its place.
inline constexpr TEngineErrorCode TARN_NONE = 0;
// Values ascend from here but with gaps: 8707 has no name in this list. Give each constant its
// number explicitly, as here, since a code counted on from its neighbour would shift at the first
// gap.
inline constexpr TEngineErrorCode TARN_BOF = 8705;
inline constexpr TEngineErrorCode TARN_EOF = 8706;
inline constexpr TEngineErrorCode TARN_KEYORRECDELETED = 8708;
inline constexpr TEngineErrorCode TARN_NOCURRREC = 8709;
inline constexpr TEngineErrorCode TARN_RECNOTFOUND = 8710;
inline constexpr TEngineErrorCode TARN_ENDOFBLOB = 8711;
inline constexpr TEngineErrorCode TARN_HEADERCORRUPT = 8961;
inline constexpr TEngineErrorCode TARN_FILECORRUPT = 8962;
inline constexpr TEngineErrorCode TARN_MEMOCORRUPT = 8963;
inline constexpr TEngineErrorCode TARN_INDEXCORRUPT = 8965;
inline constexpr TEngineErrorCode TARN_READERR = 9217;
inline constexpr TEngineErrorCode TARN_WRITEERR = 9218;
inline constexpr TEngineErrorCode TARN_RECTOOBIG = 9477;
inline constexpr TEngineErrorCode TARN_TABLEFULL = 9479;
inline constexpr TEngineErrorCode TARN_DATABASEFULL = 9480;
inline constexpr TEngineErrorCode TARN_INTERNALLIMIT = 9482;
inline constexpr TEngineErrorCode TARN_INDEXLIMIT = 9487;
inline constexpr TEngineErrorCode TARN_FLDLIMIT = 9492;
inline constexpr TEngineErrorCode TARN_OPENBLOBLIMIT = 9494;
inline constexpr TEngineErrorCode TARN_BLOBLIMIT = 9498;
// This and the next three run without a gap, 9729 to 9732, but each is a separate condition to
// compare for.
inline constexpr TEngineErrorCode TARN_KEYVIOL = 9729;
inline constexpr TEngineErrorCode TARN_MINVALERR = 9730;
inline constexpr TEngineErrorCode TARN_MAXVALERR = 9731;
inline constexpr TEngineErrorCode TARN_REQDERR = 9732;
inline constexpr TEngineErrorCode TARN_OUTOFRANGE = 9985;
inline constexpr TEngineErrorCode TARN_PRIMARYKEYREDEFINE = 9993;
inline constexpr TEngineErrorCode TARN_INVALIDBLOBOFFSET = 9998;
inline constexpr TEngineErrorCode TARN_INVALIDFLDTYPE = 10000;
inline constexpr TEngineErrorCode TARN_INVALIDVCHKSTRUCT = 10006;
inline constexpr TEngineErrorCode TARN_INDEXNAMEREQUIRED = 10010;
inline constexpr TEngineErrorCode TARN_INVALIDPASSWORD = 10015;
inline constexpr TEngineErrorCode TARN_INVALIDINDEXNAME = 10022;
inline constexpr TEngineErrorCode TARN_INVALIDIDXDESC = 10023;
inline constexpr TEngineErrorCode TARN_INVALIDKEY = 10026;
inline constexpr TEngineErrorCode TARN_INDEXEXISTS = 10027;
inline constexpr TEngineErrorCode TARN_INVALIDBLOBLEN = 10029;
inline constexpr TEngineErrorCode TARN_INVALIDBLOBHANDLE = 10030;
inline constexpr TEngineErrorCode TARN_TABLEOPEN = 10031;
inline constexpr TEngineErrorCode TARN_INVALIDFIELDNAME = 10038;
inline constexpr TEngineErrorCode TARN_NOSUCHFILTER = 10050;
inline constexpr TEngineErrorCode TARN_INVALIDFILTER = 10051;
// From here to 10230 the codes come in pairs, the lock code odd and its unlock code one higher:
// 10221 and 10222, 10223 and 10224, and so on. Inserting a value inside the run would break that
// pairing.
inline constexpr TEngineErrorCode TARN_LOCKREADLOCK = 10221;
inline constexpr TEngineErrorCode TARN_LOCKREADUNLOCK = 10222;
inline constexpr TEngineErrorCode TARN_LOCKWRITELOCK = 10223;
inline constexpr TEngineErrorCode TARN_LOCKWRITEUNLOCK = 10224;
inline constexpr TEngineErrorCode TARN_READLOCK = 10225;
inline constexpr TEngineErrorCode TARN_READUNLOCK = 10226;
inline constexpr TEngineErrorCode TARN_WRITELOCK = 10227;
inline constexpr TEngineErrorCode TARN_WRITEUNLOCK = 10228;
inline constexpr TEngineErrorCode TARN_TRANSLOCK = 10229;
inline constexpr TEngineErrorCode TARN_TRANSUNLOCK = 10230;
// The high byte does not follow the names: 10229 >> 8 is 39, while this code gives 40. A test on
// the high byte would therefore split the lock codes into two groups, so compare with the single
// constants instead.
inline constexpr TEngineErrorCode TARN_LOCKED = 10241;
inline constexpr TEngineErrorCode TARN_UNLOCKFAILED = 10242;
inline constexpr TEngineErrorCode TARN_NEEDEXCLACCESS = 10253;
inline constexpr TEngineErrorCode TARN_RECLOCKFAILED = 10258;
inline constexpr TEngineErrorCode TARN_NOTSUFFTABLERIGHTS = 10498;
inline constexpr TEngineErrorCode TARN_NOTABLOB = 10753;
// The names resemble errno constants, but the values are not errno plus a fixed base: this code
// and the next differ by 2, while ENOENT and EMFILE are 2 and 24 on Linux, a difference of 22. An
// errno value has to be mapped case by case, not added to an offset.
inline constexpr TEngineErrorCode TARN_OSENOENT = 11010;
inline constexpr TEngineErrorCode TARN_OSEMFILE = 11012;
inline constexpr TEngineErrorCode TARN_OSEACCES = 11013;
inline constexpr TEngineErrorCode TARN_OSEBADF = 11014;
inline constexpr TEngineErrorCode TARN_OSENOMEM = 11016;
inline constexpr TEngineErrorCode TARN_OSENODEV = 11023;
inline constexpr TEngineErrorCode TARN_OSENOTSAM = 11025;
inline constexpr TEngineErrorCode TARN_OSUNKNOWN = 11047;
// A range test does not pick out the REMOTE names: they run from here to 11298 with 11278 unnamed,
// and one more stands apart at 11308. The high byte, 44, is no better, because 11309 to 11314
// share it.
inline constexpr TEngineErrorCode TARN_REMOTECOMMLOST = 11276;
inline constexpr TEngineErrorCode TARN_REMOTEENCRYPTREQ = 11277;
inline constexpr TEngineErrorCode TARN_REMOTEUNKNOWN = 11279;
inline constexpr TEngineErrorCode TARN_REMOTECONNECT = 11280;
inline constexpr TEngineErrorCode TARN_REMOTENOLOGIN = 11281;
inline constexpr TEngineErrorCode TARN_REMOTEMAXCONNECT = 11282;
inline constexpr TEngineErrorCode TARN_REMOTEADDRESSBLOCK = 11283;
inline constexpr TEngineErrorCode TARN_REMOTECALLBACK = 11284;
inline constexpr TEngineErrorCode TARN_REMOTECALLBACKERR = 11285;
inline constexpr TEngineErrorCode TARN_REMOTEVERSION = 11286;
inline constexpr TEngineErrorCode TARN_REMOTEINVLOGIN = 11287;
inline constexpr TEngineErrorCode TARN_REMOTENOTAUTH = 11288;
inline constexpr TEngineErrorCode TARN_REMOTENOTADMIN = 11289;
// Three groups of three start here, each in the order INV, NO, DUP, and the same condition lies 3
// higher in the next group: 11290 for USER, 11293 for DB, 11296 for DBUSER.
inline constexpr TEngineErrorCode TARN_REMOTEINVUSER = 11290;
inline constexpr TEngineErrorCode TARN_REMOTENOUSER = 11291;
inline constexpr TEngineErrorCode TARN_REMOTEDUPUSER = 11292;
inline constexpr TEngineErrorCode TARN_REMOTEINVDB = 11293;
inline constexpr TEngineErrorCode TARN_REMOTENODB = 11294;
inline constexpr TEngineErrorCode TARN_REMOTEDUPDB = 11295;
inline constexpr TEngineErrorCode TARN_REMOTEINVDBUSER = 11296;
inline constexpr TEngineErrorCode TARN_REMOTENODBUSER = 11297;
inline constexpr TEngineErrorCode TARN_REMOTEDUPDBUSER = 11298;
// The values between 11298 and this one are taken, although they have no constant here, so a new
// code must not use them. THandleRegistry::Get raises this one code whether the handle is unknown,
// of another kind or owned by another session, so the caller cannot tell which it was.
inline constexpr TEngineErrorCode TARN_REMOTEINVREQUEST = 11308;
inline constexpr TEngineErrorCode TARN_IMPORTERROR = 11309;
inline constexpr TEngineErrorCode TARN_EXPORTERROR = 11310;
// 11311 is skipped, so this is 2 above the export code, not 1.
inline constexpr TEngineErrorCode TARN_LOADSTREAMERROR = 11312;
inline constexpr TEngineErrorCode TARN_SAVESTREAMERROR = 11313;
inline constexpr TEngineErrorCode TARN_TRIGGERERROR = 11314;
inline constexpr TEngineErrorCode TARN_SQLPARSE = 11949;
inline constexpr TEngineErrorCode TARN_SQLEXEC = 11950;
inline constexpr TEngineErrorCode TARN_OLDVERSION = 12035;
inline constexpr TEngineErrorCode TARN_BADSIGNATURE = 12036;
inline constexpr TEngineErrorCode TARN_SEARCHCOLREQD = 12292;
inline constexpr TEngineErrorCode TARN_TABLEEXISTS = 13060;
inline constexpr TEngineErrorCode TARN_COMPRESS = 15001;
inline constexpr TEngineErrorCode TARN_UNCOMPRESS = 15002;
// The highest value here. It is below 32768, so each named code also keeps its value in a signed
// 16-bit integer.
inline constexpr TEngineErrorCode TARN_CANNOTLOADLDDRV = 15878;

}  // namespace tarn
