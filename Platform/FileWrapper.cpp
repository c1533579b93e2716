/*
 * Reads a file, folder or symbolic link from disk into a tree of FileWrapper objects, and writes
 * such a tree back so that the destination changes by a rename. Reading goes through descriptors,
 * one per open folder, with byte and item totals shared across the whole tree. Writing builds the
 * new item under a temporary sibling name, hard-linking unchanged files from an original where it
 * can, then flushes, swaps it into place and removes the old item. Disk identities tie the two
 * together: reading and writing record them, and a later write compares them to decide whether a
 * link will do.
 */
#include "Platform/FileWrapper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Platform/AppInfo.h"
#include "Platform/Log.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Posix.h"

namespace orvane::platform {

// Gives the reading and writing helpers access to the private state of a wrapper.
struct FileWrapperAccess {
  // Uses new because std::make_shared would construct the object from inside the library, which
  // has no access to a non-public constructor.
  static std::shared_ptr<FileWrapper> make(FileWrapper::Kind kind) {
    return std::shared_ptr<FileWrapper>(new FileWrapper(kind));
  }
  static std::string& contents(FileWrapper& w) { return w.contents_; }
  // Takes a const wrapper yet returns a mutable reference, so that a const write can still update
  // which disk file holds the bytes.
  static std::optional<FileWrapper::DiskIdentity>& identity(const FileWrapper& w) {
    return w.diskIdentity_;
  }
  // Stores the child under its exact name without renaming it. When two names have the same folded
  // form, emplace leaves the first one in foldedKeys_ while both stay in children_; removeKey
  // relies on this when it hands the slot on.
  static void insertChild(FileWrapper& folder, const std::string& key,
                          std::shared_ptr<FileWrapper> child) {
    folder.foldedKeys_.emplace(identityFolded(key), key);
    folder.children_.emplace(key, std::move(child));
  }
  // Device and inode say which file it is; size and modification time say whether it changed. The
  // time becomes one nanosecond count, so 5 s and 20 ns give 5,000,000,020; the LL factor keeps
  // the product in 64 bits.
  static FileWrapper::DiskIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
};

namespace {

using Access = FileWrapperAccess;
using Error = FileWrapperError;

// Writes go out in blocks of this size: large enough that a 50 MiB asset is a few dozen
// system calls, small enough that a fault hook can stop a write part-way through a file.
constexpr std::size_t kWriteBlock = 1 << 20;
// Removal descends one open folder per level; deeper trees than this were not made by us.
constexpr unsigned kMaxRemovalDepth = 256;
// Writing a wrapper descends the same way; a deeper wrapper is a cycle or a hostile tree.
constexpr unsigned kMaxWriteDepth = 256;

void logLine(LogLevel level, const std::string& line) {
  LogSink& sink = logSink();
  if (sink.isEnabled(level, "document")) {
    sink.write(level, applicationIdentifier(), "document", line);
  }
}

// Returns a bare std::unexpected, which converts to whichever std::expected type the caller
// returns, so reading and writing share it.
std::unexpected<Error> fail(Error::Code code, std::string path, std::error_code cause = {}) {
  return std::unexpected(Error{code, std::move(path), cause});
}

// A hidden name beside `name` for building its replacement; random, so two writers never meet.
std::string temporarySiblingName(const std::string& name) {
  // Keep the temporary name within NAME_MAX whatever the length of the original.
  return "." + name.substr(0, 200) + ".sb-" + randomSuffix();
}

// ---- reading ----

class Reader {
 public:
  // Keeps a reference, so the options must outlive the reader. One reader serves one whole tree,
  // because its byte and item counts carry over from item to item.
  explicit Reader(const FileWrapper::ReadingOptions& options) : options_(options) {}

  // Dispatches on the status of the open descriptor rather than of the path, so the type checked
  // here belongs to the very item that is read. The regular-file branch only borrows the
  // descriptor, which closes on return; the folder branch takes it over.
  std::expected<std::shared_ptr<FileWrapper>, Error> readOpened(UniqueFd fd, const struct stat& st,
                                                                const std::string& path,
                                                                unsigned depth) {
    if (S_ISREG(st.st_mode)) return readRegular(fd.get(), st, path);
    if (S_ISDIR(st.st_mode)) return readDirectory(std::move(fd), st, path, depth);
    return fail(Error::Code::unsupportedItem, path);
  }

 private:
  std::expected<std::shared_ptr<FileWrapper>, Error> readRegular(int fd, const struct stat& st,
                                                                 const std::string& path) {
    auto declared = static_cast<std::uint64_t>(st.st_size);
    // bytes_ never exceeds maxTotalBytes, so the subtraction cannot wrap; comparing with declared
    // + bytes_ instead could overflow. The check comes before the resize so that a huge size is
    // refused before memory is set aside for it.
    if (declared > options_.maxTotalBytes - bytes_) return fail(Error::Code::tooLarge, path);
    std::uint64_t budget = options_.maxTotalBytes - bytes_;
    auto wrapper = Access::make(FileWrapper::Kind::regularFile);
    std::string& contents = Access::contents(*wrapper);
    contents.resize(declared);
    std::size_t filled = 0;
    for (;;) {
      // Also the way a normal read ends: once the measured size is filled, one more read must
      // return 0 to prove the end of the file. With a measured size of 10 bytes and a file that
      // grew to 15, the extra 5 are appended here if the budget allows.
      if (filled == contents.size()) {
        // The measured size is reached; a file that grew meanwhile goes on within the cap.
        char more[4096];
        ssize_t n = ::read(fd, more, sizeof more);
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail(Error::Code::io, path, lastError());
        }
        if (n == 0) break;
        if (filled + static_cast<std::uint64_t>(n) > budget)
          return fail(Error::Code::tooLarge, path);
        contents.append(more, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
        continue;
      }
      ssize_t n = ::read(fd, contents.data() + filled, contents.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(Error::Code::io, path, lastError());
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes left over from the first resize when the file turned out shorter than
    // measured.
    contents.resize(filled);
    bytes_ += filled;
    // Remember the file only when it did not change while we read it, so that a later write
    // links it only when its bytes are the ones held here.
    struct stat after {};
    if (::fstat(fd, &after) == 0 && Access::identityOf(after) == Access::identityOf(st) &&
        filled == declared) {
      Access::identity(*wrapper) = Access::identityOf(after);
    }
    wrapper->setPosixPermissions(st.st_mode & 0777);
    return wrapper;
  }

  std::expected<std::shared_ptr<FileWrapper>, Error> readDirectory(UniqueFd fd, const struct stat& st,
                                                                   const std::string& path,
                                                                   unsigned depth) {
    // The top item has depth 0 and only folders are checked. With maxDepth 1, a folder inside the
    // top folder is read along with its files, but a folder inside that one fails.
    if (depth > options_.maxDepth) return fail(Error::Code::tooDeep, path);
    // The number is saved before release() gives the descriptor to the directory stream. It stays
    // usable for the calls relative to this folder until closer runs closedir.
    int dirFd = fd.get();
    DIR* dir = ::fdopendir(fd.release());
    if (!dir) return fail(Error::Code::io, path, lastError());
    struct Closer {
      DIR* dir;
      ~Closer() { ::closedir(dir); }
    } closer{dir};

    auto wrapper = Access::make(FileWrapper::Kind::directory);
    wrapper->setPosixPermissions(st.st_mode & 0777);
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart, so
      // it must be cleared before each call.
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0) return fail(Error::Code::io, path, lastError());
        break;
      }
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string childPath = path::appending(path, name);
      // Counts entries over the whole tree, including ones that are later skipped, so the limit
      // bounds the work done and not just the wrappers kept.
      if (++items_ > options_.maxItems) return fail(Error::Code::tooManyItems, childPath);

      struct stat childStat {};
      if (::fstatat(dirFd, name.c_str(), &childStat, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed while we listed: not part of the tree
        return fail(Error::Code::io, childPath, lastError());
      }
      std::shared_ptr<FileWrapper> child;
      if (S_ISLNK(childStat.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(dirFd, name.c_str(), target, sizeof target);
        if (n < 0) return fail(Error::Code::io, childPath, lastError());
        // readlinkat does not add a terminating zero, so the string is built from the returned
        // length.
        child = FileWrapper::makeSymbolicLink(std::string(target, static_cast<std::size_t>(n)));
      } else if (S_ISDIR(childStat.st_mode) || S_ISREG(childStat.st_mode)) {
        // O_NOFOLLOW refuses a link put in place of the item since the look above. O_NONBLOCK
        // keeps the open from waiting if a FIFO took the place of a regular file, and O_DIRECTORY
        // makes a swapped folder fail at once.
        int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY |
                    (S_ISDIR(childStat.st_mode) ? O_DIRECTORY : O_NONBLOCK);
        UniqueFd childFd(::openat(dirFd, name.c_str(), flags));
        if (!childFd.valid()) return fail(Error::Code::io, childPath, lastError());
        struct stat opened {};
        if (::fstat(childFd.get(), &opened) != 0)
          return fail(Error::Code::io, childPath, lastError());
        if ((opened.st_mode & S_IFMT) != (childStat.st_mode & S_IFMT)) {
          // Swapped for something else between the look and the open.
          return fail(Error::Code::unsupportedItem, childPath);
        }
        // The status passed on comes from the opened descriptor, not from the earlier look, so the
        // size and identity belong to the file being read. An error in any child abandons the
        // whole read.
        auto read = readOpened(std::move(childFd), opened, childPath, depth + 1);
        if (!read) return read;
        child = std::move(*read);
      } else {
        logLine(LogLevel::notice,
                fmt::format("Skipped an item that is neither a file, a folder nor a link | path={}",
                            childPath));
        continue;
      }
      child->setFilename(name);
      child->setPreferredFilename(name);
      Access::insertChild(*wrapper, name, std::move(child));
    }
    return wrapper;
  }

  const FileWrapper::ReadingOptions& options_;
  // Bytes held so far by all regular files of this tree; it grows only after a file was read in
  // full.
  std::uint64_t bytes_ = 0;
  std::uint64_t items_ = 0;
};

// ---- writing ----

class Writer {
 public:
  Writer(const FileWrapper::WritingOptions& options, std::string destinationName)
      : options_(options), destinationName_(std::move(destinationName)) {}

  // Writes `wrapper` as `name` in `dirFd`. `originalDirFd`/`originalName` name the item it
  // replaces, whose unchanged files may be linked (-1 when there is none).
  std::expected<void, Error> writeItem(const FileWrapper& wrapper, int dirFd,
                                       const std::string& name, int originalDirFd,
                                       const std::string& originalName,
                                       const std::string& displayPath,
                                       const std::string& relativePath, unsigned depth) {
    // Depth 256 is still written and 257 fails, which ends the recursion if the wrappers form a
    // cycle.
    if (depth > kMaxWriteDepth) return fail(Error::Code::tooDeep, displayPath);
    switch (wrapper.kind()) {
      case FileWrapper::Kind::regularFile:
        return writeRegular(wrapper, dirFd, name, originalDirFd, originalName, displayPath,
                            relativePath, depth == 0);
      case FileWrapper::Kind::symbolicLink:
        // The destination text is stored as it is; the link's target need not exist.
        if (::symlinkat(wrapper.symbolicLinkDestination().c_str(), dirFd, name.c_str()) != 0) {
          return fail(Error::Code::io, displayPath, lastError());
        }
        return {};
      case FileWrapper::Kind::directory:
        return writeDirectory(wrapper, dirFd, name, originalDirFd, originalName, displayPath,
                              relativePath, depth);
    }
    return {};
  }

 private:
  std::expected<void, Error> writeRegular(const FileWrapper& wrapper, int dirFd,
                                          const std::string& name, int originalDirFd,
                                          const std::string& originalName,
                                          const std::string& displayPath,
                                          const std::string& relativePath, bool isTop) {
    auto& identity = Access::identity(wrapper);
    // The link is made only if the original still has the identity recorded for this wrapper.
    // Device, inode, size and modification time must all match, so an edited or replaced original
    // falls through to a full write. A linked file shares its inode with the original, so no bytes
    // are copied.
    if (originalDirFd >= 0 && identity) {
      struct stat original {};
      if (::fstatat(originalDirFd, originalName.c_str(), &original, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(original.st_mode) && Access::identityOf(original) == *identity &&
          ::linkat(originalDirFd, originalName.c_str(), dirFd, name.c_str(), 0) == 0) {
        written_.emplace_back(&wrapper, relativePath);
        return {};
      }
      // Changed, gone, or not linkable (another file system): write the bytes instead.
    }
    // O_EXCL demands that the name is new, so an existing file is never overwritten here;
    // replacing happens later by rename.
    UniqueFd fd(
        ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(Error::Code::io, displayPath, lastError());
    std::optional<unsigned> bits = wrapper.posixPermissions();
    // The file being written has a temporary name, so the mode is looked up under
    // destinationName_, the name it will take over. Nested files without permissions of their own
    // keep the mode that 0666 and the umask give.
    if (!bits && isTop) {
      // A file made in memory that replaces one keeps that file's mode, as a save in place would.
      struct stat existing {};
      if (::fstatat(dirFd, destinationName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(existing.st_mode)) {
        bits = existing.st_mode & 0777;
      }
    }
    // fchmod sets the exact bits, which the umask would otherwise trim. A read-only mode does not
    // hinder the writes below, since access was settled when the descriptor was opened.
    if (bits && ::fchmod(fd.get(), *bits) != 0)
      return fail(Error::Code::io, displayPath, lastError());
    const std::string& bytes = wrapper.regularFileContents();
    std::size_t written = 0;
    while (written < bytes.size()) {
      // The hook runs before each write call with the offset reached so far. For a file of 2.5 MiB
      // written without short writes it sees 0, 1048576 and 2097152; for an empty file it is not
      // called.
      if (options_.faultHook) {
        if (std::error_code injected = options_.faultHook(displayPath, written)) {
          return fail(Error::Code::io, displayPath, injected);
        }
      }
      std::size_t block = std::min(kWriteBlock, bytes.size() - written);
      ssize_t n = ::write(fd.get(), bytes.data() + written, block);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(Error::Code::io, displayPath, lastError());
      }
      // write may take fewer bytes than asked, so progress follows its result and not the block
      // size.
      written += static_cast<std::size_t>(n);
    }
    // Only a top-level file is flushed here. Files inside a folder are left to the single syncfs
    // in FileWrapper::write.
    if (isTop && options_.synchronize && ::fsync(fd.get()) != 0) {
      return fail(Error::Code::io, displayPath, lastError());
    }
    // Closed by hand because some file systems report a failed write only at close. release()
    // comes first so that the destructor does not close the same number again.
    if (::close(fd.release()) != 0) return fail(Error::Code::io, displayPath, lastError());
    written_.emplace_back(&wrapper, relativePath);
    return {};
  }

  std::expected<void, Error> writeDirectory(const FileWrapper& wrapper, int dirFd,
                                            const std::string& name, int originalDirFd,
                                            const std::string& originalName,
                                            const std::string& displayPath,
                                            const std::string& relativePath, unsigned depth) {
    if (::mkdirat(dirFd, name.c_str(), 0777) != 0) {
      return fail(Error::Code::io, displayPath, lastError());
    }
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fail(Error::Code::io, displayPath, lastError());
    UniqueFd original;
    // A failed open is no error: the descriptor is then negative, and everything below this folder
    // is written in full instead of linked.
    if (originalDirFd >= 0) {
      original = UniqueFd(::openat(originalDirFd, originalName.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    for (const auto& [key, child] : wrapper.fileWrappers()) {
      std::string childPath = path::appending(displayPath, key);
      // Keys are checked again at this point because folders read from disk fill their children
      // without the checks in addFileWrapper. A key with a slash would otherwise reach outside the
      // folder.
      if (!isValidFileName(key)) return fail(Error::Code::invalidName, childPath);
      // The path is relative to the top item, whose own path is empty: a file a.png in a folder
      // Assets gets "Assets/a.png". It leaves out the temporary name, which is gone by the time
      // recordIdentities uses it.
      std::string childRelative = relativePath.empty() ? key : relativePath + "/" + key;
      auto written = writeItem(*child, fd.get(), key, original.get(), key, childPath, childRelative,
                               depth + 1);
      if (!written) return written;
    }
    // Applied last: a read-only folder must still receive its children first.
    if (auto bits = wrapper.posixPermissions(); bits && ::fchmod(fd.get(), *bits) != 0) {
      return fail(Error::Code::io, displayPath, lastError());
    }
    return {};
  }

  const FileWrapper::WritingOptions& options_;
  std::string destinationName_;  // in the folder the top item is written to

 public:
  // Once the new item is in place, remember which file now holds each wrapper's bytes.
  void recordIdentities(int dirFd, const std::string& name) {
    // The final name goes in front of the relative path, so "Assets/a.png" inside "Doc" is looked
    // up as "Doc/Assets/a.png". A top-level file has an empty relative path and uses the name
    // alone.
    for (const auto& [wrapper, relative] : written_) {
      std::string path = relative.empty() ? name : name + "/" + relative;
      struct stat st {};
      auto& identity = Access::identity(*wrapper);
      if (::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        identity = Access::identityOf(st);
      } else {
        // Without an identity the next write stores the bytes in full rather than link a file that
        // may not hold them.
        identity.reset();
      }
    }
  }

 private:
  // Holds plain pointers, so the wrapper tree must stay alive and keep its children until
  // recordIdentities has run. Only regular files are listed, whether linked or written.
  std::vector<std::pair<const FileWrapper*, std::string>> written_;
};

// Tries a plain unlink first, which handles files and links without following them, and descends
// only when the error suggests a folder. An item that is already gone counts as removed. The first
// failure stops the work and leaves the remaining entries in place.
std::expected<void, std::error_code> removeAt(int dirFd, const std::string& name, unsigned depth) {
  if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  if (errno != EISDIR && errno != EPERM) return std::unexpected(lastError());
  if (depth > kMaxRemovalDepth)
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(lastError());
  struct stat st {};
  // Listing a folder and unlinking its entries needs the owner's read, write and search bits, so a
  // folder with mode 0555 becomes 0755 first.
  if (::fstat(fd.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);  // our own read-only folders too
  }
  // Collect the names first: removing while reading a folder may skip entries.
  std::vector<std::string> names;
  {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and fd stays
    // open for removing the children. The duplicate shares its read position with fd, hence the
    // rewind.
    DIR* dir = ::fdopendir(::dup(fd.get()));
    if (!dir) return std::unexpected(lastError());
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  for (const auto& child : names) {
    if (auto removed = removeAt(fd.get(), child, depth + 1); !removed) return removed;
  }
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return std::unexpected(lastError());
  }
  return {};
}

// Moves `fromName` to `toName`, replacing whatever is there in one step, and removes the
// replaced item. Without RENAME_EXCHANGE (some network and FUSE file systems) the old item is
// first moved aside and put back if the move fails.
std::expected<void, std::error_code> replaceAt(int fromDirFd, const std::string& fromName,
                                               int toDirFd, const std::string& toName) {
  // Tries the simple case first: with RENAME_NOREPLACE the move succeeds only if nothing has the
  // target name, so there is no old item to clean up.
  if (::renameat2(fromDirFd, fromName.c_str(), toDirFd, toName.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno == EEXIST &&
      ::renameat2(fromDirFd, fromName.c_str(), toDirFd, toName.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the old item sits under fromName, so that is the name to remove. The new
    // item is already in place, so a failed removal is logged and the call still succeeds.
    if (auto removed = removeAt(fromDirFd, fromName, 0); !removed) {
      logLine(LogLevel::error, fmt::format("Removing the replaced item failed — {} | name={}",
                                           removed.error().message(), fromName));
    }
    return {};
  }
  // EINVAL and ENOSYS mean the flags are not supported, and EEXIST that the target is there; these
  // go on to the fallback. Anything else, such as EXDEV for a move between file systems, is
  // returned.
  if (errno != EINVAL && errno != ENOSYS && errno != EEXIST) return std::unexpected(lastError());

  struct stat from {
  }, to{};
  if (::fstatat(fromDirFd, fromName.c_str(), &from, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(lastError());
  }
  bool targetExists = ::fstatat(toDirFd, toName.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0;
  // A plain rename replaces a file or link with another in one step. It cannot put a folder over a
  // file, a file over a folder, or a folder over one that has entries, so those cases take the
  // longer way below.
  if (!targetExists || (!S_ISDIR(from.st_mode) && !S_ISDIR(to.st_mode))) {
    if (::renameat(fromDirFd, fromName.c_str(), toDirFd, toName.c_str()) != 0) {
      return std::unexpected(lastError());
    }
    return {};
  }
  // The aside name lies in the target's own folder, so both moving the old item away and putting
  // it back are renames within one folder.
  std::string aside = temporarySiblingName(toName);
  if (::renameat(toDirFd, toName.c_str(), toDirFd, aside.c_str()) != 0) {
    return std::unexpected(lastError());
  }
  if (::renameat(fromDirFd, fromName.c_str(), toDirFd, toName.c_str()) != 0) {
    // Saved before the old item is moved back, because that rename may overwrite errno.
    std::error_code error = lastError();
    ::renameat(toDirFd, aside.c_str(), toDirFd, toName.c_str());
    return std::unexpected(error);
  }
  if (auto removed = removeAt(toDirFd, aside, 0); !removed) {
    logLine(LogLevel::error, fmt::format("Removing the replaced item failed — {} | name={}",
                                         removed.error().message(), aside));
  }
  return {};
}

// The number goes before the extension: stem "photo", extension "png" and number 2 give "photo
// 2.png". A name without an extension gets it at the end.
std::string numberedName(const std::string& name, unsigned number) {
  std::string extension = path::extension(name);
  if (extension.empty()) return fmt::format("{} {}", name, number);
  return fmt::format("{} {}.{}", path::stem(name), number, extension);
}

// Tells whether adding root below target would close a loop, comparing by address and not by
// content. Only folders are descended into, as other kinds have no children.
bool containsInSubtree(const FileWrapper& root, const FileWrapper* target, unsigned depth = 0) {
  if (&root == target) return true;
  if (depth > kMaxWriteDepth) return true;  // treat a tree this deep as a cycle
  for (const auto& [key, child] : root.fileWrappers()) {
    if (child->isDirectory() && containsInSubtree(*child, target, depth + 1)) return true;
  }
  return false;
}

}  // namespace

std::string FileWrapperError::describe() const {
  std::string_view what;
  switch (code) {
    case Code::io:
      what = "Cannot access";
      break;
    case Code::unsupportedItem:
      what = "Neither a file nor a folder:";
      break;
    case Code::tooLarge:
      what = "Too many bytes to read at";
      break;
    case Code::tooManyItems:
      what = "Too many items to read at";
      break;
    case Code::tooDeep:
      what = "Folders nested too deeply at";
      break;
    case Code::invalidName:
      what = "Not a valid file name:";
      break;
  }
  if (cause) return fmt::format("{} {}: {}", what, path, cause.message());
  return fmt::format("{} {}", what, path);
}

// The limit of 255 counts bytes, not characters, so a name in a multi-byte encoding reaches it
// sooner. Rejecting slashes and the two dot names keeps a name within its folder, and a zero byte
// would cut it short in system calls.
bool isValidFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

FileWrapper::~FileWrapper() = default;

std::shared_ptr<FileWrapper> FileWrapper::makeRegularFile(std::string contents,
                                                          std::string preferredFilename) {
  auto wrapper = Access::make(Kind::regularFile);
  wrapper->contents_ = std::move(contents);
  wrapper->preferredFilename_ = std::move(preferredFilename);
  return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::makeDirectory() {
  return Access::make(Kind::directory);
}

// The destination is kept in contents_, the same field that holds a regular file's bytes; kind
// tells which it is.
std::shared_ptr<FileWrapper> FileWrapper::makeSymbolicLink(std::string destination) {
  auto wrapper = Access::make(Kind::symbolicLink);
  wrapper->contents_ = std::move(destination);
  return wrapper;
}

// A link at the top path is followed, unlike links inside the tree, which become link wrappers.
// O_NONBLOCK keeps the open from waiting on a FIFO, which readOpened then rejects as unsupported.
std::expected<std::shared_ptr<FileWrapper>, FileWrapperError> FileWrapper::read(
    const std::string& path, const ReadingOptions& options) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return fail(Error::Code::io, path, lastError());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::Code::io, path, lastError());
  Reader reader(options);
  auto wrapper = reader.readOpened(std::move(fd), st, path, 0);
  if (!wrapper) return wrapper;
  std::string name = path::lastComponent(path);
  (*wrapper)->filename_ = name;
  (*wrapper)->preferredFilename_ = name;
  return wrapper;
}

// Keeps only the nine read, write and execute bits, so 04755 is stored as 0755. Passing nullopt
// clears the setting, and the writer then chooses the mode.
void FileWrapper::setPosixPermissions(std::optional<unsigned> bits) {
  permissions_ = bits ? std::optional<unsigned>(*bits & 0777) : std::nullopt;
}

std::shared_ptr<FileWrapper> FileWrapper::fileWrapper(std::string_view key) const {
  auto it = children_.find(std::string(key));
  return it == children_.end() ? nullptr : it->second;
}

std::optional<std::string> FileWrapper::keyForFileWrapper(const FileWrapper& child) const {
  for (const auto& [key, wrapper] : children_) {
    if (wrapper.get() == &child) return key;
  }
  return std::nullopt;
}

// Picks a free key for the child and returns it, or nullopt if this is no folder, the child is
// null, the name is invalid or a loop would arise. A child that is already here keeps its key,
// even when another name is requested.
std::optional<std::string> FileWrapper::addFileWrapper(
    const std::shared_ptr<FileWrapper>& child, std::optional<std::string_view> requestedName) {
  if (!isDirectory() || !child) return std::nullopt;
  if (auto key = keyForFileWrapper(*child)) return key;
  if (child->isDirectory() && containsInSubtree(*child, this)) return std::nullopt;
  std::string name = requestedName                        ? std::string(*requestedName)
                     : !child->preferredFilename_.empty() ? child->preferredFilename_
                                                          : child->filename_;
  if (!isValidFileName(name)) return std::nullopt;
  std::string key = name;
  std::string folded = identityFolded(key);
  // Bounded so that a folder of a million "cat N.png" cannot make this spin for long.
  for (unsigned number = 2; children_.contains(key) || foldedKeys_.contains(folded); ++number) {
    if (number > 100'000) return std::nullopt;
    key = numberedName(name, number);
    if (!isValidFileName(key)) return std::nullopt;
    folded = identityFolded(key);
  }
  child->filename_ = key;
  child->preferredFilename_ = key;
  foldedKeys_.emplace(std::move(folded), key);
  children_.emplace(key, child);
  return key;
}

// Puts the child under exactly this key, replacing what was there, whereas addFileWrapper would
// look for another name. All refusals come before the first change, so a false result leaves the
// folder as it was.
bool FileWrapper::setFileWrapper(const std::string& key,
                                 const std::shared_ptr<FileWrapper>& child) {
  if (!isDirectory() || !child || !isValidFileName(key)) return false;
  if (child->isDirectory() && containsInSubtree(*child, this)) return false;
  if (auto existing = children_.find(key); existing != children_.end()) {
    if (existing->second == child) return true;
    removeKey(key);
  }
  // A child has one key per folder, so setting it under a new key moves it.
  if (auto previous = keyForFileWrapper(*child)) removeKey(*previous);
  child->filename_ = key;
  child->preferredFilename_ = key;
  foldedKeys_.emplace(identityFolded(key), key);
  children_.emplace(key, child);
  return true;
}

bool FileWrapper::removeFileWrapper(const FileWrapper& child) {
  auto key = keyForFileWrapper(child);
  if (!key) return false;
  removeKey(*key);
  return true;
}

// Keeps foldedKeys_ in step with children_: each folded form in use must have an entry, or
// addFileWrapper would hand out a name that collides. The slot is given up only if it belongs to
// this key, since another name may hold it.
void FileWrapper::removeKey(const std::string& key) {
  children_.erase(key);
  std::string folded = identityFolded(key);
  auto it = foldedKeys_.find(folded);
  if (it != foldedKeys_.end() && it->second == key) {
    foldedKeys_.erase(it);
    // Folders read from disk may hold names that fold alike; the next one takes the slot.
    for (const auto& [other, wrapper] : children_) {
      if (identityFolded(other) == folded) {
        foldedKeys_.emplace(folded, other);
        break;
      }
    }
  }
}

// The order matters: write everything under the temporary name, flush it, then swap. Until the
// swap the destination is untouched, so a failure before it costs only the temporary item.
std::expected<void, FileWrapperError> FileWrapper::write(const std::string& path,
                                                         const WritingOptions& options) const {
  std::string name = path::lastComponent(path);
  if (!isValidFileName(name)) return fail(Error::Code::invalidName, path);
  std::string folder = path::parent(path);
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return fail(Error::Code::io, folder, lastError());

  UniqueFd originalDirFd;
  std::string originalName;
  // The original only saves copying. If its folder cannot be opened, the descriptor is negative
  // and all files are written in full.
  if (options.originalContentsPath) {
    originalName = path::lastComponent(*options.originalContentsPath);
    originalDirFd = UniqueFd(::open(path::parent(*options.originalContentsPath).c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // The temporary item lies beside the destination, as a rename works only within one file system.
  std::string temporary = temporarySiblingName(name);
  Writer writer(options, name);
  auto written = writer.writeItem(*this, dirFd.get(), temporary, originalDirFd.get(), originalName,
                                  path, "", 0);
  auto discard = [&] { (void)removeAt(dirFd.get(), temporary, 0); };
  if (!written) {
    discard();
    return written;
  }
  // One flush of the file system instead of one per file: a package of 2,000 assets would
  // otherwise pay 2,000 disk round trips. A single file was flushed on its own already.
  if (options.synchronize && isDirectory() && ::syncfs(dirFd.get()) != 0) {
    // The error is kept before discard() runs, because the system calls in there may change errno.
    std::error_code error = lastError();
    discard();
    return fail(Error::Code::io, path, error);
  }
  if (auto replaced = replaceAt(dirFd.get(), temporary, dirFd.get(), name); !replaced) {
    discard();
    return fail(Error::Code::io, path, replaced.error());
  }
  if (options.synchronize) ::fsync(dirFd.get());  // best effort: the item is in place already
  // Runs after the swap, since the files are looked up under their final name. From then on, a
  // later write that names this item as its original can link the unchanged files.
  writer.recordIdentities(dirFd.get(), name);
  return {};
}

std::expected<void, std::error_code> removeItemAt(int directoryFd, const std::string& name) {
  if (!isValidFileName(name))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return removeAt(directoryFd, name, 0);
}

// A missing parent folder counts as success, matching removeAt, which treats a missing item as
// already removed.
std::expected<void, std::error_code> removeItem(const std::string& path) {
  std::string name = path::lastComponent(path);
  if (!isValidFileName(name))
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  UniqueFd dirFd(::open(path::parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) {
    if (errno == ENOENT) return {};
    return std::unexpected(lastError());
  }
  return removeAt(dirFd.get(), name, 0);
}

// Moves the item at replacementPath to originalPath, so nothing is left at replacementPath unless
// removing the old item fails after an exchange. The two folders must be on one file system, or
// the rename error is returned.
std::expected<void, std::error_code> replaceItem(const std::string& originalPath,
                                                 const std::string& replacementPath) {
  std::string originalName = path::lastComponent(originalPath);
  std::string replacementName = path::lastComponent(replacementPath);
  if (!isValidFileName(originalName) || !isValidFileName(replacementName)) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  UniqueFd originalDir(::open(path::parent(originalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!originalDir.valid()) return std::unexpected(lastError());
  UniqueFd replacementDir(
      ::open(path::parent(replacementPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!replacementDir.valid()) return std::unexpected(lastError());
  return replaceAt(replacementDir.get(), replacementName, originalDir.get(), originalName);
}

}  // namespace orvane::platform
