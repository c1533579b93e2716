// Packs a package folder into a TextPack, or unpacks a TextPack into a new folder, the way
// the document layer does; prints the in-process time and the peak memory.
//
//   satchel_bench pack FOLDER ARCHIVE [--no-sync]
//   satchel_bench unpack ARCHIVE NEW_FOLDER
//   satchel_bench open ARCHIVE NEW_FOLDER      (unpack, then read the package inside)

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/DirectoryEnumerator.h"
#include "Satchel/TextBundleWrapper.h"
#include "Satchel/Zip.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: satchel_bench pack FOLDER ARCHIVE [--no-sync]\n"
               "       satchel_bench unpack ARCHIVE NEW_FOLDER\n"
               "       satchel_bench open ARCHIVE NEW_FOLDER\n");
  return 2;
}

long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  std::string mode = argv[1];
  auto start = std::chrono::steady_clock::now();
  std::string failure;
  if (mode == "pack") {
    satchel::ZipWriteOptions options;
    options.synchronize = !(argc > 4 && std::strcmp(argv[4], "--no-sync") == 0);
    std::vector<std::string> paths{argv[2]};
    if (auto packed = satchel::zipFiles(paths, argv[3], options); !packed)
      failure = packed.error().describe();
  } else if (mode == "unpack" || mode == "open") {
    if (::mkdir(argv[3], 0700) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    auto unpacked = satchel::unzipFile(argv[2], argv[3]);
    if (!unpacked) {
      failure = unpacked.error().describe();
    } else if (mode == "open") {
      auto listing = orvane::platform::listDirectory(argv[3]);
      if (!listing || listing->items.empty()) {
        failure = "nothing unpacked";
      } else {
        auto bundle = satchel::TextBundleWrapper::read(std::string(argv[3]) + "/" +
                                                       listing->items.front().name);
        if (!bundle) failure = bundle.error().describe();
      }
    }
  } else {
    return usage();
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::printf("%s %.1f ms, peak %ld KiB\n", mode.c_str(), ms, peakKiB());
  return 0;
}
