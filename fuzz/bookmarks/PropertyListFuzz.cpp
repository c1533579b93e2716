// Reads any bytes as a bookmark file's property list. Whatever reads as a dictionary of data
// must write back and read again as the same entries (a repeated key keeping its later
// value), since every transaction rewrites the file from what it read.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "Platform/PropertyList.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::platform;
  auto decoded = decodeDataDictionary(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded || !std::holds_alternative<PropertyListDataDictionary>(*decoded)) return 0;
  const auto& entries = std::get<PropertyListDataDictionary>(*decoded);

  PropertyListDataDictionary expected;
  std::unordered_map<std::string, std::size_t> positions;
  for (const auto& entry : entries) {
    if (entry.key.find('\0') != std::string::npos || !isValidUtf8(entry.key)) return 0;  // never written
    auto [at, inserted] = positions.try_emplace(entry.key, expected.size());
    if (inserted) {
      expected.push_back(entry);
    } else {
      expected[at->second].data = entry.data;
    }
  }
  auto encoded = encodeBinaryDataDictionary(entries);
  if (!encoded) return 0;
  auto again = decodeDataDictionary(*encoded);
  if (!again || !std::holds_alternative<PropertyListDataDictionary>(*again) ||
      std::get<PropertyListDataDictionary>(*again) != expected) {
    __builtin_trap();
  }
  return 0;
}
