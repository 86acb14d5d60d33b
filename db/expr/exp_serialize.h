// The wire form of expression trees: node records in pre-order (a node, its
// left subtree, its right subtree, then its arguments' subtrees), each record
// 19 items of a 4-byte little-endian length and that many bytes: text, kind,
// operator, optimise level, column name, field number, size, value, NULL flag,
// partial length, case-insensitive flag, reserved, data type, sub type, scale,
// left offset, right offset, argument count, arguments offset.
//
// Peers of engine version 4.05 (40500) or older number the node kinds
// differently; the writer renumbers its output for them without touching the
// tree, the reader renumbers what it receives.  The reader trusts nothing: a
// record whose items have the wrong widths, a length or size past the end, a
// name above 255 characters, an unknown kind or operator, a node without the
// operands its kind needs, offsets that do not follow the layout, more
// arguments than the buffer can hold, nesting deeper than 1,000 levels or bytes
// after the tree raise 11308 and read nothing outside the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "db/expr/exp_token.h"

namespace tarn {

inline constexpr std::int32_t kCurrentEngineVersion = 42500;
inline constexpr std::int32_t kRenumberedKindsVersion = 40500;
inline constexpr int kMaxSerializedDepth = 1000;

// Appends nothing for a null tree; returns the number of bytes written.
std::size_t SerializeExpressionTree(const TExpToken* tree, std::vector<std::uint8_t>& buffer,
                                    std::int32_t peer_version = kCurrentEngineVersion);
// Returns the number of bytes read (0 for an empty buffer, tree untouched).
std::size_t DeserializeExpressionTree(std::span<const std::uint8_t> buffer, TExpTree& tree,
                                      std::int32_t peer_version = kCurrentEngineVersion);

std::size_t SerializedRecordSize(const TExpToken& node);

// In-place renumbering of every node's kind to and from the old numbering.
void DowngradeExpressionKinds(TExpToken* tree);
void UpgradeExpressionKinds(TExpToken* tree);
std::uint8_t DowngradedKind(std::uint8_t kind);
std::uint8_t UpgradedKind(std::uint8_t kind);

}  // namespace tarn
