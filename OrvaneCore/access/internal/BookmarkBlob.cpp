/*
 * Turns a bookmark record into a compact byte string and back. The encoder checks the limits first
 * and then appends the magic, version, flags, path, device and inode, followed by the optional
 * fields that the flags announce. The decoder walks the same order with a bounds-checked reader
 * and names the kind of defect when it stops. Both sides must change together: a path "/a" without
 * optional fields takes 4+1+1+2+2+8+8 = 26 bytes.
 */
#include "OrvaneCore/access/internal/BookmarkBlob.h"

namespace orvane::internal {
namespace {

// These bits are part of the stored bytes, so a value already in use must keep its meaning.
enum Flag : std::uint8_t {
  kIdentityIsDurable = 1 << 0,
  kHasVolumeIdentifier = 1 << 1,
  kHasFileHandle = 1 << 2,
};
constexpr std::uint8_t kKnownFlags = kIdentityIsDurable | kHasVolumeIdentifier | kHasFileHandle;

// Writes the most significant byte first: 300 with width 2 becomes 0x01 0x2C. Higher bits that do
// not fit are dropped, so lengths must be checked against their limits beforehand.
void putBigEndian(std::string& out, std::uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool integer(int width, std::uint64_t& value) {
    // `at_` never passes the end, so the subtraction cannot wrap; adding a large length to `at_`
    // instead could overflow.
    if (bytes_.size() - at_ < static_cast<std::size_t>(width)) return false;
    value = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the bits
    // already gathered.
    for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }
  bool text(std::size_t length, std::string& value) {
    if (bytes_.size() - at_ < length) return false;
    value.assign(bytes_.substr(at_, length));
    at_ += length;
    return true;
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::unexpected<BookmarkDataError> defect(BookmarkDataError::Defect kind, std::uint8_t version = 0) {
  return std::unexpected(BookmarkDataError{kind, version});
}

}  // namespace

std::optional<std::string> encodeBookmarkRecord(const BookmarkRecord& record) {
  const auto& path = record.path;
  if (path.empty() || path.front() != '/' || path.size() > kMaxBookmarkPathBytes ||
      path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // A present but empty identifier is refused, because the decoder treats a zero length as
  // malformed.
  if (record.volumeIdentifier &&
      (record.volumeIdentifier->empty() || record.volumeIdentifier->size() > kMaxVolumeIdentifierBytes)) {
    return std::nullopt;
  }
  if (record.fileHandle &&
      (record.fileHandle->bytes.empty() || record.fileHandle->bytes.size() > kMaxFileHandleBytes)) {
    return std::nullopt;
  }
  std::uint8_t flags = (record.identityIsDurable ? kIdentityIsDurable : 0) |
                       (record.volumeIdentifier ? kHasVolumeIdentifier : 0) | (record.fileHandle ? kHasFileHandle : 0);
  std::string out(kBookmarkMagic);
  out += static_cast<char>(kBookmarkVersion);
  out += static_cast<char>(flags);
  putBigEndian(out, path.size(), 2);
  out += path;
  putBigEndian(out, record.device, 8);
  putBigEndian(out, record.inode, 8);
  if (record.volumeIdentifier) {
    putBigEndian(out, record.volumeIdentifier->size(), 1);
    out += *record.volumeIdentifier;
  }
  if (record.fileHandle) {
    // The type goes through 32 unsigned bits, so -1 is written as FF FF FF FF and the decoder's
    // casts turn it back into -1.
    putBigEndian(out, static_cast<std::uint32_t>(record.fileHandle->type), 4);
    putBigEndian(out, record.fileHandle->bytes.size(), 1);
    out += record.fileHandle->bytes;
  }
  return out;
}

std::expected<BookmarkRecord, BookmarkDataError> decodeBookmarkRecord(std::string_view bytes) {
  using Defect = BookmarkDataError::Defect;
  // Input too short for magic and version is truncated if it matches the magic so far, as "OV"
  // does, and of unknown format otherwise. Empty input counts as truncated.
  if (bytes.size() < kBookmarkMagic.size() + 1) {
    return defect(bytes.starts_with(kBookmarkMagic.substr(0, std::min(bytes.size(), kBookmarkMagic.size())))
                      ? Defect::truncated
                      : Defect::unknownFormat);
  }
  if (!bytes.starts_with(kBookmarkMagic)) return defect(Defect::unknownFormat);
  const auto version = static_cast<std::uint8_t>(bytes[kBookmarkMagic.size()]);
  // Checked before any field is read, since the layout that follows depends on the version.
  if (version != kBookmarkVersion) return defect(Defect::unsupportedVersion, version);

  Reader reader(bytes.substr(kBookmarkMagic.size() + 1));
  BookmarkRecord record;
  std::uint64_t flags = 0, pathLength = 0;
  if (!reader.integer(1, flags) || !reader.integer(2, pathLength)) return defect(Defect::truncated);
  // An unknown bit could announce a field whose length cannot be known here, so it cannot simply
  // be skipped.
  if ((flags & ~std::uint64_t{kKnownFlags}) != 0) return defect(Defect::malformed);
  if (pathLength == 0 || pathLength > kMaxBookmarkPathBytes) return defect(Defect::malformed);
  if (!reader.text(pathLength, record.path) || !reader.integer(8, record.device) ||
      !reader.integer(8, record.inode)) {
    return defect(Defect::truncated);
  }
  if (record.path.front() != '/' || record.path.find('\0') != std::string::npos) return defect(Defect::malformed);
  record.identityIsDurable = (flags & kIdentityIsDurable) != 0;
  if (flags & kHasVolumeIdentifier) {
    std::uint64_t length = 0;
    std::string identifier;
    if (!reader.integer(1, length)) return defect(Defect::truncated);
    if (length == 0) return defect(Defect::malformed);
    // No upper limit is tested: a one-byte length cannot exceed 255, which is the limit.
    if (!reader.text(length, identifier)) return defect(Defect::truncated);
    record.volumeIdentifier = std::move(identifier);
  }
  if (flags & kHasFileHandle) {
    std::uint64_t type = 0, length = 0;
    platform::FileHandle handle;
    if (!reader.integer(4, type) || !reader.integer(1, length)) return defect(Defect::truncated);
    if (length == 0 || length > kMaxFileHandleBytes) return defect(Defect::malformed);
    if (!reader.text(length, handle.bytes)) return defect(Defect::truncated);
    handle.type = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(type)));
    record.fileHandle = std::move(handle);
  }
  // Left-over bytes are refused, so an accepted input is exactly what the encoder would write for
  // the record.
  if (!reader.atEnd()) return defect(Defect::malformed);
  return record;
}

}  // namespace orvane::internal
