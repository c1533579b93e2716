#pragma once
// The persistent set of remembered folder grants, kept in one property-list file that
// several processes share (two application instances, the command-line tool).
//
// The set stays minimal: a folder inside an already bookmarked folder is not stored again,
// and bookmarking a folder replaces the bookmarks of everything inside it. Lookups answer
// which stored bookmark grants access to a file or folder.
//
// The file is a binary property list: a dictionary from each folder's path to its
// bookmark data (any property-list format is read). Nothing is kept in memory: every
// operation reads the file again. `insert` and `replace` are read-modify-write transactions
// serialised between processes by an exclusive `flock` on a lock file beside it
// ("<file>.lock", created on first use and never removed), and each writes the whole file
// to a temporary beside it and renames it into place, so a crash leaves either the old or
// the new contents and readers never see a partial file. Lookups read without the lock.
//
// A value type; copies name the same file. Every operation runs on the main thread. A
// transaction must not be started on a file from within another on the same file (a
// programming error: the process stops with a message rather than deadlock on its own
// lock).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "OrvaneCore/access/Bookmark.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/PropertyList.h"

namespace orvane {

template <class Resource>
struct BookmarkMatch {
  // The bookmark's folder is the resource itself.
  struct Exact {
    Bookmark bookmark;
    Resource resource;
    bool operator==(const Exact&) const = default;
  };
  // The bookmark's folder contains the resource.
  struct Ancestor {
    Bookmark bookmark;
    Resource of;
    bool operator==(const Ancestor&) const = default;
  };
  std::variant<Exact, Ancestor> value;

  bool isExact() const { return std::holds_alternative<Exact>(value); }
  const Bookmark& bookmark() const {
    return isExact() ? std::get<Exact>(value).bookmark : std::get<Ancestor>(value).bookmark;
  }
  bool operator==(const BookmarkMatch&) const = default;
};

class BookmarkRepository {
 public:
  // A cause of reading or writing the file: the OS error, or why the bytes are not (or
  // cannot become) a property list.
  using FileCause = std::variant<std::error_code, platform::PropertyListError>;

  struct FileStorage {
    struct LoadingError {
      struct DirectoryAtFileURL {
        CanonicalFileURL url;
        bool operator==(const DirectoryAtFileURL&) const = default;
      };
      struct FileDoesNotExist {
        CanonicalFileURL url;
        bool operator==(const FileDoesNotExist&) const = default;
      };
      struct FileIsEmpty {
        CanonicalFileURL url;
        bool operator==(const FileIsEmpty&) const = default;
      };
      // Unreadable (OS error), too large, or not a property list.
      struct DecodingFailed {
        FileCause error;
        bool operator==(const DecodingFailed&) const = default;
      };
      std::variant<DirectoryAtFileURL, FileDoesNotExist, FileIsEmpty, DecodingFailed> value;

      template <class Case>
      bool is() const {
        return std::holds_alternative<Case>(value);
      }
      bool operator==(const LoadingError&) const = default;
      std::string describe() const;
    };

    struct SavingError {
      struct CreatingDirectoryFailed {
        CanonicalFileURL url;
        std::error_code error;
        bool operator==(const CreatingDirectoryFailed&) const = default;
      };
      // The list could not be encoded, or the file could not be written.
      struct EncodingFailed {
        FileCause error;
        bool operator==(const EncodingFailed&) const = default;
      };
      std::variant<CreatingDirectoryFailed, EncodingFailed> value;

      template <class Case>
      bool is() const {
        return std::holds_alternative<Case>(value);
      }
      bool operator==(const SavingError&) const = default;
      std::string describe() const;
    };
  };
  using LoadingError = FileStorage::LoadingError;
  using SavingError = FileStorage::SavingError;

  struct TransactionError {
    // Creating the file's folder or opening and locking the lock file failed.
    struct PlatformError {
      std::error_code error;
      std::string path;
      bool operator==(const PlatformError&) const = default;
    };
    // `replace` found no stored bookmark equal to the one to replace.
    struct BookmarkNotFound {
      Bookmark bookmark;
      bool operator==(const BookmarkNotFound&) const = default;
    };
    std::variant<PlatformError, LoadingError, SavingError, BookmarkNotFound> value;

    template <class Case>
    bool is() const {
      return std::holds_alternative<Case>(value);
    }
    bool operator==(const TransactionError&) const = default;
    std::string describe() const;
  };

  // The report of an insertion.
  struct InsertionChange {
    // Stored for a folder that had no bookmark before.
    struct Inserted {
      Bookmark bookmark;
      bool operator==(const Inserted&) const = default;
    };
    // The stored bookmark of the same folder gave way to the new one.
    struct Replaced {
      Bookmark bookmark;
      Bookmark with;
      bool operator==(const Replaced&) const = default;
    };
    // Not stored: a bookmark of a folder containing it exists (or came earlier in the call).
    struct Skipped {
      Bookmark bookmark;
      Bookmark dueToAncestor;
      bool operator==(const Skipped&) const = default;
    };
    // A stored bookmark of a folder inside the new one was removed in its favour.
    struct RemovedDescendant {
      Bookmark bookmark;
      Bookmark replacedByAncestor;
      bool operator==(const RemovedDescendant&) const = default;
    };
    std::variant<Inserted, Replaced, Skipped, RemovedDescendant> value;
    bool operator==(const InsertionChange&) const = default;
    std::string describe() const;
  };

  // Touches nothing on disk; the file and its folder are made by the first transaction.
  explicit BookmarkRepository(CanonicalFileURL fileURL) : fileURL_(std::move(fileURL)) {}
  // "bookmarks.plist" in the application support folder.
  static BookmarkRepository standard();

  const CanonicalFileURL& fileURL() const { return fileURL_; }

  // The stored list, in file order. Entries whose key is not the path of an existing plain
  // folder are left out. A well-formed property list of another shape reads as an empty
  // list, with one warning logged. Errors: a directory in the file's place, no file, an
  // empty file, an unreadable or undecodable one.
  [[nodiscard]] std::expected<std::vector<Bookmark>, LoadingError> load() const;

  // Stores the bookmarks under the insertion rules in one transaction and reports what
  // changed: every `skipped` first (input order), then per stored bookmark its `replaced`
  // and `removedDescendant` reports followed by its `inserted` report. A missing or empty
  // file counts as an empty list; every other loading error ends the transaction with the
  // file untouched.
  [[nodiscard]] std::expected<std::vector<InsertionChange>, TransactionError> insert(
      std::vector<Bookmark> bookmarks) const;

  // Replaces the stored bookmark equal to `old` (same folder, same data), in place, by
  // `replacement`, in one transaction. None equal: `BookmarkNotFound` with `old`.
  [[nodiscard]] std::expected<void, TransactionError> replace(const Bookmark& old, const Bookmark& replacement) const;

  // Removes the stored bookmark of exactly `folder` (compared by identity), or with
  // `folder` absent every stored bookmark, in one transaction. Answers what was removed;
  // removing what is not stored is no error (an empty answer).
  [[nodiscard]] std::expected<std::vector<Bookmark>, TransactionError> remove(
      const std::optional<CanonicalFileURL>& folder) const;

  // The stored bookmark that grants access to `resource`: with `favorAncestorOverExactMatch`
  // false the resource's own folder bookmark, else the closest ancestor; with it true the
  // outermost ancestor, else the exact one. No file means no bookmark; other loading errors
  // are passed on.
  [[nodiscard]] std::expected<std::optional<Bookmark>, LoadingError> bookmarkGrantingAccessTo(
      const CanonicalFileURL& resource, bool favorAncestorOverExactMatch) const;
  template <CanonicalFileURLConvertible Resource>
  [[nodiscard]] std::expected<std::optional<Bookmark>, LoadingError> bookmarkGrantingAccessTo(
      const Resource& resource, bool favorAncestorOverExactMatch) const {
    return bookmarkGrantingAccessTo(resource.canonicalFileURL(), favorAncestorOverExactMatch);
  }

  // The same choice, telling an exact match from an ancestor.
  template <CanonicalFileURLConvertible Resource>
  [[nodiscard]] std::expected<std::optional<BookmarkMatch<Resource>>, LoadingError> matchGrantingAccessTo(
      const Resource& resource, bool favorAncestorOverExactMatch) const {
    auto stored = loadTreatingMissingAsEmpty();
    if (!stored) return std::unexpected(stored.error());
    auto chosen = chooseBookmark(*stored, resource.canonicalFileURL(), favorAncestorOverExactMatch);
    if (!chosen) return std::optional<BookmarkMatch<Resource>>();
    const Bookmark& bookmark = (*stored)[chosen->index];
    if (chosen->exact) return BookmarkMatch<Resource>{typename BookmarkMatch<Resource>::Exact{bookmark, resource}};
    return BookmarkMatch<Resource>{typename BookmarkMatch<Resource>::Ancestor{bookmark, resource}};
  }

  // The choice among `stored` (index into it), for callers that already hold the list.
  struct Choice {
    std::size_t index;
    bool exact;
  };
  [[nodiscard]] static std::optional<Choice> chooseBookmark(const std::vector<Bookmark>& stored,
                                                            const CanonicalFileURL& resource,
                                                            bool favorAncestorOverExactMatch);

  bool operator==(const BookmarkRepository&) const = default;

 private:
  [[nodiscard]] std::expected<std::vector<Bookmark>, LoadingError> loadTreatingMissingAsEmpty() const;

  CanonicalFileURL fileURL_;
};

}  // namespace orvane
