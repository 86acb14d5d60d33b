// Where the dispatcher listens: an AF_UNIX SOCK_SEQPACKET socket named
// "dispatcher" in $XDG_RUNTIME_DIR/beacon/ (when XDG_RUNTIME_DIR is an absolute
// path), else in /tmp/beacon-<uid>/.  The folder is private: mode 0700, owned by
// the user; a folder that is not a directory, belongs to someone else or is open
// to others is refused.
//
// On that socket a client sends one datagram per request and reads a 4-byte
// little-endian answer: a packet is the tag 0x7F000000 followed by the packet
// (answer non-zero = accepted); the 4-byte close request asks the dispatcher to
// end (answer 1).
#pragma once

#include <cstdint>
#include <string>

namespace beacon {

inline constexpr std::uint32_t kCloseRequest = 0x0010;
// Time-out of one request and of the wait for a started dispatcher.
inline constexpr int kDispatcherTimeoutMs = 5000;

std::string DispatcherFolder();
std::string DispatcherSocketPath();
// Creates the folder when missing; false (with a reason) when it cannot be
// created or is not private to this user.
bool EnsureDispatcherFolder(std::string* error = nullptr);

}  // namespace beacon
