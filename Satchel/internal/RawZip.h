/*
 * Builds a complete zip archive in memory and returns it as one string. rawZip walks the entries
 * once and grows two buffers side by side: the local headers with their contents, and the central
 * directory that points back at them. It then joins the two and appends the end records, whose
 * sizes and offsets are taken from the finished buffers. Names, flags and declared sizes go in
 * without any check.
 */
#pragma once
// Writes zip bytes by hand, for tests and fuzz seeds that need archives no well-behaved
// writer produces: names with NUL bytes or "..", sizes that lie, link entries, encryption
// flags. Header-only; needs zlib for checksums and deflate.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace satchel::internal {

struct RawZipEntry {
  std::string name;  // raw bytes, written as they are
  std::string data;  // the uncompressed contents
  bool deflate = false;
  std::optional<std::uint32_t> declaredSize;  // a different uncompressed size to declare
  std::uint16_t flags = 0;                    // general-purpose bits (bit 0: encrypted)
  std::uint32_t unixMode = 0;                 // e.g. S_IFLNK | 0777; 0 writes no Unix mode
};

inline std::string rawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
  // the form a zip entry holds.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // The bound covers the worst case, so the one Z_FINISH call below can end the stream without a
  // loop for more output space; total_out then trims the slack.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string rawZip(const std::vector<RawZipEntry>& entries) {
  // Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. The wider
  // writers build on this one.
  auto put16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string& s, std::uint32_t v) {
    put16(s, static_cast<std::uint16_t>(v & 0xffff));
    put16(s, static_cast<std::uint16_t>(v >> 16));
  };
  constexpr std::uint16_t kDosTime = 0, kDosDate = (45 << 9) | (1 << 5) | 1;  // 2025-01-01
  std::string body, directory;
  for (const RawZipEntry& entry : entries) {
    std::string stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
    // The checksum covers the uncompressed contents, also for a deflated entry.
    auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    // A declared size goes into both headers alike, while the checksum and the stored size still
    // describe the real contents.
    auto size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
    std::uint16_t method = entry.deflate ? 8 : 0;
    // Must be read before the local header is appended: it is where that header starts, and the
    // directory record refers to it.
    auto offset = static_cast<std::uint32_t>(body.size());

    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, entry.flags);
    put16(body, method);
    put16(body, kDosTime);
    put16(body, kDosDate);
    put32(body, crc);
    put32(body, static_cast<std::uint32_t>(stored.size()));
    put32(body, size);
    put16(body, static_cast<std::uint16_t>(entry.name.size()));
    put16(body, 0);
    body += entry.name;
    body += stored;

    put32(directory, 0x02014b50);
    // The high byte 3 marks the attributes as Unix ones, so that readers look for a mode in the
    // upper half of the field written below.
    put16(directory, entry.unixMode ? (3 << 8) | 20 : 20);
    put16(directory, 20);
    put16(directory, entry.flags);
    put16(directory, method);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, entry.unixMode << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  auto put64 = [&](std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v & 0xffffffff));
    put32(s, static_cast<std::uint32_t>(v >> 32));
  };
  std::string zip = body + directory;
  // 0xffff in the 16-bit count means "see the zip64 record", so exactly 65535 entries already need
  // it, while 65534 do not.
  bool zip64 = entries.size() > 0xfffe;
  if (zip64) {  // the count needs the zip64 end record and its locator
    auto end64At = zip.size();
    put32(zip, 0x06064b50);
    // Counts the bytes of this record after the size field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(zip, 44);
    put16(zip, 45);
    put16(zip, 45);
    put32(zip, 0);
    put32(zip, 0);
    put64(zip, entries.size());
    put64(zip, entries.size());
    put64(zip, directory.size());
    put64(zip, body.size());
    put32(zip, 0x07064b50);
    put32(zip, 0);
    put64(zip, end64At);
    put32(zip, 1);
  }
  auto count16 = static_cast<std::uint16_t>(zip64 ? 0xffff : entries.size());
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, count16);
  put16(zip, count16);
  // The directory directly follows the body, so the body's size doubles as the directory's offset.
  put32(zip, static_cast<std::uint32_t>(directory.size()));
  put32(zip, static_cast<std::uint32_t>(body.size()));
  put16(zip, 0);
  return zip;
}

}  // namespace satchel::internal
