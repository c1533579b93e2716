/*
 * Checks the bookmark blob codec from both sides: what encodeBookmarkRecord writes must come back
 * equal from decodeBookmarkRecord, and damaged bytes must yield a specific Defect instead of a
 * record. The damage cases start from one valid encoding and cut it or change single bytes, so
 * they depend on the byte layout as well as on the two functions. The last test holds the encoder
 * to the same limits, so that it does not produce a blob the decoder would refuse.
 */
#include <gtest/gtest.h>

#include "OrvaneCore/access/internal/BookmarkBlob.h"

namespace orvane::internal {
namespace {

using Defect = BookmarkDataError::Defect;

// The explicit length 4 keeps the NUL inside the handle bytes; without it the string would end
// after its first byte. The path is 18 bytes long because ✎ takes three in UTF-8, and the cases
// below build on that length.
const BookmarkRecord kFull{
    .path = "/home/me/Notes ✎",
    .volumeIdentifier = "0b3c5a4e-5d0e-4f3b-9c1e-2a7f6d8e9b10",
    .device = 0x0000'0803'0000'0001,
    .inode = 0xfedc'ba98'7654'3210,
    .identityIsDurable = true,
    .fileHandle = platform::FileHandle{-7, std::string("\x01\x00\x02\xff", 4)},
};

TEST(BookmarkBlobTest, RoundTripsWithAndWithoutOptionalFields) {
  BookmarkRecord bare{.path = "/", .device = 1, .inode = 2};
  for (const auto& record : {kFull, bare}) {
    auto encoded = encodeBookmarkRecord(record);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->starts_with(std::string(kBookmarkMagic) + '\x01'));
    auto decoded = decodeBookmarkRecord(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, record);
  }
}

// Stops one byte short of the full blob, so each length tried is a real cut. Length 0 and cuts
// inside the magic must also read as truncated, not as an unknown format.
TEST(BookmarkBlobTest, EveryCutIsADefectNeverARecord) {
  auto encoded = *encodeBookmarkRecord(kFull);
  for (std::size_t length = 0; length < encoded.size(); ++length) {
    auto decoded = decodeBookmarkRecord(std::string_view(encoded).substr(0, length));
    ASSERT_FALSE(decoded) << "cut at " << length;
    EXPECT_EQ(decoded.error().defect, Defect::truncated) << "cut at " << length;
  }
}

TEST(BookmarkBlobTest, ForeignNewerAndMalformedDataAreTold) {
  const std::string valid = *encodeBookmarkRecord(kFull);
  // Patches a copy, so each case differs from the valid blob only where it says.
  auto with = [&](std::size_t at, char byte) {
    std::string changed = valid;
    changed[at] = byte;
    return changed;
  };
  // The path length takes two bytes, high byte first, and the path starts at offset 8. The valid
  // length is 0x0012: a high byte of 0x7f makes it 32530, over the limit, while 0x0f makes it
  // 3858, allowed but past the end of the blob.
  const std::size_t flags = 5, pathLength = 6;
  const struct {
    const char* name;
    std::string bytes;
    BookmarkDataError expected;
  } kCases[] = {
      {"other format", "book\x01 something else", {Defect::unknownFormat}},
      {"text", "/home/me/Notes", {Defect::unknownFormat}},
      {"newer version", with(4, '\x02'), {Defect::unsupportedVersion, 2}},
      {"version zero", with(4, '\x00'), {Defect::unsupportedVersion, 0}},
      {"unknown flag", with(flags, static_cast<char>(valid[flags] | 0x40)), {Defect::malformed}},
      {"empty path", with(pathLength, '\0').replace(pathLength + 1, 1, 1, '\0'), {Defect::malformed}},
      {"path too long", with(pathLength, '\x7f'), {Defect::malformed}},
      {"path length past the end", with(pathLength, '\x0f'), {Defect::truncated}},
      {"relative path", with(8, 'h'), {Defect::malformed}},
      {"NUL in path", with(10, '\0'), {Defect::malformed}},
      {"trailing byte", valid + "x", {Defect::malformed}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeBookmarkRecord(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.expected) << decoded.error().describe();
  }
}

TEST(BookmarkBlobTest, EncoderRefusesWhatTheDecoderWouldReject) {
  auto changed = [](auto change) {
    BookmarkRecord record = kFull;
    change(record);
    return record;
  };
  // The overlong path and the overlong handle each exceed their limit by exactly one byte, which
  // pins the boundary.
  const BookmarkRecord kRefused[] = {
      changed([](BookmarkRecord& r) { r.path = "relative/Notes"; }),
      changed([](BookmarkRecord& r) { r.path = std::string("/a\0b", 4); }),
      changed([](BookmarkRecord& r) { r.path = "/" + std::string(kMaxBookmarkPathBytes, 'a'); }),
      changed([](BookmarkRecord& r) { r.volumeIdentifier = ""; }),
      changed([](BookmarkRecord& r) { r.fileHandle->bytes = std::string(kMaxFileHandleBytes + 1, 'h'); }),
  };
  for (const auto& record : kRefused) EXPECT_FALSE(encodeBookmarkRecord(record)) << record.path.size();
}

}  // namespace
}  // namespace orvane::internal
