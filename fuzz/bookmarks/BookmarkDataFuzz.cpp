// Reads any bytes as bookmark data. The decoder accepts exactly what the encoder writes, so
// a record it accepts must encode back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "OrvaneCore/access/internal/BookmarkBlob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto record = orvane::internal::decodeBookmarkRecord(bytes);
  if (!record) {
    if (record.error().describe().empty()) __builtin_trap();
    return 0;
  }
  auto encoded = orvane::internal::encodeBookmarkRecord(*record);
  if (!encoded || *encoded != bytes) __builtin_trap();
  return 0;
}
