/*
 * Reads and rewrites the bookmark file. Changes run through transaction(), which marks the file as
 * busy in this process, takes the lock, loads the list, lets a body edit it in memory and saves
 * the result only if the body succeeded. insert(), replace() and remove() differ just in the body
 * they pass. Lookups skip the lock: they load the list and let chooseBookmark() pick an entry.
 * loadFile() also notes what it could not use, so that load() and transaction() can log it in
 * their own way.
 */
#include "OrvaneCore/access/BookmarkRepository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "OrvaneCore/access/ApplicationSupport.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/foundations/PathOrder.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Posix.h"

namespace orvane {
namespace {

namespace path = platform::path;
using platform::lastError;
using LoadingError = BookmarkRepository::LoadingError;
using SavingError = BookmarkRepository::SavingError;
using TransactionError = BookmarkRepository::TransactionError;
using InsertionChange = BookmarkRepository::InsertionChange;

// Far above any real set of grants (one per granted top folder), far below what would
// make reading the file slow.
const platform::PropertyListLimits kFileLimits{};

// Built on first use, so it does not depend on the order in which static objects are initialised.
const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// FileCause has just two alternatives, so std::get cannot miss once the error code is ruled out. A
// third alternative would make it throw.
std::string describeCause(const BookmarkRepository::FileCause& cause) {
  if (const auto* code = std::get_if<std::error_code>(&cause)) return code->message();
  return std::get<platform::PropertyListError>(cause).describe();
}

// What loading found besides the usable bookmarks, for the transaction that rewrites the
// file to report what it drops.
struct LoadedFile {
  std::vector<Bookmark> bookmarks;
  // Raw keys of the entries left out of `bookmarks`; they need not be valid UTF-8.
  std::vector<std::string> unusableKeys;
  // Set when the file is a sound property list of another shape; `bookmarks` is then empty.
  std::optional<std::string> foreignShape;
};

std::expected<LoadedFile, LoadingError> loadFile(const CanonicalFileURL& fileURL) {
  // Missing files and directories are told apart before reading because callers treat them
  // differently: a missing file can count as an empty list, a directory cannot.
  switch (fileAtURL(fileURL)) {
    case FileExistence::doesNotExist: return std::unexpected(LoadingError{LoadingError::FileDoesNotExist{fileURL}});
    case FileExistence::directoryExists:
      return std::unexpected(LoadingError{LoadingError::DirectoryAtFileURL{fileURL}});
    case FileExistence::fileExists: break;
  }
  auto bytes = platform::readWholeFile(fileURL.path(), kFileLimits.maxBytes);
  if (!bytes) return std::unexpected(LoadingError{LoadingError::DecodingFailed{bytes.error()}});
  // Tested before decoding so that an empty file has an error of its own, which transaction()
  // accepts as an empty list.
  if (bytes->empty()) return std::unexpected(LoadingError{LoadingError::FileIsEmpty{fileURL}});
  auto decoded = platform::decodeDataDictionary(*bytes, kFileLimits);
  if (!decoded) return std::unexpected(LoadingError{LoadingError::DecodingFailed{decoded.error()}});

  LoadedFile loaded;
  // Another shape is not an error here. The description travels with an empty list, and the caller
  // logs it according to whether the file will be kept or replaced.
  if (const auto* mismatch = std::get_if<platform::PropertyListShapeMismatch>(&*decoded)) {
    loaded.foreignShape = mismatch->description;
    return loaded;
  }
  for (auto& entry : std::get<platform::PropertyListDataDictionary>(*decoded)) {
    // A key that is not UTF-8 text could never be written back.
    std::optional<PlainFolder> folder;
    if (platform::isValidUtf8(entry.key)) {
      // Both steps can fail, and either failure leaves `folder` empty, which sends the key to
      // unusableKeys.
      if (auto url = CanonicalFileURL::fromFilePath(entry.key)) folder = PlainFolder::fromCanonicalFileURL(*url);
    }
    if (folder) {
      loaded.bookmarks.emplace_back(std::move(*folder), std::move(entry.data));
    } else {
      loaded.unusableKeys.push_back(std::move(entry.key));
    }
  }
  return loaded;
}

// A link in the file's place (a managed dotfile) keeps pointing at the file it names, even
// before that file exists; the rename then happens beside the file itself.
std::string writeTarget(std::string path) {
  // The bound ends a cycle of links; after 16 hops the path reached so far is used.
  for (int hops = 0; hops < 16; ++hops) {
    std::string target(4096, '\0');
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // A negative length is the normal end of the chain: the path is not a link or does not exist
    // yet. readlink cuts a long target without saying so, so a completely filled buffer counts as
    // possibly incomplete and is not followed.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    // A relative target counts from the folder of the link, not from the working directory: a link
    // /a/b/list holding c/list leads on to c/list under /a/b.
    path = path::fullStandardized(target.starts_with('/') ? target : path::appending(path::parent(path), target));
  }
  return path;
}

std::expected<void, SavingError> saveFile(const CanonicalFileURL& fileURL, const std::vector<Bookmark>& bookmarks) {
  const std::string folder = path::parent(fileURL.path());
  // transaction() has already made this folder, so this acts only if it disappeared in the
  // meantime. Mode 0700 keeps a new folder private to the user.
  if (platform::itemExistence(folder) == platform::ItemExistence::none) {
    if (auto made = platform::createDirectories(folder, 0700); !made) {
      return std::unexpected(SavingError{SavingError::CreatingDirectoryFailed{
          CanonicalFileURL::fromNormalizedPath(folder, true), made.error()}});
    }
  }
  platform::PropertyListDataDictionary entries;
  entries.reserve(bookmarks.size());
  // The path becomes the dictionary key, so the list is expected to hold one bookmark per folder.
  for (const auto& bookmark : bookmarks) entries.push_back({bookmark.canonicalFileURL().path(), bookmark.data()});
  // Takes the same limits as decoding in loadFile(). A failure returns before the old file is
  // touched.
  auto encoded = platform::encodeBinaryDataDictionary(entries, kFileLimits);
  if (!encoded) return std::unexpected(SavingError{SavingError::EncodingFailed{encoded.error()}});

  const std::string target = writeTarget(fileURL.path());
  if (auto written = platform::writeFileAtomically(target, *encoded, 0600); !written) {
    return std::unexpected(SavingError{SavingError::EncodingFailed{written.error()}});
  }
  return {};
}

// Files whose transaction is under way in this process. flock locks belong to an open
// file description, so a nested transaction would wait for itself forever.
class TransactionMark {
 public:
  // Keyed by the URL's id, and kept as a copy so that the destructor erases exactly what was
  // inserted here.
  explicit TransactionMark(const CanonicalFileURL& fileURL) : id_(fileURL.id()) {
    // The mutex guards only the set and is released at the end of the constructor; it is not held
    // while the transaction runs.
    std::lock_guard lock(mutex());
    // insert() reports false in `second` when the id is already present, which means a transaction
    // on this file is still open.
    if (!active().insert(id_).second) {
      std::fprintf(stderr, "orvane: a bookmark transaction on %s was started within another on the same file\n",
                   fileURL.path().c_str());
      std::abort();
    }
  }
  ~TransactionMark() {
    std::lock_guard lock(mutex());
    active().erase(id_);
  }
  // A copy would erase the mark when destroyed, while the original transaction was still running.
  TransactionMark(const TransactionMark&) = delete;
  TransactionMark& operator=(const TransactionMark&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::set<std::string>& active() {
    static std::set<std::string> instance;
    return instance;
  }
  std::string id_;
};

class LockFile {
 public:
  // Takes over the descriptor and closes it on destruction, which is what ends the lock on every
  // way out of transaction().
  explicit LockFile(int fd) : fd_(fd) {}
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // Two owners would close the same descriptor number twice, and by then it might belong to
  // another file.
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

 private:
  int fd_;
};

using Body = std::function<std::expected<void, TransactionError>(std::vector<Bookmark>&)>;

// Runs `body` on the stored list under the lock and writes the list back. An error from any step
// before saveFile() returns with the bookmark file as it was. Locals are destroyed in reverse
// order, so the lock is released before the mark is taken away.
std::expected<void, TransactionError> transaction(const CanonicalFileURL& fileURL, const Body& body) {
  // Has to come before flock: a nested transaction would block there and never reach a later
  // check.
  TransactionMark mark(fileURL);
  const std::string folder = path::parent(fileURL.path());
  // open() with O_CREAT makes the lock file but not its folder, so the folder has to exist first.
  if (platform::itemExistence(folder) == platform::ItemExistence::none) {
    if (auto made = platform::createDirectories(folder, 0700); !made) {
      return std::unexpected(TransactionError{TransactionError::PlatformError{made.error(), folder}});
    }
  }
  // The lock lives on a file of its own because the bookmark file is replaced by a rename
  // at every save: a lock on it would stay with the replaced file. It sits beside the file
  // a link in its place names, so that every way of naming the file takes the same lock.
  const std::string lockPath = writeTarget(fileURL.path()) + ".lock";
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile; one that inherited it would
  // keep the lock alive after it is closed here. O_NOFOLLOW makes the open fail if the lock path
  // itself is a link.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(TransactionError{TransactionError::PlatformError{lastError(), lockPath}});
  LockFile lockFile(fd);
  // Blocks until other holders let go. A signal can interrupt the wait, which is no failure, so
  // only EINTR leads to another try.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      return std::unexpected(TransactionError{TransactionError::PlatformError{lastError(), lockPath}});
    }
  }

  LoadedFile loaded;
  // Read only once the lock is held; a list read earlier could lack another process's save and
  // would then overwrite it.
  if (auto read = loadFile(fileURL)) {
    loaded = std::move(*read);
  } else if (!read.error().is<LoadingError::FileDoesNotExist>() && !read.error().is<LoadingError::FileIsEmpty>()) {
    // Anything but a missing or empty file stops here, because going on with an empty list would
    // replace contents that could not be read.
    return std::unexpected(TransactionError{read.error()});
  }
  // The body edits this list, while `loaded` keeps the shape and the unusable keys for the log
  // messages below.
  std::vector<Bookmark> bookmarks = std::move(loaded.bookmarks);
  auto outcome = body(bookmarks);
  // The body refused, so nothing is saved. A file of another shape stays in place, hence the same
  // wording as in load() and not the one about replacing it.
  if (!outcome) {
    if (loaded.foreignShape) {
      logger().warning(fmt::format("Bookmark file holds no bookmark list, read as empty: {}", *loaded.foreignShape),
                       LogContext{{"path", fileURL.path()}});
    }
    return outcome;
  }

  if (loaded.foreignShape) {
    logger().warning(
        fmt::format("Replacing a bookmark file that held no bookmark list ({}) with the new list", *loaded.foreignShape),
        LogContext{{"path", fileURL.path()}});
  }
  // These entries are not in `bookmarks`, so the save below removes them from the file. Their keys
  // are logged here because they are gone afterwards.
  if (!loaded.unusableKeys.empty()) {
    // Routine upkeep that leaves a usable list: not a warning (a run about other folders
    // would report it).
    logger().info("Dropping stored bookmarks whose folders are gone or unusable",
                     LogContext{{"path", fileURL.path()},
                                {"count", ctx(loaded.unusableKeys.size())},
                                {"folders", fmt::format("{}", fmt::join(loaded.unusableKeys, "; "))}});
  }
  // Saves even if the body changed nothing. Removing from a missing file, for example, leaves a
  // file with an empty list behind.
  if (auto saved = saveFile(fileURL, bookmarks); !saved) return std::unexpected(TransactionError{saved.error()});
  return {};
}

// contains() also holds for a folder and itself, which insert() relies on for replacements, so
// equal ids are ruled out here.
bool strictlyContains(const CanonicalFileURL& ancestor, const CanonicalFileURL& descendant) {
  return ancestor.id() != descendant.id() && ancestor.contains(descendant);
}

}  // namespace

// Each alternative needs its own line in the visitor: for a type without one, the lambda would
// reach its end without returning a string. The decay removes the const reference so that the type
// comparisons can match.
std::string BookmarkRepository::LoadingError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using T = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<T, DirectoryAtFileURL>) return "directoryAtFileURL(" + error.url.path() + ")";
        if constexpr (std::is_same_v<T, FileDoesNotExist>) return "fileDoesNotExist(" + error.url.path() + ")";
        if constexpr (std::is_same_v<T, FileIsEmpty>) return "fileIsEmpty(" + error.url.path() + ")";
        if constexpr (std::is_same_v<T, DecodingFailed>) return "decodingFailed(" + describeCause(error.error) + ")";
      },
      value);
}

std::string BookmarkRepository::SavingError::describe() const {
  if (const auto* creating = std::get_if<CreatingDirectoryFailed>(&value)) {
    return "creatingDirectoryFailed(" + creating->url.path() + ": " + creating->error.message() + ")";
  }
  return "encodingFailed(" + describeCause(std::get<EncodingFailed>(value).error) + ")";
}

// Loading and saving errors describe themselves; only the two cases that belong to transactions
// are worded here.
std::string BookmarkRepository::TransactionError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using T = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<T, PlatformError>) return error.path + ": " + error.error.message();
        if constexpr (std::is_same_v<T, BookmarkNotFound>) {
          return "bookmarkNotFound(" + error.bookmark.canonicalFileURL().path() + ")";
        }
        if constexpr (std::is_same_v<T, LoadingError> || std::is_same_v<T, SavingError>) return error.describe();
      },
      value);
}

std::string BookmarkRepository::InsertionChange::describe() const {
  return std::visit(
      [](const auto& change) -> std::string {
        using T = std::decay_t<decltype(change)>;
        // Every alternative has a `bookmark` member. In Replaced and RemovedDescendant it is the
        // old bookmark that gave way, not the new one.
        const std::string first = change.bookmark.canonicalFileURL().path();
        if constexpr (std::is_same_v<T, Inserted>) return "inserted(" + first + ")";
        if constexpr (std::is_same_v<T, Replaced>) return "replaced(" + first + ")";
        if constexpr (std::is_same_v<T, Skipped>) {
          return "skipped(" + first + ", dueToAncestor: " + change.dueToAncestor.canonicalFileURL().path() + ")";
        }
        if constexpr (std::is_same_v<T, RemovedDescendant>) {
          return "removedDescendant(" + first +
                 ", replacedByAncestor: " + change.replacedByAncestor.canonicalFileURL().path() + ")";
        }
      },
      value);
}

BookmarkRepository BookmarkRepository::standard() {
  return BookmarkRepository(applicationSupportFolder().appendingComponent("bookmarks.plist", false));
}

std::expected<std::vector<Bookmark>, LoadingError> BookmarkRepository::load() const {
  platform::MainExecutor::shared().assertCurrent();
  auto loaded = loadFile(fileURL_);
  if (!loaded) return std::unexpected(loaded.error());
  // Unusable entries are not logged here, since reading leaves them in the file; transaction()
  // reports them when it drops them.
  if (loaded->foreignShape) {
    logger().warning(fmt::format("Bookmark file holds no bookmark list, read as empty: {}", *loaded->foreignShape),
                     LogContext{{"path", fileURL_.path()}});
  }
  return std::move(loaded->bookmarks);
}

std::expected<std::vector<Bookmark>, LoadingError> BookmarkRepository::loadTreatingMissingAsEmpty() const {
  auto loaded = load();
  // Only a missing file is forgiven. An empty one remains an error for lookups, although
  // transaction() accepts it.
  if (!loaded && loaded.error().is<LoadingError::FileDoesNotExist>()) return std::vector<Bookmark>();
  return loaded;
}

std::expected<std::vector<InsertionChange>, TransactionError> BookmarkRepository::insert(
    std::vector<Bookmark> bookmarks) const {
  platform::MainExecutor::shared().assertCurrent();
  // Filled by the body but returned only after the save succeeded, so callers never see changes
  // that did not reach the file.
  std::vector<InsertionChange> changes;
  auto done = transaction(fileURL_, [&](std::vector<Bookmark>& stored) -> std::expected<void, TransactionError> {
    // Bookmarks under a folder that is stored, or that comes anywhere in this call, are
    // skipped; the ancestor is looked for before anything of this call is stored.
    std::vector<const Bookmark*> accepted;
    // First pass: decides about every bookmark while `stored` is still unchanged, which also keeps
    // the `ancestor` pointers into it valid. For a call with /a/b and then /a, the first is
    // skipped because of the second, although /a comes later.
    for (const auto& bookmark : bookmarks) {
      const Bookmark* ancestor = nullptr;
      for (const auto& candidate : stored) {
        if (strictlyContains(candidate.canonicalFileURL(), bookmark.canonicalFileURL())) {
          ancestor = &candidate;
          break;
        }
      }
      // Looks within the call only if no stored ancestor was found, so a stored one is the one
      // reported. Strict containment keeps a bookmark from being skipped because of itself or a
      // duplicate.
      for (const auto& candidate : bookmarks) {
        if (ancestor) break;
        if (strictlyContains(candidate.canonicalFileURL(), bookmark.canonicalFileURL())) ancestor = &candidate;
      }
      if (ancestor) {
        changes.push_back({InsertionChange::Skipped{bookmark, *ancestor}});
      } else {
        accepted.push_back(&bookmark);
      }
    }

    // Second pass: stores the accepted ones in input order. With /a/x and /a/y stored, accepting
    // /a removes both, reports two RemovedDescendant changes and then Inserted for /a.
    for (const Bookmark* bookmark : accepted) {
      // Holds copies because erasing moves the elements of `stored`, and the old bookmarks are
      // still needed for the reports.
      std::vector<Bookmark> givingWay;
      for (const auto& candidate : stored) {
        if (bookmark->canonicalFileURL().contains(candidate.canonicalFileURL())) givingWay.push_back(candidate);
      }
      std::erase_if(stored, [&](const Bookmark& candidate) {
        return std::find(givingWay.begin(), givingWay.end(), candidate) != givingWay.end();
      });
      // The new bookmark goes to the end even when it takes over from one of the same folder,
      // unlike in replace().
      stored.push_back(*bookmark);
      // The same folder twice in one call passes through here twice: the first is reported as
      // Inserted, the second finds it stored and is reported as Replaced, so the last one wins.
      bool replacedSameFolder = false;
      for (auto& old : givingWay) {
        if (old.id() == bookmark->id()) {
          replacedSameFolder = true;
          changes.push_back({InsertionChange::Replaced{std::move(old), *bookmark}});
        } else {
          changes.push_back({InsertionChange::RemovedDescendant{std::move(old), *bookmark}});
        }
      }
      if (!replacedSameFolder) changes.push_back({InsertionChange::Inserted{*bookmark}});
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return changes;
}

std::expected<void, TransactionError> BookmarkRepository::replace(const Bookmark& old,
                                                                  const Bookmark& replacement) const {
  platform::MainExecutor::shared().assertCurrent();
  return transaction(fileURL_, [&](std::vector<Bookmark>& stored) -> std::expected<void, TransactionError> {
    // Compares the data as well as the folder. A caller holding an outdated copy gets
    // BookmarkNotFound instead of overwriting a newer bookmark, and the error keeps transaction()
    // from saving.
    auto found = std::find(stored.begin(), stored.end(), old);
    if (found == stored.end()) return std::unexpected(TransactionError{TransactionError::BookmarkNotFound{old}});
    *found = replacement;
    return {};
  });
}

std::expected<std::vector<Bookmark>, TransactionError> BookmarkRepository::remove(
    const std::optional<CanonicalFileURL>& folder) const {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<Bookmark> removed;
  auto done = transaction(fileURL_, [&](std::vector<Bookmark>& stored) -> std::expected<void, TransactionError> {
    // erase_if asks the predicate once per element, so it can collect the removed bookmarks along
    // the way.
    std::erase_if(stored, [&](const Bookmark& bookmark) {
      bool matches = !folder || bookmark.canonicalFileURL() == *folder;
      if (matches) removed.push_back(bookmark);
      return matches;
    });
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return removed;
}

// Ranks the matches and takes the first in rank, or the last if favorAncestorOverExactMatch is
// set. With /a, /a/b and /a/b/c stored and /a/b/c wanted, the ranking is /a/b/c, /a/b, /a: the
// flag off gives /a/b/c, the flag on gives /a. Answers nullopt if nothing matches. The index holds
// only as long as `stored` is not changed.
std::optional<BookmarkRepository::Choice> BookmarkRepository::chooseBookmark(const std::vector<Bookmark>& stored,
                                                                            const CanonicalFileURL& resource,
                                                                            bool favorAncestorOverExactMatch) {
  // Whether match a comes before match b: exact before ancestor; the closer ancestor (more
  // components) first; otherwise path order.
  auto precedes = [&](const Choice& a, const Choice& b) {
    if (a.exact != b.exact) return a.exact;
    const auto& urlA = stored[a.index].canonicalFileURL();
    const auto& urlB = stored[b.index].canonicalFileURL();
    if (!a.exact) {
      const auto countA = urlA.componentCount(), countB = urlB.componentCount();
      if (countA != countB) return countA > countB;
    }
    return precedesInPathOrder(urlA, urlB);
  };
  std::optional<Choice> chosen;
  for (std::size_t index = 0; index < stored.size(); ++index) {
    const auto& url = stored[index].canonicalFileURL();
    // Exactness goes by id, and the containment test below is needed only for the rest.
    Choice candidate{index, url.id() == resource.id()};
    if (!candidate.exact && !url.contains(resource)) continue;
    // Among matches neither of which precedes the other, the earlier stored one stays.
    if (!chosen || (favorAncestorOverExactMatch ? precedes(*chosen, candidate) : precedes(candidate, *chosen))) {
      chosen = candidate;
    }
  }
  return chosen;
}

std::expected<std::optional<Bookmark>, LoadingError> BookmarkRepository::bookmarkGrantingAccessTo(
    const CanonicalFileURL& resource, bool favorAncestorOverExactMatch) const {
  auto stored = loadTreatingMissingAsEmpty();
  if (!stored) return std::unexpected(stored.error());
  auto chosen = chooseBookmark(*stored, resource, favorAncestorOverExactMatch);
  if (!chosen) return std::optional<Bookmark>();
  // The list is local to this call, so the chosen bookmark can be moved out of it.
  return std::optional<Bookmark>(std::move((*stored)[chosen->index]));
}

}  // namespace orvane
