/*
 * Turns fold state into a compact byte blob and back. The layout is little-endian: magic, version,
 * flags, 16-bit count and source size, then 12-byte entries, then a CRC-32 of what comes before
 * it. Encoding writes entries in the order given, while decoding refuses offsets that do not
 * strictly increase, so the caller must pass them sorted. A change to the layout in one function
 * needs the same change in the other.
 */
#include "Scribe/internal/FoldBlob.h"

#include <array>

namespace scribe::internal {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'O', 'F', 'L', 'D'};
constexpr std::uint8_t kVersion = 1;

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, which applies
    // the polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
         std::uint32_t{bytes[at + 3]} << 24;
}

std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

std::vector<std::uint8_t> encodeFoldState(const FoldState& state) {
  const std::size_t count = std::min(state.entries.size(), kMaxFoldEntries);
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kFoldBlobHeaderSize + count * kFoldEntrySize + 4);
  out.push_back(kVersion);
  out.push_back(0);  // flags, none defined
  put16(out, static_cast<std::uint16_t>(count));
  put32(out, state.sourceSize);
  for (std::size_t i = 0; i < count; ++i) {
    const FoldEntry& entry = state.entries[i];
    out.push_back(static_cast<std::uint8_t>(entry.kind));
    out.push_back(entry.level);
    put16(out, 0);
    put32(out, entry.offset);
    put32(out, entry.fingerprint);
  }
  // The checksum is computed before put32 appends it, so it does not cover itself.
  put32(out, crc32(out));
  return out;
}

std::optional<FoldState> decodeFoldState(std::span<const std::uint8_t> blob) {
  // Checked before the header is read, since the fixed offsets below rely on at least this many
  // bytes.
  if (blob.size() < kFoldBlobHeaderSize + 4 || blob.size() > kMaxFoldBlobSize) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return std::nullopt;
  if (blob[4] != kVersion || blob[5] != 0) return std::nullopt;
  const std::size_t count = get16(blob, 6);
  // Two entries need exactly 12 + 2 * 12 + 4 = 40 bytes; with the size settled, the entry reads
  // below stay in bounds.
  if (count > kMaxFoldEntries || blob.size() != kFoldBlobHeaderSize + count * kFoldEntrySize + 4) return std::nullopt;
  if (crc32(blob.first(blob.size() - 4)) != get32(blob, blob.size() - 4)) return std::nullopt;
  FoldState state;
  state.sourceSize = get32(blob, 8);
  state.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kFoldBlobHeaderSize + i * kFoldEntrySize;
    const std::uint8_t kind = blob[at];
    if ((kind != 1 && kind != 2) || get16(blob, at + 2) != 0) return std::nullopt;
    FoldEntry entry{static_cast<FoldKind>(kind), blob[at + 1], get32(blob, at + 4), get32(blob, at + 8)};
    if (!state.entries.empty() && entry.offset <= state.entries.back().offset) return std::nullopt;
    state.entries.push_back(entry);
  }
  return state;
}

std::uint32_t fingerprintOf(std::span<const char> bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // The cast keeps a negative char from spreading its sign over the upper bits of the hash.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace scribe::internal
