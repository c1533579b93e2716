#pragma once
// The fold-state blob (FOLDS.md): a versioned, checksummed list of fold anchors.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace scribe::internal {

inline constexpr std::size_t kMaxFoldEntries = 4096;
inline constexpr std::size_t kFoldBlobHeaderSize = 12;
inline constexpr std::size_t kFoldEntrySize = 12;
inline constexpr std::size_t kMaxFoldBlobSize = kFoldBlobHeaderSize + kMaxFoldEntries * kFoldEntrySize + 4;

enum class FoldKind : std::uint8_t { heading = 1, listItem = 2 };

struct FoldEntry {
  FoldKind kind = FoldKind::heading;
  std::uint8_t level = 0;         // heading level, or list depth
  std::uint32_t offset = 0;       // source byte of the anchor
  std::uint32_t fingerprint = 0;  // of the anchor's first line
  bool operator==(const FoldEntry&) const = default;
};

struct FoldState {
  std::uint32_t sourceSize = 0;    // of the text the folds were taken from
  std::vector<FoldEntry> entries;  // by offset, strictly increasing
  bool operator==(const FoldState&) const = default;
};

// Entries past kMaxFoldEntries are left out (the first ones are kept).
std::vector<std::uint8_t> encodeFoldState(const FoldState& state);
// None for anything that is not a well-formed blob of this version.
[[nodiscard]] std::optional<FoldState> decodeFoldState(std::span<const std::uint8_t> blob);

// FNV-1a, 32 bits: the fingerprint of an anchor's line.
std::uint32_t fingerprintOf(std::span<const char> bytes);

}  // namespace scribe::internal
