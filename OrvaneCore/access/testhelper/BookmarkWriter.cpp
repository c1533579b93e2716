// A second process for the bookmark file's tests: inserts one bookmark per transaction,
// for the folders <parent>/<first> ... <parent>/<first + count - 1>, each with data that
// names its index padded to <data bytes>. Exits non-zero on the first failure.
//
//   orvane_bookmark_writer <bookmark file> <parent folder> <first> <count> <data bytes>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/access/testhelper/BookmarkWriterData.h"

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s FILE PARENT FIRST COUNT DATA_BYTES\n", argv[0]);
    return 2;
  }
  auto file = CanonicalFileURL::fromFilePath(argv[1]);
  if (!file) return 2;
  BookmarkRepository repository(*file);
  const std::string parent = argv[2];
  const long first = std::atol(argv[3]), count = std::atol(argv[4]);
  const std::size_t dataBytes = std::strtoul(argv[5], nullptr, 10);
  for (long index = first; index < first + count; ++index) {
    auto folder = PlainFolder::fromFilePath(parent + "/" + std::to_string(index));
    if (!folder) {
      std::fprintf(stderr, "no folder %ld\n", index);
      return 1;
    }
    auto inserted = repository.insert({Bookmark(*folder, testhelper::writerData(index, dataBytes))});
    if (!inserted) {
      std::fprintf(stderr, "insert %ld: %s\n", index, inserted.error().describe().c_str());
      return 1;
    }
  }
  return 0;
}
