#pragma once
// In-memory images of files and folders: a regular file (its bytes), a folder (its children,
// keyed by file name) or a symbolic link (its destination text), each with a file name and a
// preferred file name. Packages are read into a wrapper, edited, and written back whole.
//
// Reading never follows a symbolic link below the item it starts from, never opens anything
// but regular files and folders, and stops at caps on item count, depth and total bytes.
// Writing builds the whole item beside its destination and then swaps it into place, so the
// destination is either entirely the old item or entirely the new one, never a mix.
//
// A wrapper is a reference object (held by std::shared_ptr, compared by identity) and is not
// thread-safe: one thread at a time, in the core the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace orvane::platform {

struct FileWrapperError {
  enum class Code {
    io,               // the OS refused; see `cause`
    unsupportedItem,  // a FIFO, socket or device where a file or folder was expected
    tooLarge,         // more bytes than the reading cap allows
    tooManyItems,     // more items than the reading cap allows
    tooDeep,          // folders nested deeper than the reading cap allows
    invalidName,      // a name that cannot be one file name ("", ".", "..", "/" or NUL inside)
  };
  Code code = Code::io;
  std::string path;  // the item at fault
  std::error_code cause;

  // "<what> <path>: <OS reason>", for log lines and messages.
  std::string describe() const;
  bool operator==(const FileWrapperError&) const = default;
};

// Tests cut a write short with this: it is asked before each block of bytes is written, with
// the path being written and the bytes of that file already written; a non-zero answer fails
// the write there with that error, exactly as a full disk would.
using WriteFaultHook =
    std::function<std::error_code(const std::string& path, std::uint64_t offset)>;

// Caps on reading a tree. Everything read is held in memory, so the byte cap is the real
// bound on what a hostile folder can make the process allocate.
struct FileReadingOptions {
  // A note package holds its text and some images or recordings; 2 GiB in memory is already
  // more than a note should ever be, and beyond it the process would risk being killed
  // instead of reporting a clear error.
  static constexpr std::uint64_t kDefaultMaxTotalBytes = 2ull << 30;
  // Packages hold tens to a few thousand assets; 100,000 items is a folder that is not a note.
  static constexpr std::uint64_t kDefaultMaxItems = 100'000;
  // Packages are two or three levels deep; the cap keeps the descent (one open folder per
  // level) far from the descriptor limit.
  static constexpr unsigned kDefaultMaxDepth = 64;

  std::uint64_t maxTotalBytes = kDefaultMaxTotalBytes;
  std::uint64_t maxItems = kDefaultMaxItems;
  unsigned maxDepth = kDefaultMaxDepth;
};

struct FileWritingOptions {
  // A folder (or file) whose items this write replaces: its regular files that are still
  // the very files a wrapper was read from or last written to (same inode, size and
  // modification time) are hard-linked into the new item instead of being written again.
  // Only pass an item that the write replaces or that is discarded afterwards, since linked
  // files share their storage.
  std::optional<std::string> originalContentsPath;
  // Flush the new item to disk before it replaces the old one (and the folder after).
  // Scratch copies that can be rebuilt may skip it.
  bool synchronize = true;
  WriteFaultHook faultHook;
};

class FileWrapper {
 public:
  enum class Kind { regularFile, directory, symbolicLink };

  using ReadingOptions = FileReadingOptions;
  using WritingOptions = FileWritingOptions;

  static std::shared_ptr<FileWrapper> makeRegularFile(std::string contents,
                                                      std::string preferredFilename = {});
  static std::shared_ptr<FileWrapper> makeDirectory();
  static std::shared_ptr<FileWrapper> makeSymbolicLink(std::string destination);

  // Reads the item at `path` (a symbolic link at `path` itself is followed; none below it).
  // Symbolic links inside become link wrappers, holding only their destination text. FIFOs,
  // sockets and devices inside are skipped and logged (category "document"). Fails when the
  // item or anything inside cannot be read, rather than answering a tree with holes that a
  // later save would turn into lost files.
  [[nodiscard]] static std::expected<std::shared_ptr<FileWrapper>, FileWrapperError> read(
      const std::string& path, const ReadingOptions& options = {});

  FileWrapper(const FileWrapper&) = delete;
  FileWrapper& operator=(const FileWrapper&) = delete;
  ~FileWrapper();

  Kind kind() const { return kind_; }
  bool isRegularFile() const { return kind_ == Kind::regularFile; }
  bool isDirectory() const { return kind_ == Kind::directory; }
  bool isSymbolicLink() const { return kind_ == Kind::symbolicLink; }

  // The name the item was read or stored under; empty when it has none.
  const std::string& filename() const { return filename_; }
  void setFilename(std::string name) { filename_ = std::move(name); }
  // The name the item would like when it is added to a folder; empty when it has none.
  const std::string& preferredFilename() const { return preferredFilename_; }
  void setPreferredFilename(std::string name) { preferredFilename_ = std::move(name); }

  // Permission bits read from disk (without set-id and sticky bits), applied when written.
  // None for wrappers made in memory: they get the usual mode narrowed by the umask.
  std::optional<unsigned> posixPermissions() const { return permissions_; }
  void setPosixPermissions(std::optional<unsigned> bits);

  // A regular file's bytes; empty for the other kinds.
  const std::string& regularFileContents() const { return contents_; }
  // A symbolic link's destination; empty for the other kinds.
  const std::string& symbolicLinkDestination() const { return contents_; }

  // A folder's children by key (their file name), in byte order of the keys. Empty for the
  // other kinds.
  const std::map<std::string, std::shared_ptr<FileWrapper>>& fileWrappers() const {
    return children_;
  }
  // The child stored under exactly `key`, or null.
  std::shared_ptr<FileWrapper> fileWrapper(std::string_view key) const;
  // The key `child` is stored under (compared by identity), or none.
  [[nodiscard]] std::optional<std::string> keyForFileWrapper(const FileWrapper& child) const;

  // Adds `child` to this folder under `requestedName` (by default its preferred file name,
  // else its file name). When that name is taken, ignoring letter case and Unicode form (so
  // the folder stays valid on case-insensitive disks and for the core's path identity), the
  // child is stored as "<stem> 2.<ext>", "<stem> 3.<ext>" and so on. The child's file name
  // and preferred file name become the key. Adding a child that is already here answers its
  // key. None when this is not a folder or the name is not a valid file name.
  [[nodiscard]] std::optional<std::string> addFileWrapper(
      const std::shared_ptr<FileWrapper>& child,
      std::optional<std::string_view> requestedName = {});
  // Puts `child` under exactly `key`, replacing the child stored there (for names a format
  // fixes, such as a package's information file). False when this is not a folder, the key is
  // not a valid file name, or `child` is this folder or contains it.
  [[nodiscard]] bool setFileWrapper(const std::string& key,
                                    const std::shared_ptr<FileWrapper>& child);
  // Removes `child` (by identity); false when it is not a child of this folder.
  bool removeFileWrapper(const FileWrapper& child);

  // Writes the item to `path`, replacing what is there (file, link or whole folder) in one
  // step: the new item is built under a hidden name beside `path`, then exchanged with the
  // old one, which is removed afterwards. On failure nothing at `path` has changed and the
  // partial new item is removed. Records, for each regular file written, which file on disk
  // now holds its bytes (for a later write's `originalContentsPath`).
  [[nodiscard]] std::expected<void, FileWrapperError> write(
      const std::string& path, const WritingOptions& options = {}) const;

 private:
  // Which file holds the bytes, and its size and modification time: a file rewritten in
  // place changes those. (Not the change time: making and removing a hard link, as a save
  // that failed half-way does, moves it while the bytes stay the same.)
  struct DiskIdentity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const DiskIdentity&) const = default;
  };
  friend struct FileWrapperAccess;

  explicit FileWrapper(Kind kind) : kind_(kind) {}
  void removeKey(const std::string& key);

  Kind kind_;
  std::string filename_;
  std::string preferredFilename_;
  std::optional<unsigned> permissions_;
  std::string contents_;  // regular file bytes, or symbolic link destination
  std::map<std::string, std::shared_ptr<FileWrapper>> children_;
  // Folded key (NFC, lower-cased) -> key, for the name-taken test of addFileWrapper.
  std::unordered_map<std::string, std::string> foldedKeys_;
  // The file on disk that last held these bytes (read from or written to); lets a later
  // write link it instead of copying. Updated by write(), hence mutable.
  mutable std::optional<DiskIdentity> diskIdentity_;
};

// Whether `name` can be one component of a path: not empty, not "." or "..", no "/" or NUL,
// at most 255 bytes.
bool isValidFileName(std::string_view name);

// Removes the item `name` in the folder `directoryFd` (a file, a link, or a folder with
// everything in it) without ever following a symbolic link. A missing item is success.
[[nodiscard]] std::expected<void, std::error_code> removeItemAt(int directoryFd,
                                                                const std::string& name);
// The same for a path; the last component is never followed.
[[nodiscard]] std::expected<void, std::error_code> removeItem(const std::string& path);

// Puts the item at `replacementPath` in the place of `originalPath` in one step and removes
// the original (a failed removal is logged; the replacement stands). Both must be in the same
// folder or at least on the same file system. When nothing is at `originalPath`, this is a
// plain move.
[[nodiscard]] std::expected<void, std::error_code> replaceItem(const std::string& originalPath,
                                                               const std::string& replacementPath);

}  // namespace orvane::platform
