// The handshake both ports share: connect (CONNECTPARAMS), reconnect
// (RECONNECT), login, logout and the end of a connection, written once in
// handshake.cpp as members of TBaseThread.  A port differs only by the rules
// below and by where its sessions live (the port's hooks on TBaseThread).
//
// Connect refuses, in this order: a client whose version is not 4.x; a link
// without encryption where the port asks for it; with a connection limit,
// a server that serves ConnectionLimit logged-in links; an address the
// configuration blocks.  Reconnect refuses the same (but for the version,
// which it keeps unchecked), then a session it cannot find (the handle, the
// client id and the process number must match; a session the old link still
// holds is waited for) and a user without a connection to spare.  Every
// refusal is logged, answered with its code and no values, and closes the
// link after the reply; refused reconnects log the handle the client sent.
// Login refuses disabled logins (where the port allows them to be), a wrong
// user or password, a user who is no administrator (where the port asks for
// one), a user without a connection to spare and a full server; the link
// stays, but the third wrong login (or non-administrator) closes it.
#pragma once

namespace tarn {

// Whether a reconnect took up its session: attached, not there, or still
// held by the old link (which has just been closed).
enum class TReconnect { Attached, NotFound, Busy };

// The log texts of one step of the handshake, for one port.
struct THandshakeTexts {
  const char* EncryptionRequired;
  const char* MaxConnections;  // a port with a connection limit only
  const char* AddressBlocked;
  const char* SessionNotFound;  // reconnect only
  const char* Accepted;
};

struct THandshakeRules {
  // Every link must be encrypted; otherwise only when the server is
  // encrypted-only.
  bool AlwaysEncrypted = false;
  // Connect and reconnect are refused while ConnectionLimit logged-in links
  // are served.
  bool ConnectionLimit = false;
  // The configuration's LoginsDisabled refuses logins.
  bool LoginsMayBeDisabled = false;
  // Only users with the administrator flag log in.
  bool AdministratorsOnly = false;
  THandshakeTexts Connect;
  THandshakeTexts Reconnect;
  const char* InvalidLogin;
  const char* LoggedIn;
  const char* Closed;
};

// The data port: the connection limit, logins that may be disabled.
inline constexpr THandshakeRules kDataPortHandshake{
    .ConnectionLimit = true,
    .LoginsMayBeDisabled = true,
    .Connect = {.EncryptionRequired = "Connection rejected, encrypted connection required",
                .MaxConnections = "Connection rejected, max connections reached",
                .AddressBlocked = "Connection rejected, address is blocked",
                .SessionNotFound = nullptr,
                .Accepted = "Connection accepted"},
    .Reconnect = {.EncryptionRequired = "Re-connection rejected, encrypted connection required",
                  .MaxConnections = "Re-connection rejected, max connections reached",
                  .AddressBlocked = "Re-connection rejected, address is blocked",
                  .SessionNotFound = "Re-connection rejected, session not found",
                  .Accepted = "Re-connection accepted"},
    .InvalidLogin = "Invalid login",
    .LoggedIn = "Login",
    .Closed = "Connection closed",
};

// The admin port: encrypted administrators only, and no connection limit of
// its own (the limit is the data port's, on its logged-in links).
inline constexpr THandshakeRules kAdminPortHandshake{
    .AlwaysEncrypted = true,
    .AdministratorsOnly = true,
    .Connect = {.EncryptionRequired = "Admin connection rejected, encrypted connection required",
                .MaxConnections = nullptr,
                .AddressBlocked = "Admin connection rejected, address is blocked",
                .SessionNotFound = nullptr,
                .Accepted = "Admin connection accepted"},
    .Reconnect = {.EncryptionRequired = "Admin re-connection rejected, encrypted connection required",
                  .MaxConnections = nullptr,
                  .AddressBlocked = "Admin re-connection rejected, address is blocked",
                  .SessionNotFound = "Admin re-connection rejected, session not found",
                  .Accepted = "Admin re-connection accepted"},
    .InvalidLogin = "Invalid admin login",
    .LoggedIn = "Admin login",
    .Closed = "Admin connection closed",
};

}  // namespace tarn
