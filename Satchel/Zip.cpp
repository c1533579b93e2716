#include "Satchel/Zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Satchel/internal/SatchelLog.h"

namespace satchel {
namespace {

namespace platform = orvane::platform;
namespace pathops = orvane::platform::path;
using platform::LogLevel;

// Entries are streamed through one buffer of this size, and archives are written in blocks
// of it: big enough that a 50 MiB asset takes a few dozen system calls, small enough to keep
// the process's footprint far below the archive's.
constexpr std::size_t kBlockBytes = 1 << 20;

std::error_code lastError() {
  return {errno, std::generic_category()};
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::unexpected<ZipError> failure(ZipError::Code code, std::string path, std::string entry = {},
                                  std::error_code cause = {}, std::string detail = {}) {
  return std::unexpected(
      ZipError{code, std::move(path), std::move(entry), cause, std::move(detail)});
}

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[12];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
  }
  std::string suffix;
  for (unsigned char byte : random) suffix += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return suffix;
}

std::string joinComponents(const std::vector<std::string>& components, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) joined += '/';
    joined += components[i];
  }
  return joined;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- extension registry ----

// Any thread registers and asks; the mutex guards the set.
struct Registry {
  std::mutex mutex;
  std::set<std::string> packageExtensions{"textpack"};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::string normalizedExtension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return internal::foldedName(std::string(extension));
}

// ---- entry names ----

struct CheckedName {
  std::vector<std::string> components;
  bool isDirectory = false;
};

// Turns an entry name into path components, or says which rule it breaks. "." components and
// empty ones ("a//b") are dropped: they name nothing and some writers produce them.
std::expected<CheckedName, std::string> checkEntryName(std::string_view name) {
  if (name.empty()) return std::unexpected("the name is empty");
  if (name.find('\0') != std::string_view::npos)
    return std::unexpected("the name holds a NUL byte");
  if (!platform::isValidUtf8(name)) return std::unexpected("the name is not valid UTF-8");
  if (name.find('\\') != std::string_view::npos)
    return std::unexpected("the name holds a backslash");
  if (name.front() == '/') return std::unexpected("the name is an absolute path");
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return std::unexpected("the name starts with a drive letter");
  }
  if (name.size() > ZipLimits::kMaxNameBytes) return std::unexpected("the name is too long");
  CheckedName checked;
  checked.isDirectory = name.back() == '/';
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::string_view component = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component == "..") return std::unexpected("the name climbs out of its folder (\"..\")");
    if (!component.empty() && component != ".") {
      if (component.size() > 255)
        return std::unexpected("a name component is longer than 255 bytes");
      checked.components.emplace_back(component);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (checked.components.size() > ZipLimits::kMaxNameDepth) {
    return std::unexpected("the name is nested too deeply");
  }
  return checked;
}

// Remembers every path an archive names (and the folders those imply), to refuse two that
// would be the same file on a case-insensitive disk or to the core's path identity, and a
// name used both as a file and as a folder.
class NameRegistry {
 public:
  std::optional<std::string> add(const std::vector<std::string>& components, bool isDirectory) {
    std::string exact, folded;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (i) {
        exact += '/';
        folded += '/';
      }
      exact += components[i];
      folded += internal::foldedName(components[i]);
      bool isLeaf = i + 1 == components.size();
      bool actsAsFolder = !isLeaf || isDirectory;
      auto [it, inserted] = seen_.try_emplace(folded, Seen{exact, actsAsFolder});
      if (inserted) continue;
      if (it->second.exact != exact) {
        return fmt::format("\"{}\" differs from \"{}\" only in letter case or Unicode form", exact,
                           it->second.exact);
      }
      if (!actsAsFolder || !it->second.isDirectory) {
        return it->second.isDirectory == actsAsFolder
                   ? fmt::format("\"{}\" appears twice", exact)
                   : fmt::format("\"{}\" is both a file and a folder", exact);
      }
    }
    return std::nullopt;
  }

 private:
  struct Seen {
    std::string exact;
    bool isDirectory;
  };
  std::unordered_map<std::string, Seen> seen_;
};

// ---- reading archives ----

struct ZipHandle {
  zip_t* archive = nullptr;
  ZipHandle() = default;
  ZipHandle(ZipHandle&& other) noexcept : archive(std::exchange(other.archive, nullptr)) {}
  ~ZipHandle() {
    if (archive) zip_discard(archive);
  }
};

struct PlannedEntry {
  zip_uint64_t index;
  std::vector<std::string> components;
  bool isDirectory;
  std::uint64_t size;
};

// The archive file as a libzip source that reads with pread at a position it keeps itself.
// libzip's own file source goes through stdio, which costs a seek, a position query and a
// stat for every entry opened: most of the system calls of unpacking many small files.
class ArchiveSource {
 public:
  ArchiveSource(Fd fd, std::uint64_t size, std::time_t mtime)
      : fd_(std::move(fd)), size_(size), mtime_(mtime) {
    zip_error_init(&error_);
  }
  ~ArchiveSource() { zip_error_fini(&error_); }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<ArchiveSource*>(userdata)->handle(data, length, command);
  }

 private:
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
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (position_ >= size_) return 0;
        length = std::min<zip_uint64_t>(length, size_ - position_);
        for (;;) {
          ssize_t n = ::pread(fd_.get(), data, length, static_cast<off_t>(position_));
          if (n < 0) {
            if (errno == EINTR) continue;
            zip_error_set(&error_, ZIP_ER_READ, errno);
            return -1;
          }
          position_ += static_cast<std::uint64_t>(n);
          return n;
        }
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = size_;
        stat->mtime = mtime_;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_SEEK: {
        zip_int64_t offset =
            zip_source_seek_compute_offset(position_, size_, data, length, &error_);
        if (offset < 0) return -1;
        position_ = static_cast<std::uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        return 0;  // owned by CheckedArchive
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  Fd fd_;
  std::uint64_t size_;
  std::time_t mtime_;
  std::uint64_t position_ = 0;
  zip_error_t error_;
};

struct CheckedArchive {
  std::unique_ptr<ArchiveSource> source;  // outlives the handle, which reads through it
  ZipHandle handle;
  std::vector<PlannedEntry> plan;
  ArchiveManifest manifest;
};

std::string libzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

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
  std::uint64_t tailSize = std::min(fileSize, kEndRecord + kMaxComment + kLocator);
  std::vector<unsigned char> tail(tailSize);
  std::uint64_t tailStart = fileSize - tailSize;
  if (tailSize < kEndRecord || ::pread(fd, tail.data(), tailSize, static_cast<off_t>(tailStart)) !=
                                   static_cast<ssize_t>(tailSize)) {
    return 0;
  }
  std::uint64_t largest = 0;
  for (std::uint64_t at = tailSize - kEndRecord + 1; at-- > 0;) {
    const unsigned char* record = tail.data() + at;
    if (readLittleEndian(record, 4) != 0x06054b50) continue;
    largest = std::max(largest, readLittleEndian(record + 10, 2));
    if (at < kLocator) continue;
    const unsigned char* locator = record - kLocator;
    if (readLittleEndian(locator, 4) != 0x07064b50) continue;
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

std::expected<CheckedArchive, ZipError> openAndCheck(const std::string& archivePath,
                                                     const ZipLimits& limits) {
  if (!isValidZipFileExtension(pathops::extension(archivePath))) {
    return failure(ZipError::Code::unsupportedExtension, archivePath);
  }
  // Non-blocking, so that a FIFO named like an archive cannot hang the open.
  Fd fd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return failure(ZipError::Code::cannotOpen, archivePath, {}, lastError());
  struct stat st {};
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
  checked.source = std::make_unique<ArchiveSource>(std::move(fd), archiveSize, st.st_mtim.tv_sec);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_function_create(&ArchiveSource::callback, checked.source.get(), &error);
  if (source) {
    // ZIP_CHECKCONS also compares every local header with its directory entry.
    checked.handle.archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!checked.handle.archive) zip_source_free(source);
  }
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
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
      return failure(ZipError::Code::damagedArchive, archivePath, {}, {}, zip_strerror(archive));
    }
    std::string name = stat.name;
    auto parsed = checkEntryName(name);
    if (!parsed)
      return failure(ZipError::Code::unsafeEntryName, archivePath, name, {}, parsed.error());
    if (parsed->components.empty()) continue;  // "./": the folder itself
    if (parsed->components.front() == "__MACOSX") {
      checked.manifest.skipped.push_back(name);
      continue;
    }

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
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
    std::uint64_t size = isDirectory ? 0 : stat.size;
    if (!isDirectory && stat.comp_method == ZIP_CM_STORE && stat.comp_size != stat.size) {
      return failure(ZipError::Code::sizeMismatch, archivePath, name, {},
                     "a stored entry whose two declared sizes differ");
    }
    if (size > limits.maxTotalBytes - total) {
      return failure(ZipError::Code::tooLarge, archivePath, name, {},
                     fmt::format("more than {} bytes in all", limits.maxTotalBytes));
    }
    total += size;
    if (auto clash = names.add(parsed->components, isDirectory)) {
      return failure(ZipError::Code::duplicateEntry, archivePath, name, {}, *clash);
    }
    std::string normalized = joinComponents(parsed->components, parsed->components.size());
    checked.manifest.entries.push_back(ZipEntry{normalized, isDirectory, size,
                                                isDirectory ? 0 : stat.comp_size,
                                                stat.comp_method == ZIP_CM_STORE});
    checked.plan.push_back(PlannedEntry{index, std::move(parsed->components), isDirectory, size});
  }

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
  Extractor(zip_t* archive, int rootFd, const std::string& archivePath)
      : archive_(archive), rootFd_(rootFd), archivePath_(archivePath), buffer_(kBlockBytes) {}

  std::expected<void, ZipError> extract(const PlannedEntry& entry) {
    std::string name = joinComponents(entry.components, entry.components.size());
    if (entry.isDirectory) {
      auto folder = openFolder(entry.components, entry.components.size(), name);
      if (!folder) return std::unexpected(folder.error());
      return {};
    }
    auto parent = openFolder(entry.components, entry.components.size() - 1, name);
    if (!parent) return std::unexpected(parent.error());
    Fd out(::openat(*parent, entry.components.back().c_str(),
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
    closer.file = nullptr;
    if (int code = zip_fclose(file); code != 0) {
      return failure(ZipError::Code::damagedArchive, archivePath_, name, {}, libzipMessage(code));
    }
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
    if (cachedFd_.valid() && joined == cachedPath_) return cachedFd_.get();
    Fd current;
    int at = rootFd_;
    for (std::size_t i = 0; i < count; ++i) {
      const char* component = components[i].c_str();
      if (::mkdirat(at, component, 0777) != 0 && errno != EEXIST) {
        return failure(ZipError::Code::destination, archivePath_, entryName, lastError());
      }
      Fd next(::openat(at, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.valid())
        return failure(ZipError::Code::destination, archivePath_, entryName, lastError());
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
  Fd cachedFd_;
};

std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> names;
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

// ---- writing archives ----

// The archive being written, as a libzip source: a temporary file beside the destination,
// written in large blocks and renamed over the destination on commit.
class ArchiveSink {
 public:
  ArchiveSink(int dirFd, std::string name, std::string displayPath, const ZipWriteOptions& options)
      : dirFd_(dirFd),
        name_(std::move(name)),
        temporaryName_("." + name_.substr(0, 200) + ".sb-" + randomSuffix()),
        displayPath_(std::move(displayPath)),
        options_(options) {
    zip_error_init(&error_);
    buffer_.reserve(kBlockBytes);
  }
  ~ArchiveSink() {
    discard();
    zip_error_fini(&error_);
  }

  std::error_code osError() const { return osError_; }

  static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    return static_cast<ArchiveSink*>(userdata)->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // Always a new archive: say there is nothing to read, so libzip starts empty.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin() ? 0 : -1;
      case ZIP_SOURCE_WRITE:
        return append(static_cast<const char*>(data), length) ? static_cast<zip_int64_t>(length)
                                                              : -1;
      case ZIP_SOURCE_SEEK_WRITE: {
        // No flush: libzip goes back to fill in each local header once the entry's data is
        // written, which for small files is still inside the buffer.
        zip_int64_t offset = zip_source_seek_compute_offset(position_, end_, data, length, &error_);
        if (offset < 0) return -1;
        position_ = static_cast<std::uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commit() ? 0 : -1;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        discard();
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  bool osFailure(std::error_code error) {
    osError_ = error;
    zip_error_set(&error_, ZIP_ER_WRITE, error.value());
    return false;
  }

  bool begin() {
    fd_ = Fd(::openat(dirFd_, temporaryName_.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_.valid()) return osFailure(lastError());
    created_ = true;
    position_ = end_ = flushed_ = 0;
    buffer_.clear();
    return true;
  }

  // The buffer holds the bytes of [bufferStart_, bufferStart_ + size); a write inside or
  // right after it lands there, any other one first flushes it.
  bool append(const char* data, std::uint64_t length) {
    if (!fd_.valid()) return osFailure(std::make_error_code(std::errc::bad_file_descriptor));
    if (!buffer_.empty() &&
        (position_ < bufferStart_ || position_ > bufferStart_ + buffer_.size()) && !flush()) {
      return false;
    }
    if (buffer_.empty()) bufferStart_ = position_;
    auto at = static_cast<std::size_t>(position_ - bufferStart_);
    std::size_t overlap = std::min<std::size_t>(length, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, data, overlap);
    buffer_.insert(buffer_.end(), data + overlap, data + length);
    position_ += length;
    end_ = std::max(end_, position_);
    return buffer_.size() < kBlockBytes || flush();
  }

  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      if (options_.faultHook) {
        if (std::error_code injected = options_.faultHook(displayPath_, flushed_)) {
          return osFailure(injected);
        }
      }
      ssize_t n = ::pwrite(fd_.get(), buffer_.data() + done, buffer_.size() - done,
                           static_cast<off_t>(bufferStart_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return osFailure(lastError());
      }
      done += static_cast<std::size_t>(n);
      flushed_ += static_cast<std::uint64_t>(n);
    }
    buffer_.clear();
    return true;
  }

  bool commit() {
    if (!flush()) return false;
    // Keep the mode of the archive being replaced, as a save in place would.
    struct stat existing {};
    if (::fstatat(dirFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode) && ::fchmod(fd_.get(), existing.st_mode & 0777) != 0) {
      return osFailure(lastError());
    }
    if (options_.synchronize && ::fsync(fd_.get()) != 0) return osFailure(lastError());
    if (::close(fd_.release()) != 0) return osFailure(lastError());
    if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str()) != 0) {
      return osFailure(lastError());
    }
    committed_ = true;
    if (options_.synchronize) ::fsync(dirFd_);  // best effort: the archive is in place
    return true;
  }

  void discard() {
    fd_.reset();
    if (created_ && !committed_) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    created_ = false;
  }

  int dirFd_;
  std::string name_;
  std::string temporaryName_;
  std::string displayPath_;
  const ZipWriteOptions& options_;
  Fd fd_;
  bool created_ = false;
  bool committed_ = false;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0, position_ = 0, end_ = 0, flushed_ = 0;
  zip_error_t error_;
  std::error_code osError_;
};

struct PackFailure {
  std::optional<ZipError> first;
};

// One file on disk as a libzip source: opened only when libzip copies it (so thousands of
// files never hold thousands of descriptors), without following a link, and checked to be
// the very file that was listed and no longer or shorter than it was.
class FileSource {
 public:
  FileSource(PackFailure& failure, std::string path, std::string entryName,
             platform::FileIdentifier identity, std::uint64_t size, std::time_t mtime)
      : failure_(failure),
        path_(std::move(path)),
        entryName_(std::move(entryName)),
        identity_(identity),
        size_(size),
        mtime_(mtime) {
    zip_error_init(&error_);
  }
  ~FileSource() { zip_error_fini(&error_); }

  static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    auto* self = static_cast<FileSource*>(userdata);
    if (command == ZIP_SOURCE_FREE) {
      delete self;
      return 0;
    }
    return self->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->size = size_;
        stat->mtime = mtime_;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN: {
        fd_ = Fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd_.valid()) return changed(lastError());
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return changed(lastError());
        if (!S_ISREG(st.st_mode) || st.st_dev != identity_.device || st.st_ino != identity_.inode) {
          return changed({}, "replaced by another item");
        }
        if (size_ >= kBlockBytes) ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        produced_ = 0;
        return 0;
      }
      case ZIP_SOURCE_READ: {
        for (;;) {
          ssize_t n = ::read(fd_.get(), data, length);
          if (n < 0) {
            if (errno == EINTR) continue;
            return changed(lastError());
          }
          produced_ += static_cast<std::uint64_t>(n);
          if (produced_ > size_) return changed({}, "grew while it was packed");
          if (n == 0 && length > 0 && produced_ != size_)
            return changed({}, "shrank while it was packed");
          return n;
        }
      }
      case ZIP_SOURCE_CLOSE:
        fd_.reset();
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t changed(std::error_code cause, std::string detail = {}) {
    if (!failure_.first) {
      failure_.first =
          ZipError{ZipError::Code::sourceChanged, path_, entryName_, cause, std::move(detail)};
    }
    zip_error_set(&error_, ZIP_ER_CHANGED, cause.value());
    return -1;
  }

  PackFailure& failure_;
  std::string path_;
  std::string entryName_;
  platform::FileIdentifier identity_;
  std::uint64_t size_;
  std::time_t mtime_;
  Fd fd_;
  std::uint64_t produced_ = 0;
  zip_error_t error_;
};

struct PackItem {
  std::string name;
  bool isDirectory = false;
  unsigned permissions = 0644;
  std::time_t mtime = 0;
  // From disk:
  std::string path;
  platform::FileIdentifier identity;
  std::uint64_t size = 0;
  // From memory (a wrapper's bytes, alive for the whole call):
  const std::string* bytes = nullptr;
};

// Collects what an archive will hold and applies the unpacking rules to it first.
class PackPlan {
 public:
  std::expected<void, ZipError> add(PackItem item, const std::string& sourcePath) {
    if (items_.size() >= ZipLimits::kMaxEntries) {
      return failure(ZipError::Code::tooManyEntries, sourcePath, item.name, {},
                     fmt::format("more than {} entries", ZipLimits::kMaxEntries));
    }
    auto checked = checkEntryName(item.name);
    if (!checked || checked->components.empty()) {
      return failure(ZipError::Code::unsafeEntryName, sourcePath, item.name, {},
                     checked ? "the name is empty" : checked.error());
    }
    if (auto clash = names_.add(checked->components, item.isDirectory)) {
      return failure(ZipError::Code::duplicateEntry, sourcePath, item.name, {}, *clash);
    }
    std::uint64_t size = item.bytes ? item.bytes->size() : item.size;
    if (size > ZipLimits::kMaxTotalBytes - total_) {
      return failure(ZipError::Code::tooLarge, sourcePath, item.name, {},
                     fmt::format("more than {} bytes in all", ZipLimits::kMaxTotalBytes));
    }
    total_ += size;
    items_.push_back(std::move(item));
    return {};
  }

  // A file or folder on disk, and everything inside a folder. Links below the top are never
  // followed; only `followTop` follows one given as the item itself.
  std::expected<void, ZipError> addFromDisk(const std::string& path, const std::string& name,
                                            bool followTop) {
    struct stat st {};
    int statResult = followTop ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (statResult != 0) return failure(ZipError::Code::cannotOpen, path, name, lastError());
    PackItem item;
    item.name = name;
    item.permissions = st.st_mode & 0777;
    item.mtime = st.st_mtim.tv_sec;
    if (S_ISREG(st.st_mode)) {
      item.path = path;
      item.identity = {static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
      item.size = static_cast<std::uint64_t>(st.st_size);
      return add(std::move(item), path);
    }
    if (!S_ISDIR(st.st_mode)) {
      return failure(ZipError::Code::unsupportedItem, path, name, {},
                     "neither a file nor a folder");
    }
    item.isDirectory = true;
    if (auto added = add(std::move(item), path); !added) return added;

    auto listing = platform::listDirectory(path, {.includeHidden = true, .noFollow = !followTop});
    if (!listing) return failure(ZipError::Code::cannotOpen, path, name, listing.error());
    if (!listing->unreadable.empty()) {
      std::string unreadable = pathops::appending(path, listing->unreadable.front());
      return failure(ZipError::Code::cannotOpen, unreadable, {}, {}, "cannot read its attributes");
    }
    auto& items = listing->items;
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& child : items) {
      std::string childPath = pathops::appending(path, child.name);
      std::string childName = name + "/" + child.name;
      using platform::FileType;
      if (child.values.type == FileType::regular || child.values.type == FileType::directory) {
        if (auto added = addFromDisk(childPath, childName, false); !added) return added;
      } else {
        internal::log(
            LogLevel::notice,
            fmt::format("Left an item out of an archive because it is {} | path={}",
                        child.values.type == FileType::symbolicLink ? "a symbolic link"
                                                                    : "neither a file nor a folder",
                        childPath));
      }
    }
    return {};
  }

  std::expected<void, ZipError> addFromWrapper(const platform::FileWrapper& wrapper,
                                               const std::string& name,
                                               const std::string& archivePath) {
    PackItem item;
    item.name = name;
    item.mtime = std::time(nullptr);
    if (wrapper.isSymbolicLink()) {
      internal::log(LogLevel::notice,
                    fmt::format("Left an item out of an archive because it is a symbolic link | "
                                "entry={}",
                                name));
      return {};
    }
    if (wrapper.isRegularFile()) {
      item.permissions = wrapper.posixPermissions().value_or(0644);
      item.bytes = &wrapper.regularFileContents();
      return add(std::move(item), archivePath);
    }
    item.isDirectory = true;
    item.permissions = wrapper.posixPermissions().value_or(0755);
    if (auto added = add(std::move(item), archivePath); !added) return added;
    for (const auto& [key, child] : wrapper.fileWrappers()) {
      if (!platform::isValidFileName(key)) {
        return failure(ZipError::Code::unsafeEntryName, archivePath, name + "/" + key, {},
                       "not a valid file name");
      }
      if (auto added = addFromWrapper(*child, name + "/" + key, archivePath); !added) return added;
    }
    return {};
  }

  const std::vector<PackItem>& items() const { return items_; }

 private:
  std::vector<PackItem> items_;
  NameRegistry names_;
  std::uint64_t total_ = 0;
};

std::expected<void, ZipError> writeArchive(const PackPlan& plan, const std::string& archivePath,
                                           const ZipWriteOptions& options) {
  if (plan.items().empty()) return failure(ZipError::Code::nothingToPack, archivePath);
  std::string name = pathops::lastComponent(archivePath);
  if (!platform::isValidFileName(name)) {
    return failure(ZipError::Code::destination, archivePath, {},
                   std::make_error_code(std::errc::invalid_argument));
  }
  Fd dirFd(::open(pathops::parent(archivePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return failure(ZipError::Code::destination, archivePath, {}, lastError());

  ArchiveSink sink(dirFd.get(), name, archivePath, options);
  PackFailure packFailure;
  zip_error_t error;
  zip_error_init(&error);
  struct ErrorFini {
    zip_error_t* error;
    ~ErrorFini() { zip_error_fini(error); }
  } errorFini{&error};

  zip_source_t* target = zip_source_function_create(&ArchiveSink::callback, &sink, &error);
  if (!target)
    return failure(ZipError::Code::destination, archivePath, {}, {}, zip_error_strerror(&error));
  ZipHandle handle;
  handle.archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!handle.archive) {
    zip_source_free(target);
    return failure(ZipError::Code::destination, archivePath, {}, sink.osError(),
                   zip_error_strerror(&error));
  }
  zip_t* archive = handle.archive;
  static const char kEmpty = 0;

  for (const PackItem& item : plan.items()) {
    zip_int64_t index;
    if (item.isDirectory) {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source;
      if (item.bytes) {
        const void* data = item.bytes->empty() ? &kEmpty : item.bytes->data();
        source = zip_source_buffer(archive, data, item.bytes->size(), 0);
      } else {
        auto* file =
            new FileSource(packFailure, item.path, item.name, item.identity, item.size, item.mtime);
        source = zip_source_function_create(&FileSource::callback, file, &error);
        if (!source) delete file;
      }
      if (!source)
        return failure(ZipError::Code::destination, archivePath, item.name, {},
                       zip_strerror(archive));
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip_source_free(source);
      } else if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE,
                                          0) != 0) {
        index = -1;
      }
    }
    if (index < 0) {
      return failure(ZipError::Code::destination, archivePath, item.name, {},
                     zip_strerror(archive));
    }
    auto at = static_cast<zip_uint64_t>(index);
    mode_t type = item.isDirectory ? S_IFDIR : S_IFREG;
    if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(type | item.permissions)
                                             << 16) != 0 ||
        zip_file_set_mtime(archive, at, item.mtime, 0) != 0) {
      return failure(ZipError::Code::destination, archivePath, item.name, {},
                     zip_strerror(archive));
    }
  }

  if (zip_close(archive) != 0) {
    std::string message = zip_strerror(archive);
    // zip_close leaves the handle open on failure; ZipHandle discards it, and the sink
    // removes its temporary file.
    if (packFailure.first) return std::unexpected(*packFailure.first);
    return failure(ZipError::Code::destination, archivePath, {}, sink.osError(), message);
  }
  handle.archive = nullptr;
  return {};
}

}  // namespace

// ---- public ----

void addValidZipFileExtension(std::string_view extension) {
  std::string normalized = normalizedExtension(extension);
  if (normalized.empty() || normalized == "zip") return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.packageExtensions.insert(std::move(normalized));
}

bool isValidZipFileExtension(std::string_view extension) {
  std::string normalized = normalizedExtension(extension);
  return normalized == "zip" || isPackageArchiveExtension(normalized);
}

bool isPackageArchiveExtension(std::string_view extension) {
  std::string normalized = normalizedExtension(extension);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.packageExtensions.contains(normalized);
}

std::vector<std::string> packageArchiveExtensions() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return {r.packageExtensions.begin(), r.packageExtensions.end()};
}

std::string ZipError::describe() const {
  std::string what;
  switch (code) {
    case Code::unsupportedExtension:
      what = "its extension is not a registered archive extension";
      break;
    case Code::cannotOpen:
      what = "it cannot be opened";
      break;
    case Code::notAnArchive:
      what = "it is not a zip archive";
      break;
    case Code::damagedArchive:
      what = "it is damaged";
      break;
    case Code::unsafeEntryName:
      what = "an entry's name is unsafe";
      break;
    case Code::symbolicLinkEntry:
      what = "an entry is a symbolic link";
      break;
    case Code::encryptedEntry:
      what = "an entry is encrypted";
      break;
    case Code::unsupportedCompression:
      what = "an entry uses an unsupported compression";
      break;
    case Code::duplicateEntry:
      what = "two entries have the same name";
      break;
    case Code::tooManyEntries:
      what = "it has too many entries";
      break;
    case Code::tooLarge:
      what = "it would unpack to too many bytes";
      break;
    case Code::expansionTooHigh:
      what = "it would expand too far beyond its own size";
      break;
    case Code::sizeMismatch:
      what = "an entry's size is not what it declares";
      break;
    case Code::destination:
      what = "writing failed";
      break;
    case Code::sourceChanged:
      what = "an item changed while it was packed";
      break;
    case Code::unsupportedItem:
      what = "an item cannot be packed";
      break;
    case Code::nothingToPack:
      what = "there is nothing to pack";
      break;
  }
  std::string text = fmt::format("Archive {}: {}", path, what);
  if (!entryName.empty()) text += fmt::format(" (entry \"{}\")", entryName);
  if (!detail.empty()) text += fmt::format(": {}", detail);
  if (cause) text += fmt::format(": {}", cause.message());
  return text;
}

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

  Fd destinationFd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!destinationFd.valid())
    return failure(ZipError::Code::destination, destination, {}, lastError());
  std::string staging = ".unzip-" + randomSuffix();
  if (::mkdirat(destinationFd.get(), staging.c_str(), 0700) != 0) {
    return failure(ZipError::Code::destination, destination, {}, lastError());
  }
  auto removeStaging = [&] {
    if (auto removed = platform::removeItemAt(destinationFd.get(), staging); !removed) {
      internal::log(
          LogLevel::error,
          fmt::format("Removing the staging folder of an unpacked archive failed — {} | "
                      "path={}",
                      removed.error().message(), pathops::appending(destination, staging)));
    }
  };
  Fd stagingFd(::openat(destinationFd.get(), staging.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!stagingFd.valid()) {
    auto error = lastError();
    removeStaging();
    return failure(ZipError::Code::destination, destination, {}, error);
  }

  {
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
  for (const std::string& item : namesIn(stagingFd.get())) {
    if (::renameat2(stagingFd.get(), item.c_str(), destinationFd.get(), item.c_str(),
                    RENAME_NOREPLACE) != 0) {
      auto error = lastError();
      for (const std::string& done : moved) (void)platform::removeItemAt(destinationFd.get(), done);
      removeStaging();
      return failure(ZipError::Code::destination, destination, item, error);
    }
    moved.push_back(item);
  }
  removeStaging();
  return std::move(checked->manifest);
}

std::expected<void, ZipError> zipFiles(std::span<const std::string> paths,
                                       const std::string& archivePath,
                                       const ZipWriteOptions& options) {
  if (!isValidZipFileExtension(pathops::extension(archivePath))) {
    return failure(ZipError::Code::unsupportedExtension, archivePath);
  }
  PackPlan plan;
  for (const std::string& path : paths) {
    std::string standardized = pathops::fullStandardized(path);
    std::string name = pathops::lastComponent(standardized);
    if (!platform::isValidFileName(name)) {
      return failure(ZipError::Code::unsupportedItem, path, {}, {},
                     "no file name to store it under");
    }
    if (auto added = plan.addFromDisk(standardized, name, true); !added) return added;
  }
  return writeArchive(plan, archivePath, options);
}

std::expected<void, ZipError> zipFileWrapper(const platform::FileWrapper& wrapper,
                                             std::string_view name, const std::string& archivePath,
                                             const ZipWriteOptions& options) {
  if (!isValidZipFileExtension(pathops::extension(archivePath))) {
    return failure(ZipError::Code::unsupportedExtension, archivePath);
  }
  if (!platform::isValidFileName(name)) {
    return failure(ZipError::Code::unsafeEntryName, archivePath, std::string(name), {},
                   "not a valid file name");
  }
  if (wrapper.isSymbolicLink()) {
    return failure(ZipError::Code::unsupportedItem, archivePath, std::string(name), {},
                   "a symbolic link");
  }
  PackPlan plan;
  if (auto added = plan.addFromWrapper(wrapper, std::string(name), archivePath); !added)
    return added;
  return writeArchive(plan, archivePath, options);
}

}  // namespace satchel
