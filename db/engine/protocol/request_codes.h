// Remote request codes: the 16-bit operation code in the header of every request
// that a remote session sends to a database server, and their names.
//
// Codes are spaced by 10 within a group, with later additions between.  A reply
// carries its result code in the same place instead (0 or an engine error code).
// RequestName gives the name exactly as the constants are called, with the
// "REQUEST_" prefix; a code without a name (840, which the server's data port
// answers, and every unlisted code) gives an empty text.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

using TRemoteRequestCode = uint16_t;

// Zero is a real request, so a zero code field cannot stand for "no request". In a reply the same
// place holding 0 means no error, and TTraceRecord::RequestCode also starts as 0; only the
// direction or the trace event tells them apart. The transport's Handshake flag must be set while
// this one travels, so that it is not enciphered and the shorter wait applies: min(300, 30) = 30
// seconds with the default settings.
inline constexpr TRemoteRequestCode REQUEST_CONNECTPARAMS = 0;
// The server sends no reply to this one, so it goes out through SendUnanswered and no Receive may
// follow. A Receive would take an outstanding reply that belongs to another request or, with none
// due, wait until the time-out.
inline constexpr TRemoteRequestCode REQUEST_PING = 1;
// Follows the handshake rules of REQUEST_CONNECTPARAMS. The flag matters even more here: the
// session cipher may already exist from the first connect, so an empty cipher cannot be relied on
// to keep this request plain.
inline constexpr TRemoteRequestCode REQUEST_RECONNECT = 10;
// Not a handshake request: with Encryption on and a cipher built, Pack enciphers it. Handshake
// must therefore be cleared before the message is packed, not just before it is sent.
inline constexpr TRemoteRequestCode REQUEST_LOGIN = 20;
inline constexpr TRemoteRequestCode REQUEST_LOGOUT = 30;
inline constexpr TRemoteRequestCode REQUEST_SESSIONPARAMS = 40;
// Takes the next unit after its neighbour (40 + 1) instead of moving the codes behind it. A new
// code has to fit in the same way, because both ends must agree on the numbers: after a
// renumbering, a server that still uses the old values would carry out a different request.
inline constexpr TRemoteRequestCode REQUEST_DELALLMEMTABLES = 41;
inline constexpr TRemoteRequestCode REQUEST_GETTABLENAMES = 50;
inline constexpr TRemoteRequestCode REQUEST_OPENDATADIR = 60;
inline constexpr TRemoteRequestCode REQUEST_CLOSEDATADIR = 70;
inline constexpr TRemoteRequestCode REQUEST_ADDPASSWORD = 80;
inline constexpr TRemoteRequestCode REQUEST_DELPASSWORD = 90;
inline constexpr TRemoteRequestCode REQUEST_DELALLPASSWORDS = 100;
inline constexpr TRemoteRequestCode REQUEST_STARTTRANS = 110;
inline constexpr TRemoteRequestCode REQUEST_COMMITTRANS = 120;
inline constexpr TRemoteRequestCode REQUEST_ROLLBACKTRANS = 130;
// Three codes placed in the gap between 130 and 140; 134 to 139 remain unused here.
inline constexpr TRemoteRequestCode REQUEST_BACKUP = 131;
inline constexpr TRemoteRequestCode REQUEST_BACKUPINFO = 132;
inline constexpr TRemoteRequestCode REQUEST_RESTORE = 133;
inline constexpr TRemoteRequestCode REQUEST_CREATECURSOR = 140;
inline constexpr TRemoteRequestCode REQUEST_OPENCURSOR = 150;
inline constexpr TRemoteRequestCode REQUEST_CLOSECURSOR = 160;
inline constexpr TRemoteRequestCode REQUEST_FREECURSOR = 170;
inline constexpr TRemoteRequestCode REQUEST_SETINDEXNAME = 180;
inline constexpr TRemoteRequestCode REQUEST_SETTOBEGIN = 190;
inline constexpr TRemoteRequestCode REQUEST_SETTOEND = 200;
inline constexpr TRemoteRequestCode REQUEST_SETTORECNO = 210;
inline constexpr TRemoteRequestCode REQUEST_SETTOCURSOR = 220;
inline constexpr TRemoteRequestCode REQUEST_GETCURRECORD = 230;
inline constexpr TRemoteRequestCode REQUEST_CLONECURRECORD = 240;
inline constexpr TRemoteRequestCode REQUEST_GETNEXTRECORD = 250;
inline constexpr TRemoteRequestCode REQUEST_GETPRIORRECORD = 260;
inline constexpr TRemoteRequestCode REQUEST_APPENDRECORD = 270;
inline constexpr TRemoteRequestCode REQUEST_MODIFYRECORD = 280;
inline constexpr TRemoteRequestCode REQUEST_DELETERECORD = 290;
inline constexpr TRemoteRequestCode REQUEST_CANCELRECORD = 300;
inline constexpr TRemoteRequestCode REQUEST_FLUSHBUFFERS = 310;
inline constexpr TRemoteRequestCode REQUEST_FLUSHOSBUFFERS = 320;
inline constexpr TRemoteRequestCode REQUEST_REFRESH = 330;
inline constexpr TRemoteRequestCode REQUEST_SETTOBOOKMARK = 340;
inline constexpr TRemoteRequestCode REQUEST_FIND = 350;
inline constexpr TRemoteRequestCode REQUEST_LOCATE = 360;
inline constexpr TRemoteRequestCode REQUEST_SETRANGE = 370;
inline constexpr TRemoteRequestCode REQUEST_RESETRANGE = 380;
inline constexpr TRemoteRequestCode REQUEST_LOCKTABLE = 390;
inline constexpr TRemoteRequestCode REQUEST_UNLOCKTABLE = 400;
inline constexpr TRemoteRequestCode REQUEST_UNLOCKRECORD = 410;
inline constexpr TRemoteRequestCode REQUEST_LOCKSEMAPHORE = 420;
inline constexpr TRemoteRequestCode REQUEST_UNLOCKSEMAPHORE = 430;
inline constexpr TRemoteRequestCode REQUEST_GETDATAHEADER = 440;
inline constexpr TRemoteRequestCode REQUEST_TABLEEXISTS = 450;
inline constexpr TRemoteRequestCode REQUEST_TABLESIZE = 451;
// The step from 451 to 470 leaves 460 unassigned. With 840 and 1260 it is one of three multiples
// of ten below 1360 that have no constant, so code that walks the numbers in tens must expect
// holes.
inline constexpr TRemoteRequestCode REQUEST_CREATETABLE = 470;
inline constexpr TRemoteRequestCode REQUEST_ALTERTABLE = 480;
inline constexpr TRemoteRequestCode REQUEST_REPAIRTABLE = 490;
inline constexpr TRemoteRequestCode REQUEST_UPGRADETABLE = 500;
inline constexpr TRemoteRequestCode REQUEST_EMPTYTABLE = 510;
inline constexpr TRemoteRequestCode REQUEST_DELETETABLE = 520;
inline constexpr TRemoteRequestCode REQUEST_RENAMETABLE = 530;
inline constexpr TRemoteRequestCode REQUEST_OPTIMIZETABLE = 540;
inline constexpr TRemoteRequestCode REQUEST_COPYTABLE = 550;
inline constexpr TRemoteRequestCode REQUEST_IMPORTTABLE = 560;
inline constexpr TRemoteRequestCode REQUEST_EXPORTTABLE = 570;
inline constexpr TRemoteRequestCode REQUEST_LOADFROMSTREAM = 580;
inline constexpr TRemoteRequestCode REQUEST_SAVETOSTREAM = 590;
inline constexpr TRemoteRequestCode REQUEST_ADDPRIMARYINDEX = 600;
inline constexpr TRemoteRequestCode REQUEST_ADDSECONDARYINDEX = 610;
inline constexpr TRemoteRequestCode REQUEST_DELETEINDEX = 620;
inline constexpr TRemoteRequestCode REQUEST_DELETEALLINDEXES = 630;
inline constexpr TRemoteRequestCode REQUEST_OPENBLOB = 640;
inline constexpr TRemoteRequestCode REQUEST_FREEBLOB = 650;
inline constexpr TRemoteRequestCode REQUEST_FREEALLBLOBS = 660;
inline constexpr TRemoteRequestCode REQUEST_GETBLOB = 670;
inline constexpr TRemoteRequestCode REQUEST_PUTBLOB = 680;
inline constexpr TRemoteRequestCode REQUEST_TRUNCATEBLOB = 690;
inline constexpr TRemoteRequestCode REQUEST_GETBLOBSIZE = 700;
inline constexpr TRemoteRequestCode REQUEST_TEXTINDEXPARAMS = 710;
inline constexpr TRemoteRequestCode REQUEST_ADDEXPRFILTER = 720;
inline constexpr TRemoteRequestCode REQUEST_ADDCALLBACKFILTER = 730;
inline constexpr TRemoteRequestCode REQUEST_DROPFILTER = 740;
inline constexpr TRemoteRequestCode REQUEST_ACTIVATEFILTER = 750;
inline constexpr TRemoteRequestCode REQUEST_DEACTIVATEFILTER = 760;
inline constexpr TRemoteRequestCode REQUEST_GETFILTEROPTIMIZELEVEL = 770;
// Sent in the middle of another request's exchange, not as a request of its own.
// SendCallbackResponse builds it in a separate message, so the packed Request() is left as it was.
// After answering a callback that Receive handed back, the caller calls Receive again, since the
// reply to the original request is still to come.
inline constexpr TRemoteRequestCode REQUEST_CALLBACKRESPONSE = 780;
inline constexpr TRemoteRequestCode REQUEST_CREATESTMT = 790;
inline constexpr TRemoteRequestCode REQUEST_PREPARESTMT = 800;
inline constexpr TRemoteRequestCode REQUEST_EXECUTESTMT = 810;
inline constexpr TRemoteRequestCode REQUEST_FREESTMT = 820;
inline constexpr TRemoteRequestCode REQUEST_SAVERESULT = 830;
// The step from 830 to 850 passes over 840, which is in use on the server's data port although it
// has no constant here. Do not give that number to a new request.
inline constexpr TRemoteRequestCode REQUEST_GETUSERNAMES = 850;
inline constexpr TRemoteRequestCode REQUEST_ADDUSER = 860;
inline constexpr TRemoteRequestCode REQUEST_MODIFYUSER = 870;
inline constexpr TRemoteRequestCode REQUEST_DELETEUSER = 880;
inline constexpr TRemoteRequestCode REQUEST_GETUSER = 890;
inline constexpr TRemoteRequestCode REQUEST_GETDBNAMES = 900;
// From here to 991 each PROC code is its DB counterpart plus one, for example 940 and 941, or 990
// and 991. A new pair should keep to this, with the DB code on the ten.
inline constexpr TRemoteRequestCode REQUEST_GETPROCNAMES = 901;
inline constexpr TRemoteRequestCode REQUEST_ADDDB = 910;
inline constexpr TRemoteRequestCode REQUEST_ADDPROC = 911;
inline constexpr TRemoteRequestCode REQUEST_MODIFYDB = 920;
inline constexpr TRemoteRequestCode REQUEST_MODIFYPROC = 921;
inline constexpr TRemoteRequestCode REQUEST_DELETEDB = 930;
inline constexpr TRemoteRequestCode REQUEST_DELETEPROC = 931;
inline constexpr TRemoteRequestCode REQUEST_GETDB = 940;
inline constexpr TRemoteRequestCode REQUEST_GETPROC = 941;
inline constexpr TRemoteRequestCode REQUEST_GETDBUSERNAMES = 950;
inline constexpr TRemoteRequestCode REQUEST_GETPROCUSERNAMES = 951;
inline constexpr TRemoteRequestCode REQUEST_ADDDBUSER = 960;
inline constexpr TRemoteRequestCode REQUEST_ADDPROCUSER = 961;
inline constexpr TRemoteRequestCode REQUEST_MODIFYDBUSER = 970;
inline constexpr TRemoteRequestCode REQUEST_MODIFYPROCUSER = 971;
inline constexpr TRemoteRequestCode REQUEST_DELETEDBUSER = 980;
inline constexpr TRemoteRequestCode REQUEST_DELETEPROCUSER = 981;
inline constexpr TRemoteRequestCode REQUEST_GETDBUSER = 990;
inline constexpr TRemoteRequestCode REQUEST_GETPROCUSER = 991;
inline constexpr TRemoteRequestCode REQUEST_GETEVENTNAMES = 1000;
inline constexpr TRemoteRequestCode REQUEST_ADDEVENT = 1010;
inline constexpr TRemoteRequestCode REQUEST_MODIFYEVENT = 1020;
inline constexpr TRemoteRequestCode REQUEST_DELETEEVENT = 1030;
inline constexpr TRemoteRequestCode REQUEST_GETEVENT = 1040;
inline constexpr TRemoteRequestCode REQUEST_MODIFYCONFIG = 1050;
inline constexpr TRemoteRequestCode REQUEST_GETCONFIG = 1060;
inline constexpr TRemoteRequestCode REQUEST_GETLOGCOUNT = 1070;
inline constexpr TRemoteRequestCode REQUEST_GETLOGRECORD = 1080;
inline constexpr TRemoteRequestCode REQUEST_GETSERVERNAME = 1090;
inline constexpr TRemoteRequestCode REQUEST_GETSERVERDESC = 1100;
inline constexpr TRemoteRequestCode REQUEST_STARTSERVER = 1110;
inline constexpr TRemoteRequestCode REQUEST_STOPSERVER = 1120;
inline constexpr TRemoteRequestCode REQUEST_GETUPTIME = 1130;
inline constexpr TRemoteRequestCode REQUEST_GETMEMORYUSAGE = 1140;
inline constexpr TRemoteRequestCode REQUEST_GETMAINPORT = 1150;
inline constexpr TRemoteRequestCode REQUEST_GETADMINPORT = 1160;
inline constexpr TRemoteRequestCode REQUEST_GETMAINADDRESS = 1170;
// A final 1 does not mark a PROC code in general: here it only places the code beside 1170, as
// 1181 stands beside 1180. Codes 41, 131, 451 and 1251 are further cases, so never derive a
// request's kind from its last digit.
inline constexpr TRemoteRequestCode REQUEST_GETMAINTHREADCACHESIZE = 1171;
inline constexpr TRemoteRequestCode REQUEST_GETADMINADDRESS = 1180;
inline constexpr TRemoteRequestCode REQUEST_GETADMINTHREADCACHESIZE = 1181;
inline constexpr TRemoteRequestCode REQUEST_GETSESSIONS = 1190;
inline constexpr TRemoteRequestCode REQUEST_GETCONNECTEDSESSIONS = 1200;
inline constexpr TRemoteRequestCode REQUEST_GETSESSIONINFO = 1210;
inline constexpr TRemoteRequestCode REQUEST_DISCONNECTSESSION = 1220;
inline constexpr TRemoteRequestCode REQUEST_REMOVESESSION = 1230;
inline constexpr TRemoteRequestCode REQUEST_GETDATETIME = 1240;
inline constexpr TRemoteRequestCode REQUEST_GETUTCDATETIME = 1250;
inline constexpr TRemoteRequestCode REQUEST_PROCEDURE = 1251;
// Replies to a walk of record blocks are what the transport's assist thread is prepared for: after
// one long reply it is woken as soon as the next request goes, before the size of that reply is
// known.
inline constexpr TRemoteRequestCode REQUEST_READNEXTRECORDBLOCK = 1270;
// Codes need the full 16 bits all the way through. Cut to eight, 1280 (5 * 256) would become 0,
// which is REQUEST_CONNECTPARAMS, and 1290 would become 10, which is REQUEST_RECONNECT.
inline constexpr TRemoteRequestCode REQUEST_READPRIORRECORDBLOCK = 1280;
inline constexpr TRemoteRequestCode REQUEST_READFIRSTRECORDBLOCK = 1290;
inline constexpr TRemoteRequestCode REQUEST_READLASTRECORDBLOCK = 1300;
inline constexpr TRemoteRequestCode REQUEST_READABSOLUTERECORDBLOCK = 1310;
inline constexpr TRemoteRequestCode REQUEST_READBOOKMARKRECORDBLOCK = 1320;
inline constexpr TRemoteRequestCode REQUEST_REFRESHRECORDBLOCK = 1330;
inline constexpr TRemoteRequestCode REQUEST_ADDRECORDBLOCK = 1340;
inline constexpr TRemoteRequestCode REQUEST_UPDATERECORDBLOCK = 1350;
// The highest code at present. Nothing in the language rejects two constants with equal values, so
// compare a new number with the whole list; a clash shows up at compile time only where both are
// case labels of one switch.
inline constexpr TRemoteRequestCode REQUEST_DELETERECORDBLOCK = 1360;

// Pass only codes taken from requests. The parameter type is a plain uint16_t alias, so a reply's
// result code is accepted too, and a successful 0 would come back as "REQUEST_CONNECTPARAMS".
// Callers that print the name need a fallback for the empty text, such as the number itself.
std::string RequestName(TRemoteRequestCode code);

}  // namespace tarn
