#pragma once
// The data the bookmark writer stores for a folder index, so that a test can tell each
// stored bookmark was written whole.

#include <cstddef>
#include <string>

namespace orvane::testhelper {

inline std::string writerData(long index, std::size_t bytes) {
  std::string data = "bookmark-" + std::to_string(index) + "-";
  while (data.size() < bytes) data += static_cast<char>('a' + (data.size() + index) % 26);
  return data;
}

}  // namespace orvane::testhelper
