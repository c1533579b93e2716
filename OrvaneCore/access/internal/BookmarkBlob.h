#pragma once
// The bytes of a bookmark: what is remembered about a granted folder so that it can be
// found again after a restart, a rename or a move. Layout and versioning in
// BookmarkBlob.md. Pure functions; the decoder takes untrusted bytes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/access/Bookmark.h"
#include "Platform/FileHandle.h"

namespace orvane::internal {

struct BookmarkRecord {
  std::string path;  // absolute, as the folder's URL spelled it
  std::optional<std::string> volumeIdentifier;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Inode numbers on the folder's volume outlive remounts, so an inode found elsewhere is
  // the same folder; otherwise only the path can be trusted.
  bool identityIsDurable = false;
  std::optional<platform::FileHandle> fileHandle;
  bool operator==(const BookmarkRecord&) const = default;
};

inline constexpr std::string_view kBookmarkMagic = "OVBK";
inline constexpr std::uint8_t kBookmarkVersion = 1;
inline constexpr std::size_t kMaxBookmarkPathBytes = 4095;
inline constexpr std::size_t kMaxVolumeIdentifierBytes = 255;
inline constexpr std::size_t kMaxFileHandleBytes = 128;

// No value when a field breaks the layout's limits (a path that is not absolute, too long
// or holds a NUL byte; an oversized identifier or handle).
[[nodiscard]] std::optional<std::string> encodeBookmarkRecord(const BookmarkRecord& record);

// Exactly the inverse of the encoder: anything else is a defect.
[[nodiscard]] std::expected<BookmarkRecord, BookmarkDataError> decodeBookmarkRecord(std::string_view bytes);

}  // namespace orvane::internal
