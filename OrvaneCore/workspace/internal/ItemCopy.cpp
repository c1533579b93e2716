/*
 * Copies a file, link or folder tree between two open folders, and holds the steps a move needs
 * around that: placing an item without replacing another, removing the source afterwards, clearing
 * a tree away and making a staging folder. Items are reached through folder descriptors and links
 * are not followed, so the full paths passed along serve only for reports. A copy can fill a
 * manifest of what it read, folders before their contents; removeCopiedSource walks it backwards
 * and deletes only what still matches.
 */
#include "OrvaneCore/workspace/internal/ItemCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/PathOps.h"

namespace orvane::internal {

namespace {

using platform::lastError;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// Joins both parts into one number that can be compared exactly: 2 s and 5 ns give 2000000005.
// Sixty-four bits reach into the year 2262.
std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Device and inode tell which item it was; size and the two dates tell whether it has changed
// since.
CopiedItem snapshot(const struct stat& st, std::vector<std::string> components) {
  return CopiedItem{std::move(components),
                    S_ISDIR(st.st_mode),
                    static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size),
                    nanoseconds(st.st_mtim),
                    nanoseconds(st.st_ctim)};
}

// Far deeper than any notes folder, and well inside the descriptor limit (two per level).
constexpr std::size_t kMaxDepth = 256;

}  // namespace

// Appends six characters drawn from 62, about 57 thousand million combinations. A clash is
// unlikely but possible, so callers must still create the item in a way that fails if the name is
// taken. The generator is per thread and needs no lock.
std::string randomName(std::string_view prefix) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name.push_back(kAlphabet[generator() % (sizeof kAlphabet - 1)]);
  return name;
}

// Reads through a duplicate because closedir closes the descriptor it was given, and the caller
// keeps `dir`. Duplicates share one read position, hence the rewind: without it, a folder that had
// been read before would look empty.
std::expected<std::vector<std::string>, std::error_code> namesIn(int dir) {
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(lastError());
  DIR* stream = ::fdopendir(copy);
  if (!stream) {
    auto error = lastError();
    ::close(copy);
    return std::unexpected(error);
  }
  ::rewinddir(stream);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore cleared before each call.
  errno = 0;
  while (const dirent* item = ::readdir(stream)) {
    std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  auto error = errno != 0 ? lastError() : std::error_code();
  ::closedir(stream);
  if (error) return std::unexpected(error);
  return names;
}

namespace {

// Copies the bytes from the current offsets to the end: in the kernel where it can (a
// reflink on file systems that share blocks), else through a buffer.
std::error_code copyData(int in, int out, std::uint64_t expectedSize) {
  bool inKernel = true;
  bool copiedAny = false;
  while (inKernel) {
    // Null offsets make the kernel use and advance the descriptors' own positions. If it gives up
    // halfway, the buffered loop carries on from there instead of starting over.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) {
      // Some file systems answer 0 for data they cannot copy this way.
      if (copiedAny || expectedSize == 0) return {};
      inKernel = false;
      break;
    }
    if (errno == EINTR) continue;
    // These errors mean that this way of copying is not available for the two files, not that the
    // data cannot be read, so the buffer gets its try. Anything else ends the copy.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM) {
      inKernel = false;
      break;
    }
    return lastError();
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  while (true) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // write may take fewer bytes than offered, so the rest of the buffer is offered again until
    // all of it is out.
    for (ssize_t written = 0; written < n;) {
      ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      written += w;
    }
  }
}

// Carries the options and the current position through one recursive copy. After a failure
// `components_` is not unwound, so an object serves for a single copy, as in copyItem.
class Copier {
 public:
  explicit Copier(const CopyOptions& options) : options_(options) {}

  // Looks at the item, handles links at once, and opens files and folders before copying them; a
  // folder calls this again for each child. It stops at the first failure and leaves what was
  // already copied in place for the caller to clear. The manifest may then name items whose copies
  // are unfinished, so it describes a whole copy only after success.
  std::expected<void, CopyFailure> copy(int fromDir, const std::string& name,
                                        const std::string& fromPath, int toDir,
                                        const std::string& toName, const std::string& toPath) {
    auto fail = [](std::error_code code, const std::string& path) {
      return std::unexpected(CopyFailure{code, path});
    };
    // Limits both recursion and open files. An item with 256 folders above it is still copied;
    // with two descriptors per level that makes at most 514 held by the levels.
    if (components_.size() > kMaxDepth)
      return fail(std::make_error_code(std::errc::filename_too_long), fromPath);
    struct stat st {};
    if (::fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(lastError(), fromPath);

    if (S_ISLNK(st.st_mode)) {
      // A link's size is the length of its target, but some file systems report 0, so 4096 is used
      // then. For the target "a/b.md" the buffer has 7 bytes, readlinkat fills 6, and the resize
      // drops the rest.
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
      ssize_t n = ::readlinkat(fromDir, name.c_str(), target.data(), target.size());
      if (n < 0) return fail(lastError(), fromPath);
      target.resize(static_cast<std::size_t>(n));
      if (::symlinkat(target.c_str(), toDir, toName.c_str()) != 0) return fail(lastError(), toPath);
      record(st, name);
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(toDir, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
      return {};
    }
    // Pipes, sockets and devices count as success. They are logged but not recorded, so a later
    // removal of the source leaves them alone.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      leaveOut(fromPath);
      return {};
    }

    // Opened without following a link and without blocking, then judged by what was opened:
    // the item may have been replaced since it was looked at.
    UniqueFd source(
        ::openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid()) return fail(lastError(), fromPath);
    // Overwrites the earlier look, so that type, size, mode and dates below all belong to the item
    // that was really opened.
    if (::fstat(source.get(), &st) != 0) return fail(lastError(), fromPath);

    if (S_ISREG(st.st_mode)) {
      // Taken before the bytes are read: if the file is changed during the copy, its dates no
      // longer match the manifest and the source is kept.
      record(st, name);
      // O_EXCL makes an existing name an error instead of overwriting it, and the narrow mode
      // keeps others out until the contents are complete.
      UniqueFd target(::openat(toDir, toName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!target.valid()) return fail(lastError(), toPath);
      if (auto error =
              copyData(source.get(), target.get(), static_cast<std::uint64_t>(st.st_size))) {
        // A full disk or used-up quota concerns the destination; other errors of the data copy are
        // reported against the source.
        return fail(error, error.value() == ENOSPC || error.value() == EDQUOT ? toPath : fromPath);
      }
      if (::fchmod(target.get(), st.st_mode & 07777) != 0) return fail(lastError(), toPath);
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::futimens(target.get(), times);
      if (options_.durable && ::fsync(target.get()) != 0) return fail(lastError(), toPath);
      // Closed by hand because some file systems report a failed write only at this point.
      if (auto error = target.close()) return fail(error, toPath);
      return {};
    }
    if (!S_ISDIR(st.st_mode)) {
      leaveOut(fromPath);
      return {};
    }

    // The folder goes into the manifest before its contents, which is what lets the removal run
    // backwards.
    record(st, name);
    // Fails if the name exists, so a copy is never merged into another folder. The owner needs
    // write access while filling it, even when the original is read-only.
    if (::mkdirat(toDir, toName.c_str(), 0700) != 0) return fail(lastError(), toPath);
    UniqueFd target(
        ::openat(toDir, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return fail(lastError(), toPath);
    auto names = namesIn(source.get());
    if (!names) return fail(names.error(), fromPath);
    components_.push_back(name);
    for (const auto& child : *names) {
      // Skipped items are missing from the manifest too. They stay in the source, and their folder
      // with them, since only empty folders can be removed.
      if (options_.leavesOut && options_.leavesOut(child)) continue;
      auto copied = copy(source.get(), child, platform::path::appending(fromPath, child),
                         target.get(), child, platform::path::appending(toPath, child));
      if (!copied) return copied;
    }
    components_.pop_back();
    // The folder's own mode and date last: the copies inside changed both.
    if (::fchmod(target.get(), st.st_mode & 07777) != 0) return fail(lastError(), toPath);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(target.get(), times);
    if (options_.durable && ::fsync(target.get()) != 0) return fail(lastError(), toPath);
    return {};
  }

 private:
  void record(const struct stat& st, const std::string& name) {
    if (!options_.manifest) return;
    std::vector<std::string> components = components_;
    components.push_back(name);
    options_.manifest->push_back(snapshot(st, std::move(components)));
  }

  static void leaveOut(const std::string& path) {
    logger().warning("Left out an item that is not a file, folder or link", [&] {
      return LogContext{{"path", path}};
    });
  }

  const CopyOptions& options_;
  std::vector<std::string> components_;  // the folders above the item being copied
};

// Opens the folder holding the item at `components` (all but its last), never through a link.
UniqueFd openParent(int fromDir, const std::vector<std::string>& components) {
  // For {"A", "Deep", "d.md"} this opens A and then Deep. With one component the loop does not run
  // and the duplicate of `fromDir` is returned. A step that cannot be opened ends the walk with an
  // invalid descriptor.
  UniqueFd current(::fcntl(fromDir, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i + 1 < components.size() && current.valid(); ++i) {
    current = UniqueFd(::openat(current.get(), components[i].c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

bool sameAsCopied(const struct stat& st, const CopiedItem& item) {
  if (static_cast<std::uint64_t>(st.st_dev) != item.device ||
      static_cast<std::uint64_t>(st.st_ino) != item.inode ||
      S_ISDIR(st.st_mode) != item.isDirectory) {
    return false;
  }
  // A folder's own dates change as its contents go; its contents are judged one by one.
  if (item.isDirectory) return true;
  // The change date catches edits that kept the size and set the modification date back, because
  // programs cannot set it themselves.
  return static_cast<std::uint64_t>(st.st_size) == item.size &&
         nanoseconds(st.st_mtim) == item.modified && nanoseconds(st.st_ctim) == item.changed;
}

}  // namespace

std::expected<void, CopyFailure> copyItem(int fromDir, const std::string& name,
                                          const std::string& fromPath, int toDir,
                                          const std::string& toName, const std::string& toPath,
                                          const CopyOptions& options) {
  return Copier(options).copy(fromDir, name, fromPath, toDir, toName, toPath);
}

// Tries three ways in turn: the kernel's own no-replace rename, a hard link for anything but a
// folder, and a checked rename. An occupied name is reported as file_exists in each. With
// `kernelNoReplace` false the first is skipped.
std::error_code renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to,
                                bool kernelNoReplace) {
  if (kernelNoReplace) {
    if (::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
      return {};
    // Only answers that mean "not supported here" lead to the fallback; a taken name or missing
    // permission is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return lastError();
  }
  struct stat st {};
  if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  if (!S_ISDIR(st.st_mode)) {
    // linkat fails if the destination exists, so check and placement are one step. With no flags a
    // symbolic link is linked itself and not its target.
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
      ::unlinkat(fromDir, from.c_str(), 0);  // both names hold the item until this succeeds
      return {};
    }
    if (errno == EEXIST) return lastError();
    // No hard links here either: fall through to the checked rename.
  }
  struct stat existing {};
  // A plain rename would replace a file or an empty folder without a word, so the name has to be
  // free first. Here ENOENT is the good answer.
  if (::fstatat(toDir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return lastError();
  if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) != 0) {
    // A folder with contents that took the name after the check stops the rename; callers see the
    // same error as for any occupied name.
    return errno == ENOTEMPTY ? std::make_error_code(std::errc::file_exists) : lastError();
  }
  return {};
}

// Removes what it can and reports nothing. It tries the item as a file first, which also takes
// links without touching their targets, and goes inside only when the error says it may be a
// folder.
void removeTree(int dir, const std::string& name) {
  if (::unlinkat(dir, name.c_str(), 0) == 0) return;
  if (errno != EISDIR && errno != EPERM) return;
  UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return;
  if (auto names = namesIn(folder.get())) {
    for (const auto& child : *names) removeTree(folder.get(), child);
  }
  folder = UniqueFd();
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Returns true only if nothing from the manifest is left. An item that changed, or a folder that
// gained new contents, is kept, and the rest is still worked through.
bool removeCopiedSource(int fromDir, const std::vector<CopiedItem>& manifest) {
  bool removedAll = true;
  // Backwards, so that contents go before the folder that holds them: A, A/a.md, A/Deep is removed
  // as A/Deep, A/a.md, A.
  for (auto item = manifest.rbegin(); item != manifest.rend(); ++item) {
    UniqueFd parent = openParent(fromDir, item->components);
    const std::string& name = item->components.back();
    struct stat st {};
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) removedAll = false;  // already gone is as good as removed
      continue;
    }
    if (!sameAsCopied(st, *item) ||
        ::unlinkat(parent.get(), name.c_str(), item->isDirectory ? AT_REMOVEDIR : 0) != 0) {
      removedAll = false;
    }
  }
  return removedAll;
}

// mkdirat both tests and takes the name, so two callers cannot get the same folder. A taken name
// leads to a new one, up to 100 times; any other error ends the search at once.
std::expected<std::string, std::error_code> makeStagingFolder(int dir, std::string_view prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = randomName(prefix);
    if (::mkdirat(dir, name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) return std::unexpected(lastError());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace orvane::internal
