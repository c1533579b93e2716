// The archive reader on arbitrary bytes: the checks and the unpacking, on a real file and a
// real folder. Whatever the archive, nothing may appear beside the destination folder and
// nothing inside it may be a symbolic link.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Platform/FileWrapper.h"
#include "Platform/Log.h"
#include "Satchel/Zip.h"
#include "fuzz/QuietLogs.h"

namespace {

struct Scratch {
  std::string folder;
  Scratch() {
    char pattern[] = "/tmp/orvane-fuzz-archive-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    folder = pattern;
  }
  ~Scratch() { (void)orvane::platform::removeItem(folder); }
};

// Counts the items of a folder tree, failing on any symbolic link.
int countItems(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) std::abort();
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    std::string child = path + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) std::abort();
    ++count;
    if (S_ISDIR(st.st_mode)) count += countItems(child);
  }
  ::closedir(dir);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvane::fuzz::silenceLogs();
  static Scratch scratch;
  std::string archive = scratch.folder + "/in.textpack";
  std::string out = scratch.folder + "/out";
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
  if (::mkdir(out.c_str(), 0700) != 0) std::abort();

  // Tighter than the defaults so that each run stays quick; the checks are the same.
  satchel::ZipLimits limits{.maxEntries = 2000, .maxTotalBytes = 8 << 20};
  auto manifest = satchel::inspectArchive(archive, limits);
  auto unpacked = satchel::unzipFile(archive, out, limits);
  // Unpacking may still find what only reading the data shows (a lying size, a bad
  // checksum), but never accept what the inspection refused.
  if (!manifest && unpacked) std::abort();
  if (!unpacked) {
    (void)unpacked.error().describe();
    if (countItems(out) != 0) std::abort();  // a refusal leaves nothing behind
  } else if (countItems(out) >
             static_cast<int>(unpacked->entries.size() * (satchel::ZipLimits::kMaxNameDepth + 1))) {
    std::abort();  // more items than the entries (and their folders) could make
  }
  // Nothing beside `out`: the archive, the folder and what is in it.
  if (countItems(scratch.folder) != 2 + countItems(out)) std::abort();
  if (!orvane::platform::removeItem(out)) std::abort();
  return 0;
}
