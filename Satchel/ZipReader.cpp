// Unpacking: every entry is checked before anything is written, then streamed into a
// staging folder that is moved into place only when all of it was written.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "Platform/FileWrapper.h"
#include "Platform/PathOps.h"
#include "Satchel/Zip.h"
#include "Satchel/internal/SatchelLog.h"
#include "Satchel/internal/ZipCommon.h"
#include "Satchel/internal/ZipSource.h"

namespace satchel {
namespace {

namespace platform = orvane::platform;
namespace pathops = orvane::platform::path;
using platform::LogLevel;
using namespace internal;

// What extract() needs for one accepted entry: the libzip index to read from, and the name already
// split and checked, so that extraction never goes back to the raw name in the archive. For
// folders the size is 0.
struct PlannedEntry {
  zip_uint64_t index;
  std::vector<std::string> components;
  bool isDirectory;
  std::uint64_t size;
};

// The archive file as a libzip source that reads with pread at a position it keeps itself.
// libzip's own file source goes through stdio, which costs a seek, a position query and a
// stat for every entry opened: most of the system calls of unpacking many small files.
// Owned by CheckedArchive.
class ArchiveSource : public ZipSource<ArchiveSource> {
 public:
  // Takes over the descriptor. Size and time come from the caller's fstat, so answering
  // ZIP_SOURCE_STAT needs no system call.
  ArchiveSource(UniqueFd fd, std::uint64_t size, std::time_t mtime)
      : fd_(std::move(fd)), size_(size), mtime_(mtime) {}

 private:
  friend class ZipSource<ArchiveSource>;
  // Answers libzip's commands one at a time. Commands that transfer data return a byte count, and
  // failures go through fail(), which records the libzip and OS error codes. A command added here
  // must also be added to the bitmap under ZIP_SOURCE_SUPPORTS, or libzip will not know it may use
  // it.
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_ACCEPT_EMPTY, -1);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
      case ZIP_SOURCE_OPEN:
        // Opening only rewinds and closing does nothing: the descriptor stays open for the life of
        // this object, so libzip can open and close the source repeatedly.
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (position_ >= size_) return 0;
        // Reads stop at the size taken when the archive was opened, even if the file has grown
        // since. With size_ 1000, position_ 900 and a request for 512 bytes, 100 are read, and the
        // next call returns 0 for the end.
        length = std::min<zip_uint64_t>(length, size_ - position_);
        for (;;) {
          ssize_t n = ::pread(fd_.get(), data, length, static_cast<off_t>(position_));
          if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ZIP_ER_READ, errno);
          }
          // pread may deliver fewer bytes than asked for, so the position advances by what really
          // arrived. It leaves the descriptor's own file offset alone, which makes position_ the
          // only read position that counts.
          position_ += static_cast<std::uint64_t>(n);
          return n;
        }
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT:
        return stat(data, length, size_, mtime_);
      case ZIP_SOURCE_SEEK:
        return seek(data, length, position_, size_);
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      default:
        return unsupported();
    }
  }

  UniqueFd fd_;
  std::uint64_t size_;
  std::time_t mtime_;
  std::uint64_t position_ = 0;
};

// Member order matters: members are destroyed in reverse, so the handle goes before the source it
// reads through. Moving the struct is fine for libzip, because the source lives on the heap and
// its address does not change.
struct CheckedArchive {
  std::unique_ptr<ArchiveSource> source;  // outlives the handle, which reads through it
  ZipHandle handle;
  std::vector<PlannedEntry> plan;
  ArchiveManifest manifest;
};

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string libzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

// Goes from the last byte to the first, shifting each one in. The bytes 50 4b 05 06 give 0x06,
// 0x0605, 0x06054b and finally 0x06054b50. Count may be at most 8, the width of the result, and
// the caller must make sure that many bytes are there.
std::uint64_t readLittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The largest entry count any end record near the end of the file declares (the zip64 one
// included). libzip builds its whole directory in memory before it answers a count, which
// for millions of entries takes seconds and gigabytes; this look costs one read.
std::uint64_t declaredEntryCount(int fd, std::uint64_t fileSize) {
  constexpr std::uint64_t kEndRecord = 22, kMaxComment = 65535, kLocator = 20, kEnd64 = 56;
  // The window is 22 + 65535 + 20 = 65577 bytes: the end record, the longest comment that can
  // follow it, and the zip64 locator that would stand just before it. For a file of 100000 bytes
  // the read starts at offset 34423.
  std::uint64_t tailSize = std::min(fileSize, kEndRecord + kMaxComment + kLocator);
  std::vector<unsigned char> tail(tailSize);
  std::uint64_t tailStart = fileSize - tailSize;
  if (tailSize < kEndRecord || ::pread(fd, tail.data(), tailSize, static_cast<off_t>(tailStart)) !=
                                   static_cast<ssize_t>(tailSize)) {
    // Zero means that nothing was learned, not that the archive is empty. It passes the caller's
    // limit test and leaves the verdict to libzip and to the second count check after opening.
    return 0;
  }
  std::uint64_t largest = 0;
  // The decrement in the condition lets an unsigned index run down to 0 without wrapping: with a
  // tail of 22 bytes it starts at 1 and the body runs once, with 0. The scan goes on after a
  // match, because the signature may also occur inside a comment; the largest count found is the
  // one used.
  for (std::uint64_t at = tailSize - kEndRecord + 1; at-- > 0;) {
    const unsigned char* record = tail.data() + at;
    if (readLittleEndian(record, 4) != 0x06054b50) continue;
    largest = std::max(largest, readLittleEndian(record + 10, 2));
    // With fewer than 20 bytes in front of the record, the locator pointer would fall before the
    // start of the buffer.
    if (at < kLocator) continue;
    const unsigned char* locator = record - kLocator;
    if (readLittleEndian(locator, 4) != 0x07064b50) continue;
    // The locator stores where the zip64 end record begins, counted from the start of the file, so
    // it is read from the file itself and need not lie within the tail.
    std::uint64_t end64At = readLittleEndian(locator + 8, 8);
    unsigned char end64[kEnd64];
    if (end64At <= fileSize - kEnd64 &&
        ::pread(fd, end64, kEnd64, static_cast<off_t>(end64At)) == static_cast<ssize_t>(kEnd64) &&
        readLittleEndian(end64, 4) == 0x06064b50) {
      largest = std::max(largest, readLittleEndian(end64 + 32, 8));
    }
  }
  return largest;
}

// The one gate for both inspectArchive() and unzipFile(), so a listing and an unpacking accept the
// same archives. Cheap tests come first: extension, file type, declared count. Then libzip opens
// the archive, each entry is checked in archive order, and the ratio is tested last because it
// needs the full total. The first broken rule ends the check, and nothing is written to disk.
std::expected<CheckedArchive, ZipError> openAndCheck(const std::string& archivePath,
                                                     const ZipLimits& limits) {
  if (!isValidZipFileExtension(pathops::extension(archivePath))) {
    return failure(ZipError::Code::unsupportedExtension, archivePath);
  }
  // Non-blocking, so that a FIFO named like an archive cannot hang the open.
  UniqueFd fd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return failure(ZipError::Code::cannotOpen, archivePath, {}, lastError());
  struct stat st {};
  // Asks the open descriptor, not the path, so type, size and time describe the very file that
  // will be read even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0)
    return failure(ZipError::Code::cannotOpen, archivePath, {}, lastError());
  if (!S_ISREG(st.st_mode)) {
    return failure(ZipError::Code::notAnArchive, archivePath, {}, {}, "not a regular file");
  }
  auto archiveSize = static_cast<std::uint64_t>(st.st_size);
  if (std::uint64_t declared = declaredEntryCount(fd.get(), archiveSize);
      declared > limits.maxEntries) {
    return failure(ZipError::Code::tooManyEntries, archivePath, {}, {},
                   fmt::format("{} entries, at most {} allowed", declared, limits.maxEntries));
  }

  CheckedArchive checked;
  // libzip receives the raw address of this object as its callback data. Keeping it behind a
  // unique_ptr leaves that address valid when the result is moved out to the caller.
  checked.source = std::make_unique<ArchiveSource>(std::move(fd), archiveSize, st.st_mtim.tv_sec);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_function_create(&ArchiveSource::callback, checked.source.get(), &error);
  if (source) {
    // ZIP_CHECKCONS also compares every local header with its directory entry.
    checked.handle.archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    // zip_open_from_source takes ownership of the source only when it succeeds; after a failure it
    // must be freed here. On success, closing the archive frees it.
    if (!checked.handle.archive) zip_source_free(source);
  }
  // The code is taken before zip_error_fini, and it covers a failure of either step, creating the
  // source or opening the archive.
  int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!checked.handle.archive) {
    // libzip itself refuses a name that appears twice (ZIP_ER_EXISTS).
    auto kind = code == ZIP_ER_NOZIP    ? ZipError::Code::notAnArchive
                : code == ZIP_ER_EXISTS ? ZipError::Code::duplicateEntry
                                        : ZipError::Code::damagedArchive;
    return failure(kind, archivePath, {}, {}, libzipMessage(code));
  }
  zip_t* archive = checked.handle.archive;

  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0)
    return failure(ZipError::Code::damagedArchive, archivePath, {}, {}, zip_strerror(archive));
  // Needed besides the early look, which returns 0 when it finds no end record and so cannot be
  // the final word on the count.
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
    return failure(ZipError::Code::tooManyEntries, archivePath, {}, {},
                   fmt::format("{} entries, at most {} allowed", count, limits.maxEntries));
  }

  NameRegistry names;
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The valid bits say which fields libzip filled in. The name is required here, and each later
    // check tests the bits of the fields it relies on.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
      return failure(ZipError::Code::damagedArchive, archivePath, {}, {}, zip_strerror(archive));
    }
    std::string name = stat.name;
    auto parsed = checkEntryName(name);
    if (!parsed)
      return failure(ZipError::Code::unsafeEntryName, archivePath, name, {}, parsed.error());
    if (parsed->components.empty()) continue;  // "./": the folder itself
    // Comes after the name check, so a bad name inside this folder still fails the archive.
    // Skipped entries count towards maxEntries but not towards the total size, and they never
    // reach the plan.
    if (parsed->components.front() == "__MACOSX") {
      checked.manifest.skipped.push_back(name);
      continue;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // On these systems the upper 16 bits hold the Unix file mode. 0xA1FF0000 shifted gives 0xA1FF,
    // and masked with S_IFMT 0xA000, which is S_IFLNK. Entries from other systems skip this test;
    // extract() creates only ordinary files and folders whatever the attributes say.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) &&
        ((attributes >> 16) & S_IFMT) == S_IFLNK) {
      return failure(ZipError::Code::symbolicLinkEntry, archivePath, name);
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      return failure(ZipError::Code::encryptedEntry, archivePath, name);
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
      return failure(ZipError::Code::unsupportedCompression, archivePath, name, {},
                     fmt::format("method {}", stat.comp_method));
    }
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE)) {
      return failure(ZipError::Code::damagedArchive, archivePath, name, {}, "no sizes");
    }
    bool isDirectory = parsed->isDirectory;
    // extract() never reads data for a folder, so whatever size its entry declares is left out of
    // the total.
    std::uint64_t size = isDirectory ? 0 : stat.size;
    // Stored data is the content itself, byte for byte, so the two sizes must agree. Encrypted
    // entries, whose stored form can be longer, were refused above.
    if (!isDirectory && stat.comp_method == ZIP_CM_STORE && stat.comp_size != stat.size) {
      return failure(ZipError::Code::sizeMismatch, archivePath, name, {},
                     "a stored entry whose two declared sizes differ");
    }
    // Written as a subtraction because total + size could overflow, while total never exceeds the
    // cap and so the difference cannot wrap. With a cap of 2147483648 and a total of 2147483000,
    // 648 bytes remain, and an entry of 1000 is refused.
    if (size > limits.maxTotalBytes - total) {
      return failure(ZipError::Code::tooLarge, archivePath, name, {},
                     fmt::format("more than {} bytes in all", limits.maxTotalBytes));
    }
    total += size;
    // Must run before the components are moved into the plan below. The registry sees every
    // accepted entry, so a clash is found however far apart the two names are.
    if (auto clash = names.add(parsed->components, isDirectory)) {
      return failure(ZipError::Code::duplicateEntry, archivePath, name, {}, *clash);
    }
    std::string normalized = joinComponents(parsed->components, parsed->components.size());
    checked.manifest.entries.push_back(ZipEntry{normalized, isDirectory, size,
                                                isDirectory ? 0 : stat.comp_size,
                                                stat.comp_method == ZIP_CM_STORE});
    checked.plan.push_back(PlannedEntry{index, std::move(parsed->components), isDirectory, size});
  }

  // The division tests for overflow before multiplying, and the max with 1 keeps a ratio of 0 from
  // dividing by zero. By default an archive of 1000 bytes gets 100000 from the ratio, which the
  // allowance raises to 262144; one of 10000 bytes gets 1000000.
  std::uint64_t allowed = archiveSize > std::numeric_limits<std::uint64_t>::max() /
                                            std::max<std::uint64_t>(limits.maxExpansionRatio, 1)
                              ? std::numeric_limits<std::uint64_t>::max()
                              : archiveSize * limits.maxExpansionRatio;
  allowed = std::max(allowed, limits.expansionAllowanceBytes);
  if (total > allowed) {
    return failure(
        ZipError::Code::expansionTooHigh, archivePath, {}, {},
        fmt::format("{} bytes declared from an archive of {} bytes", total, archiveSize));
  }
  checked.manifest.totalBytes = total;
  return checked;
}

// Writes the checked entries below one folder descriptor. Every folder is opened relative to
// its parent without following links, and every file is created exclusively, so nothing can
// redirect a write out of the staging folder or onto an item written before.
class Extractor {
 public:
  // Borrows the archive, the root descriptor and the path string, so all three must outlive it.
  // The one buffer serves every entry in turn, which rules out sharing an Extractor between
  // threads.
  Extractor(zip_t* archive, int rootFd, const std::string& archivePath)
      : archive_(archive), rootFd_(rootFd), archivePath_(archivePath), buffer_(kBlockBytes) {}

  // Creates one folder or writes one file. A failure may leave a partial file behind; the caller
  // removes the whole staging folder, so nothing is cleaned up here.
  std::expected<void, ZipError> extract(const PlannedEntry& entry) {
    std::string name = joinComponents(entry.components, entry.components.size());
    if (entry.isDirectory) {
      auto folder = openFolder(entry.components, entry.components.size(), name);
      if (!folder) return std::unexpected(folder.error());
      return {};
    }
    // Parent folders are created from the name alone, so a file "a/b/c.txt" unpacks even when the
    // archive has no entries for "a" or "a/b". For a top-level file the count is 0 and the parent
    // is the root.
    auto parent = openFolder(entry.components, entry.components.size() - 1, name);
    if (!parent) return std::unexpected(parent.error());
    UniqueFd out(::openat(*parent, entry.components.back().c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return failure(ZipError::Code::destination, archivePath_, name, lastError());

    zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
    if (!file)
      return failure(ZipError::Code::damagedArchive, archivePath_, name, {},
                     zip_strerror(archive_));
    struct Closer {
      zip_file_t* file;
      ~Closer() {
        if (file) zip_fclose(file);
      }
    } closer{file};

    std::uint64_t produced = 0;
    // Reads until libzip returns 0, not until the declared size is reached: libzip can compare the
    // checksum only once it has met the end of the data. An empty file leaves at the first read
    // with produced at 0.
    for (;;) {
      zip_int64_t n = zip_fread(file, buffer_.data(), buffer_.size());
      if (n < 0) {
        return failure(ZipError::Code::damagedArchive, archivePath_, name, {},
                       zip_file_strerror(file));
      }
      if (n == 0) break;
      produced += static_cast<std::uint64_t>(n);
      // Checked before writing: libzip would go on inflating past the declared size.
      if (produced > entry.size) {
        return failure(ZipError::Code::sizeMismatch, archivePath_, name, {},
                       fmt::format("more than the declared {} bytes", entry.size));
      }
      if (!writeAll(out.get(), buffer_.data(), static_cast<std::size_t>(n))) {
        return failure(ZipError::Code::destination, archivePath_, name, lastError());
      }
    }
    if (produced != entry.size) {
      return failure(ZipError::Code::sizeMismatch, archivePath_, name, {},
                     fmt::format("{} bytes instead of the declared {}", produced, entry.size));
    }
    // The normal path closes by hand because zip_fclose can still report an error, which a
    // destructor would lose. Clearing the pointer first keeps Closer from closing the file a
    // second time.
    closer.file = nullptr;
    if (int code = zip_fclose(file); code != 0) {
      return failure(ZipError::Code::damagedArchive, archivePath_, name, {}, libzipMessage(code));
    }
    // close() may be the first call to report a delayed write error, so its result is checked.
    // release() gives up ownership, so the descriptor is not closed twice.
    if (::close(out.release()) != 0) {
      return failure(ZipError::Code::destination, archivePath_, name, lastError());
    }
    return {};
  }

 private:
  // Opens (creating as needed) the folder made of the first `count` components. The last
  // folder opened is kept, since archives list a folder's files one after another.
  std::expected<int, ZipError> openFolder(const std::vector<std::string>& components,
                                          std::size_t count, const std::string& entryName) {
    if (count == 0) return rootFd_;
    std::string joined = joinComponents(components, count);
    // For "a/b/1.txt" followed by "a/b/2.txt" the second call returns here without a system call.
    // The descriptor returned stays owned by the cache and is valid only until the next call that
    // opens another folder.
    if (cachedFd_.valid() && joined == cachedPath_) return cachedFd_.get();
    UniqueFd current;
    int at = rootFd_;
    for (std::size_t i = 0; i < count; ++i) {
      const char* component = components[i].c_str();
      // EEXIST is fine, since an earlier entry may have made the folder. The openat below then
      // proves that it is a real folder, as O_DIRECTORY and O_NOFOLLOW refuse a file or a link.
      if (::mkdirat(at, component, 0777) != 0 && errno != EEXIST) {
        return failure(ZipError::Code::destination, archivePath_, entryName, lastError());
      }
      UniqueFd next(::openat(at, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid())
        return failure(ZipError::Code::destination, archivePath_, entryName, lastError());
      // Replaces the parent only after its child is open, since the child was looked up relative
      // to it.
      current = std::move(next);
      at = current.get();
    }
    cachedPath_ = std::move(joined);
    cachedFd_ = std::move(current);
    return cachedFd_.get();
  }

  zip_t* archive_;
  int rootFd_;
  const std::string& archivePath_;
  std::vector<char> buffer_;
  std::string cachedPath_;
  UniqueFd cachedFd_;
};

std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so a duplicate is handed over and the caller's
  // stays open. Both share one read position, hence the rewind. The names are collected first
  // because the caller moves items out of this folder, and changing a folder while reading it can
  // upset the listing.
  DIR* dir = ::fdopendir(::dup(dirFd));
  if (!dir) return names;
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

// Moves an item between folders, never over an existing one. On file systems without
// RENAME_NOREPLACE a look comes first, which suffices in a folder only this process fills.
bool moveWithoutReplacing(int fromFd, const char* name, int toFd) {
  if (::renameat2(fromFd, name, toFd, name, RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag is not supported. Any other, such as EEXIST, is the
  // real answer and stays in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat existing {};
  if (::fstatat(toFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // A successful fstatat leaves no error behind, so errno is set by hand to report the same
    // cause as renameat2 would.
    errno = EEXIST;
    return false;
  }
  return ::renameat(fromFd, name, toFd, name) == 0;
}

}  // namespace

std::expected<ArchiveManifest, ZipError> inspectArchive(const std::string& archivePath,
                                                        const ZipLimits& limits) {
  auto checked = openAndCheck(archivePath, limits);
  if (!checked) return std::unexpected(checked.error());
  return std::move(checked->manifest);
}

std::expected<ArchiveManifest, ZipError> unzipFile(const std::string& archivePath,
                                                   const std::string& destination,
                                                   const ZipLimits& limits) {
  auto checked = openAndCheck(archivePath, limits);
  if (!checked) return std::unexpected(checked.error());

  UniqueFd destinationFd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!destinationFd.valid())
    return failure(ZipError::Code::destination, destination, {}, lastError());
  // Staging inside the destination keeps both on one file system, so the final step is a rename
  // and not a copy. Mode 0700 hides unfinished content from other users.
  std::string staging = ".unzip-" + randomSuffix();
  if (::mkdirat(destinationFd.get(), staging.c_str(), 0700) != 0) {
    return failure(ZipError::Code::destination, destination, {}, lastError());
  }
  // A failed removal is logged and does not change the result of the unpacking. Callers must save
  // errno before calling this, since the removal can overwrite it.
  auto removeStaging = [&] {
    if (auto removed = platform::removeItemAt(destinationFd.get(), staging); !removed) {
      internal::log(
          LogLevel::error,
          fmt::format("Removing the staging folder of an unpacked archive failed — {} | "
                      "path={}",
                      removed.error().message(), pathops::appending(destination, staging)));
    }
  };
  UniqueFd stagingFd(::openat(destinationFd.get(), staging.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!stagingFd.valid()) {
    auto error = lastError();
    removeStaging();
    return failure(ZipError::Code::destination, destination, {}, error);
  }

  {
    // The extra scope ends the extractor, with its buffer and cached folder descriptor, before
    // anything is moved.
    Extractor extractor(checked->handle.archive, stagingFd.get(), archivePath);
    for (const PlannedEntry& entry : checked->plan) {
      if (auto extracted = extractor.extract(entry); !extracted) {
        removeStaging();
        return std::unexpected(extracted.error());
      }
    }
  }

  // Everything is written and checked: move the top-level items into place, never over
  // something that is already there.
  std::vector<std::string> moved;
  // Moving only the top-level items is enough, as a rename carries a folder's whole content along.
  for (const std::string& item : namesIn(stagingFd.get())) {
    if (!moveWithoutReplacing(stagingFd.get(), item.c_str(), destinationFd.get())) {
      auto error = lastError();
      // Undoes the moves made so far. An item enters the list only after its own move succeeded,
      // so nothing that was in the destination beforehand is deleted.
      for (const std::string& done : moved) (void)platform::removeItemAt(destinationFd.get(), done);
      removeStaging();
      return failure(ZipError::Code::destination, destination, item, error);
    }
    moved.push_back(item);
  }
  removeStaging();
  return std::move(checked->manifest);
}

}  // namespace satchel
