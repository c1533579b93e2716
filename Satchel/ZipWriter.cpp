// Packing: the items are listed and checked first (by the rules unpacking applies), then
// libzip writes stored entries through a sink that owns a temporary file beside the archive
// and renames it into place on commit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "Platform/DirectoryEnumerator.h"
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

// The archive being written, as a libzip source: a temporary file beside the destination,
// written in large blocks and renamed over the destination on commit.
// Owned by its maker.
class ArchiveSink : public ZipSource<ArchiveSink> {
 public:
  // The temporary name starts with a dot and keeps at most 200 bytes of the real one, which leaves
  // room for the suffix within the usual limit of 255. It is built from `name_`, not from the
  // parameter that was moved away, so `name_` must stay declared before `temporaryName_`.
  // `options` is kept by reference and must outlive the sink.
  ArchiveSink(int dirFd, std::string name, std::string displayPath, const ZipWriteOptions& options)
      : dirFd_(dirFd),
        name_(std::move(name)),
        temporaryName_("." + name_.substr(0, 200) + ".sb-" + randomSuffix()),
        displayPath_(std::move(displayPath)),
        options_(options) {
    buffer_.reserve(kBlockBytes);
  }
  // Covers the ways out on which libzip asks for neither commit nor rollback; after a commit it
  // removes nothing.
  ~ArchiveSink() { discard(); }

  // The system error behind a failed write, which `writeArchive` passes on as the cause.
  std::error_code osError() const { return osError_; }

 private:
  // Lets the base class reach the private `handle`.
  friend class ZipSource<ArchiveSink>;
  // libzip drives the sink through this one function: begin, then writes and seeks, then commit or
  // rollback. A negative result tells it that the command failed.
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      // The reading and seeking commands are listed although there is nothing to read, because
      // libzip opens only sources that claim to be seekable, and writes only to those that claim
      // the whole writing set. The list must end with -1.
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // Always a new archive: say there is nothing to read, so libzip starts empty.
        return fail(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin() ? 0 : -1;
      // All or nothing: the answer is the full length or -1, so libzip does not see a partial
      // write.
      case ZIP_SOURCE_WRITE:
        return append(static_cast<const char*>(data), length) ? static_cast<zip_int64_t>(length)
                                                              : -1;
      case ZIP_SOURCE_SEEK_WRITE:
        // No flush: libzip goes back to fill in each local header once the entry's data is
        // written, which for small files is still inside the buffer.
        return seek(data, length, position_, end_);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        return commit() ? 0 : -1;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        discard();
        return 0;
      default:
        return unsupported();
    }
  }

  // Records the error twice: as a code for `writeArchive` and in libzip's own form. It returns
  // false so that callers can report and leave in one statement.
  bool osFailure(std::error_code error) {
    osError_ = error;
    fail(ZIP_ER_WRITE, error.value());
    return false;
  }

  // With `O_EXCL` the call fails if the temporary name is already taken, so no existing file is
  // opened or cut short. Mode 0666 is narrowed by the umask, as for an ordinary new file.
  bool begin() {
    fd_ = UniqueFd(::openat(dirFd_, temporaryName_.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_.valid()) return osFailure(lastError());
    // Set only once the file is ours; otherwise `discard` could delete a file that someone else
    // had made under that name.
    created_ = true;
    position_ = end_ = flushed_ = 0;
    buffer_.clear();
    return true;
  }

  // The buffer holds the bytes of [bufferStart_, bufferStart_ + size); a write inside or
  // right after it lands there, any other one first flushes it.
  bool append(const char* data, std::uint64_t length) {
    // There is no descriptor before `begin` and after `commit`, so a write at the wrong time fails
    // here instead of filling a buffer that has nowhere to go.
    if (!fd_.valid()) return osFailure(std::make_error_code(std::errc::bad_file_descriptor));
    // With 100 bytes buffered from offset 0, a write at 100 still joins the buffer, while one at
    // 101 would leave a gap and forces a flush.
    if (!buffer_.empty() &&
        (position_ < bufferStart_ || position_ > bufferStart_ + buffer_.size()) && !flush()) {
      return false;
    }
    if (buffer_.empty()) bufferStart_ = position_;
    auto at = static_cast<std::size_t>(position_ - bufferStart_);
    // The part that falls on buffered bytes replaces them and the rest is added. With 100 bytes
    // buffered from 0, a write of 30 at 90 gives `at` 90 and `overlap` 10: 10 bytes are
    // overwritten, 20 appended, and the buffer grows to 120.
    std::size_t overlap = std::min<std::size_t>(length, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, data, overlap);
    buffer_.insert(buffer_.end(), data + overlap, data + length);
    position_ += length;
    // Going back to fill in a header must not shorten the archive: with `end_` at 5,000, writing
    // 30 bytes at 0 leaves `position_` at 30 and `end_` at 5,000.
    end_ = std::max(end_, position_);
    return buffer_.size() < kBlockBytes || flush();
  }

  // Writes at explicit offsets, so a buffer that holds a filled-in header lands in its old place
  // whatever was written last. The buffer is cleared only after all of it is out.
  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // Asked before each write call, with the count of bytes written so far. That count is not a
      // file offset: bytes written again for a header are counted again.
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
      // A write may take fewer bytes than offered; the loop goes on from there, and the hook is
      // asked again.
      done += static_cast<std::size_t>(n);
      flushed_ += static_cast<std::uint64_t>(n);
    }
    buffer_.clear();
    return true;
  }

  // Runs inside `zip_close`, once libzip has written everything. Until the rename each step
  // touches only the temporary file, so a failure up to then leaves the old archive as it was.
  bool commit() {
    if (!flush()) return false;
    // Keep the mode of the archive being replaced, as a save in place would.
    struct stat existing {};
    // The name is looked at without following a link. If it is a link, its mode is not taken, and
    // the rename below replaces the link itself rather than its target. If nothing is there, the
    // mode from `begin` stays.
    if (::fstatat(dirFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode) && ::fchmod(fd_.get(), existing.st_mode & 0777) != 0) {
      return osFailure(lastError());
    }
    // The data must reach the disk before the rename; in the other order a crash could leave the
    // archive's name on a file whose contents were not yet stored.
    if (options_.synchronize && ::fsync(fd_.get()) != 0) return osFailure(lastError());
    // Closing can report a late write error, so it is checked before the rename. The descriptor is
    // released first, so `fd_` will not close the same number again, even if this call fails.
    if (::close(fd_.release()) != 0) return osFailure(lastError());
    // Within one folder the rename swaps the archive in a single step: others find the old file or
    // the new one, not a mixture.
    if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str()) != 0) {
      return osFailure(lastError());
    }
    committed_ = true;
    if (options_.synchronize) ::fsync(dirFd_);  // best effort: the archive is in place
    return true;
  }

  // May run twice, on rollback and again from the destructor. Clearing `created_` makes the second
  // run harmless.
  void discard() {
    fd_.reset();
    if (created_ && !committed_) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    created_ = false;
  }

  // Borrowed from `writeArchive`, which must keep it open until the sink is gone, as `discard`
  // still needs it to remove the file.
  int dirFd_;
  std::string name_;
  std::string temporaryName_;
  std::string displayPath_;
  const ZipWriteOptions& options_;
  UniqueFd fd_;
  bool created_ = false;
  bool committed_ = false;
  std::vector<char> buffer_;
  // All are counted in bytes. `position_` is where the next write goes, `end_` is the furthest
  // point written, and `bufferStart_` means something only while the buffer is not empty.
  std::uint64_t bufferStart_ = 0, position_ = 0, end_ = 0, flushed_ = 0;
  std::error_code osError_;
};

// Carries the reason for a failed source past libzip, whose own error cannot hold a path or an
// entry name. Only the first failure is kept, as later ones may just follow from it.
struct PackFailure {
  std::optional<ZipError> first;
};

// One file on disk as a libzip source: opened only when libzip copies it (so thousands of
// files never hold thousands of descriptors), without following a link, and checked to be
// the very file that was listed and no longer or shorter than it was.
// Owned by libzip once handed to it.
class FileSource : public ZipSource<FileSource> {
 public:
  static constexpr bool kFreedByLibzip = true;

  FileSource(PackFailure& failure, std::string path, std::string entryName,
             platform::FileIdentifier identity, std::uint64_t size, std::time_t mtime)
      : failure_(failure),
        path_(std::move(path)),
        entryName_(std::move(entryName)),
        identity_(identity),
        size_(size),
        mtime_(mtime) {}

 private:
  friend class ZipSource<FileSource>;
  // Can be read once from start to end per open; seeking is not offered.
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
      // Answers from the values noted when the file was listed, without opening it. The size
      // promised here is the one that reading enforces later.
      case ZIP_SOURCE_STAT:
        return stat(data, length, size_, mtime_);
      case ZIP_SOURCE_OPEN: {
        // If the path has since become a link, `O_NOFOLLOW` makes the open fail; if it has become
        // a FIFO, `O_NONBLOCK` keeps the open from waiting, and the check below turns it away.
        fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd_.valid()) return changed(lastError());
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return changed(lastError());
        // Checks the open descriptor, not the path, so the file that is compared is the very one
        // that will be read.
        if (!S_ISREG(st.st_mode) || st.st_dev != identity_.device || st.st_ino != identity_.inode) {
          return changed({}, "replaced by another item");
        }
        // Only a hint to read ahead, given for files of at least one block; its result does not
        // matter.
        if (size_ >= kBlockBytes) ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        // Starts the count afresh, so that a second open is not taken for a file that grew.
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
          // With a listed size of 100, a read that brings the total to 120 fails at once, before
          // those bytes are handed over.
          if (produced_ > size_) return changed({}, "grew while it was packed");
          // A read of 0 bytes means the end of the file only if some were asked for. If the end
          // comes at 80 of 100 listed bytes, the entry would not match the size already promised.
          if (n == 0 && length > 0 && produced_ != size_)
            return changed({}, "shrank while it was packed");
          return n;
        }
      }
      case ZIP_SOURCE_CLOSE:
        fd_.reset();
        return 0;
      default:
        return unsupported();
    }
  }

  // `cause` is empty when no system call failed and the file merely differs from the listing;
  // `detail` then says how.
  zip_int64_t changed(std::error_code cause, std::string detail = {}) {
    if (!failure_.first) {
      failure_.first =
          ZipError{ZipError::Code::sourceChanged, path_, entryName_, cause, std::move(detail)};
    }
    return fail(ZIP_ER_CHANGED, cause.value());
  }

  // Must outlive this source, which libzip may use until the archive is closed or discarded.
  PackFailure& failure_;
  std::string path_;
  std::string entryName_;
  platform::FileIdentifier identity_;
  std::uint64_t size_;
  std::time_t mtime_;
  UniqueFd fd_;
  std::uint64_t produced_ = 0;
};

// One entry to be written. A file comes from memory if `bytes` is set and from `path` if not; a
// folder uses neither. `identity` and `size` are noted at listing time so that `FileSource` can
// compare them with what it opens.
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
  // Nothing is written yet, so a refusal here costs no cleanup on disk. `sourcePath` serves only
  // the error report. An item counts towards the total and joins the list only after all checks
  // have passed.
  std::expected<void, ZipError> add(PackItem item, const std::string& sourcePath) {
    if (items_.size() >= ZipLimits::kMaxEntries) {
      return failure(ZipError::Code::tooManyEntries, sourcePath, item.name, {},
                     fmt::format("more than {} entries", ZipLimits::kMaxEntries));
    }
    // The check gives either the name's components or a text that says what is wrong with it; a
    // name without any component is refused here as well.
    auto checked = checkEntryName(item.name);
    if (!checked || checked->components.empty()) {
      return failure(ZipError::Code::unsafeEntryName, sourcePath, item.name, {},
                     checked ? "the name is empty" : checked.error());
    }
    // The registry knows the names accepted so far, so this finds clashes between separate
    // sources, such as two given paths that end in the same name.
    if (auto clash = names_.add(checked->components, item.isDirectory)) {
      return failure(ZipError::Code::duplicateEntry, sourcePath, item.name, {}, *clash);
    }
    std::uint64_t size = item.bytes ? item.bytes->size() : item.size;
    // Written as a subtraction because `total_ + size` could wrap around for a huge size. `total_`
    // stays within the limit, so the difference cannot go below zero. With a limit of 100 and 90
    // used, 10 more are accepted and 11 refused.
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
    // The kind, the size and the identity all come from this one call, so they describe the same
    // item.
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
    // Also catches a child that was listed as a file or folder but has become a link since,
    // because children are examined without following links.
    if (!S_ISDIR(st.st_mode)) {
      return failure(ZipError::Code::unsupportedItem, path, name, {},
                     "neither a file nor a folder");
    }
    item.isDirectory = true;
    // The folder goes in before its contents, so the archive lists parents first and an empty
    // folder still gets an entry.
    if (auto added = add(std::move(item), path); !added) return added;

    auto listing = platform::listDirectory(path, {.includeHidden = true, .noFollow = !followTop});
    if (!listing) return failure(ZipError::Code::cannotOpen, path, name, listing.error());
    // A child whose attributes cannot be read stops the packing; leaving it out would give an
    // archive that lacks something without a word.
    if (!listing->unreadable.empty()) {
      std::string unreadable = pathops::appending(path, listing->unreadable.front());
      return failure(ZipError::Code::cannotOpen, unreadable, {}, {}, "cannot read its attributes");
    }
    auto& items = listing->items;
    // Directory listings come in no fixed order; sorting gives the same tree the same order of
    // entries each time.
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& child : items) {
      std::string childPath = pathops::appending(path, child.name);
      std::string childName = name + "/" + child.name;
      using platform::FileType;
      // `followTop` is false from here down, so a link inside a package cannot pull in files from
      // elsewhere. Other kinds of item are logged and left out, and packing goes on.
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

  // The same walk for a tree in memory. It reads no files; `archivePath` is passed along only for
  // error reports.
  std::expected<void, ZipError> addFromWrapper(const platform::FileWrapper& wrapper,
                                               const std::string& name,
                                               const std::string& archivePath) {
    PackItem item;
    item.name = name;
    // All these entries are dated with the time of packing.
    item.mtime = std::time(nullptr);
    // Only links below the top get this far, since `zipFileWrapper` refuses a wrapper that is
    // itself a link.
    if (wrapper.isSymbolicLink()) {
      internal::log(LogLevel::notice,
                    fmt::format("Left an item out of an archive because it is a symbolic link | "
                                "entry={}",
                                name));
      return {};
    }
    if (wrapper.isRegularFile()) {
      item.permissions = wrapper.posixPermissions().value_or(0644);
      // Stores a pointer, not a copy. The bytes are read only when the archive is closed, so the
      // wrapper must stay alive and unchanged until then.
      item.bytes = &wrapper.regularFileContents();
      return add(std::move(item), archivePath);
    }
    item.isDirectory = true;
    item.permissions = wrapper.posixPermissions().value_or(0755);
    if (auto added = add(std::move(item), archivePath); !added) return added;
    for (const auto& [key, child] : wrapper.fileWrappers()) {
      // Checked before the key is joined to the path: a key containing a slash would otherwise
      // read as a folder with something in it.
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
  // The sum of the sizes accepted so far, at most `kMaxTotalBytes`.
  std::uint64_t total_ = 0;
};

// Registers each item with libzip, then lets `zip_close` do the actual reading and writing. The
// order of the locals matters: `handle` is declared after `sink`, `packFailure` and `dirFd`, so on
// an early return it is destroyed first, while the things its sources refer to still exist.
std::expected<void, ZipError> writeArchive(const PackPlan& plan, const std::string& archivePath,
                                           const ZipWriteOptions& options) {
  // Refused before the destination is touched, so an empty plan cannot replace an existing
  // archive.
  if (plan.items().empty()) return failure(ZipError::Code::nothingToPack, archivePath);
  std::string name = pathops::lastComponent(archivePath);
  if (!platform::isValidFileName(name)) {
    return failure(ZipError::Code::destination, archivePath, {},
                   std::make_error_code(std::errc::invalid_argument));
  }
  // The folder is opened once, and the temporary file, the mode check and the rename all go
  // through this descriptor. They stay in the same folder even if its path is renamed meanwhile.
  UniqueFd dirFd(::open(pathops::parent(archivePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  // On success the archive owns `target`; on failure it is still ours and has to be freed below.
  handle.archive = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!handle.archive) {
    zip_source_free(target);
    return failure(ZipError::Code::destination, archivePath, {}, sink.osError(),
                   zip_error_strerror(&error));
  }
  zip_t* archive = handle.archive;
  static const char kEmpty = 0;

  // Only sets up the entries. File contents are not read here but during `zip_close`, so a file
  // that changed in the meantime is reported there.
  for (const PackItem& item : plan.items()) {
    zip_int64_t index;
    if (item.isDirectory) {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source;
      if (item.bytes) {
        // The last argument of `zip_source_buffer`, 0, tells libzip not to free these bytes. It
        // does not copy them either, which is why `kEmpty` is static and the wrapper's strings
        // must last.
        const void* data = item.bytes->empty() ? &kEmpty : item.bytes->data();
        source = zip_source_buffer(archive, data, item.bytes->size(), 0);
      } else {
        auto* file =
            new FileSource(packFailure, item.path, item.name, item.identity, item.size, item.mtime);
        source = zip_source_function_create(&FileSource::callback, file, &error);
        // Until the source exists nobody else owns the object; afterwards it goes with the source.
        if (!source) delete file;
      }
      if (!source)
        return failure(ZipError::Code::destination, archivePath, item.name, {},
                       zip_strerror(archive));
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // `zip_file_add` takes over the source only if it succeeds, so it is freed here after a
      // failure. Once it has been added it belongs to the archive, and a failure to set the
      // compression must not free it; setting `index` to -1 just leads to the common error exit.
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
    // The upper 16 bits of the attributes hold the Unix mode. A file with 0644 gives octal 100644,
    // or 0x81A4, and so 0x81A40000 after the shift.
    mode_t type = item.isDirectory ? S_IFDIR : S_IFREG;
    if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(type | item.permissions)
                                             << 16) != 0 ||
        zip_file_set_mtime(archive, at, item.mtime, 0) != 0) {
      return failure(ZipError::Code::destination, archivePath, item.name, {},
                     zip_strerror(archive));
    }
  }

  // Everything happens in this call: the sources are opened and read, the sink is written, and the
  // commit renames the file into place.
  if (zip_close(archive) != 0) {
    // Copied at once, because the text belongs to the archive handle.
    std::string message = zip_strerror(archive);
    // zip_close leaves the handle open on failure; ZipHandle discards it, and the sink
    // removes its temporary file.
    if (packFailure.first) return std::unexpected(*packFailure.first);
    return failure(ZipError::Code::destination, archivePath, {}, sink.osError(), message);
  }
  // A successful close has already freed the archive; without this, `ZipHandle` would discard it a
  // second time.
  handle.archive = nullptr;
  return {};
}

}  // namespace

// Each path becomes a top-level entry named after its last component, so "x/a" and "y/a" together
// are refused as duplicates. All paths are listed and checked before the archive is begun, so one
// bad path means that nothing is written.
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
    // A link given by the caller is followed, since it was named on purpose; links found inside a
    // folder are not.
    if (auto added = plan.addFromDisk(standardized, name, true); !added) return added;
  }
  return writeArchive(plan, archivePath, options);
}

// The wrapper has no path to take a name from, so the caller supplies the top-level `name`, which
// must be a single file name.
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
  // `addFromWrapper` would merely log a link and add nothing, and the caller would then be told
  // that there is nothing to pack. Refusing it here gives the true reason.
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
