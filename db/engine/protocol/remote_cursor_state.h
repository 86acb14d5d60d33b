// TRemoteCursorState: the cursor state a server sends with every cursor
// reply (one per record a read brings), as one block of protocol values:
// the cursor's ordinal, physical record number and record count; the
// table's physical record count, last auto-increment value, last-updated
// stamp (8 bytes) and record count; the bookmark (at most kMaxKeyLength
// bytes); BOF and EOF.  Each value is framed as TRemoteMessage writes it (a
// 4-byte little-endian length, then its bytes), so a block is byte for byte
// the values written one at a time.
//
// PutRemoteCursorState writes a block at once; TakeRemoteCursorState reads
// one with a single bounds check when every value has exactly the width a
// server writes, and otherwise reads nothing and answers false: the caller
// then reads the values one by one, with their own checks and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/engine/storage/index_descriptor.h"
#include "db/engine/codec/le_bytes.h"
#include "db/engine/protocol/remote_message.h"

namespace tarn {

struct TRemoteCursorState {
  int32_t Ordinal = 0;
  int32_t Physical = 0;
  int32_t Count = 0;
  int32_t PhysicalCount = 0;  // the table's
  int32_t LastAutoInc = 0;
  uint64_t LastUpdated = 0;  // the stamp's bits
  int32_t TableRecords = 0;
  const uint8_t* Key = nullptr;
  std::size_t KeyLength = 0;
  bool Bof = false;
  bool Eof = false;
};

namespace remote_cursor_state {
// Offsets in a block: seven integers, then the bookmark and the two flags.
inline constexpr std::size_t kKeyLengthAt = 6 * 8 + 12;  // the bookmark's length word
inline constexpr std::size_t kKeyAt = kKeyLengthAt + 4;
inline constexpr std::size_t kFlagsSize = 2 * 5;
}  // namespace remote_cursor_state

// Where the table's four values start in a block (after the cursor's three).
inline constexpr std::size_t kRemoteCursorStateCountersAt = 3 * 8;

// The framed size of a state whose bookmark is key_length bytes.
constexpr std::size_t RemoteCursorStateSize(std::size_t key_length) {
  return remote_cursor_state::kKeyAt + key_length + remote_cursor_state::kFlagsSize;
}

// Writes state at `at`, RemoteCursorStateSize(state.KeyLength) bytes.
inline void PutRemoteCursorState(uint8_t* at, const TRemoteCursorState& state) {
  const auto put32 = [&](int32_t v) {
    PutLE32(at, 4);
    PutLE32(at + 4, static_cast<uint32_t>(v));
    at += 8;
  };
  put32(state.Ordinal);
  put32(state.Physical);
  put32(state.Count);
  put32(state.PhysicalCount);
  put32(state.LastAutoInc);
  PutLE32(at, 8);
  PutLE32(at + 4, static_cast<uint32_t>(state.LastUpdated));
  PutLE32(at + 8, static_cast<uint32_t>(state.LastUpdated >> 32));
  at += 12;
  put32(state.TableRecords);
  PutLE32(at, static_cast<uint32_t>(state.KeyLength));
  if (state.KeyLength > 0) std::memcpy(at + 4, state.Key, state.KeyLength);
  at += 4 + state.KeyLength;
  PutLE32(at, 1);
  at[4] = state.Bof ? 1 : 0;
  PutLE32(at + 5, 1);
  at[9] = state.Eof ? 1 : 0;
}

// Reads the next state of message when it is whole and every value has the
// width PutRemoteCursorState gives it; Key then points into the message.
// False, with nothing read, for any other bytes.
inline bool TakeRemoteCursorState(TRemoteMessage& message, TRemoteCursorState& state) {
  using namespace remote_cursor_state;
  const std::size_t left = message.BytesLeft();
  if (left < kKeyAt) return false;
  const uint8_t* at = message.UnreadBytes();
  const uint32_t key_length = GetLE32(at + kKeyLengthAt);
  if (key_length > static_cast<uint32_t>(kMaxKeyLength) || left < RemoteCursorStateSize(key_length))
    return false;
  const uint8_t* flags = at + kKeyAt + key_length;
  // Every length word at once: any that differs leaves a bit set.
  const uint32_t widths = (GetLE32(at) ^ 4) | (GetLE32(at + 8) ^ 4) | (GetLE32(at + 16) ^ 4) |
                          (GetLE32(at + 24) ^ 4) | (GetLE32(at + 32) ^ 4) | (GetLE32(at + 40) ^ 8) |
                          (GetLE32(at + 52) ^ 4) | (GetLE32(flags) ^ 1) | (GetLE32(flags + 5) ^ 1);
  if (widths != 0) return false;
  state.Ordinal = GetLE32s(at + 4);
  state.Physical = GetLE32s(at + 12);
  state.Count = GetLE32s(at + 20);
  state.PhysicalCount = GetLE32s(at + 28);
  state.LastAutoInc = GetLE32s(at + 36);
  state.LastUpdated = GetLE32(at + 44) | (static_cast<uint64_t>(GetLE32(at + 48)) << 32);
  state.TableRecords = GetLE32s(at + 56);
  state.Key = at + kKeyAt;
  state.KeyLength = key_length;
  state.Bof = flags[4] != 0;
  state.Eof = flags[9] != 0;
  message.SkipBytes(RemoteCursorStateSize(key_length));
  return true;
}

}  // namespace tarn
