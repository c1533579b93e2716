#pragma once
// The zip facility: which extensions name zip-based packages, and packing, listing and
// unpacking archives on libzip.
//
// Archives come from anywhere, so unpacking checks the whole central directory before it
// writes a byte: every name must be a plain relative path (no absolute path, "..", backslash,
// NUL, drive name or invalid UTF-8), no two names may be the same ignoring letter case and
// Unicode form, no entry may be a symbolic link or encrypted, only stored and deflated data is
// accepted, and the entry count and the declared sizes must stay within caps (ZipLimits).
// While writing it counts the bytes each entry really produces, because libzip does not hold
// a stream to its declared size. Entries are streamed to disk through one buffer; the archive
// is never held in memory.
//
// Packing writes stored (uncompressed) entries into a temporary file beside the archive and
// renames it into place, so the previous archive stays whole until the new one is complete.
// Packing refuses what unpacking would refuse, so this facility never writes an archive it
// cannot read back.
//
// Every function is thread-safe and blocks for the whole operation.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/FileWrapper.h"

namespace satchel {

// ---- Archive extensions ----

// Registers an extension (without the dot, any letter case) as a zip-based package, a
// TextPack under another name. "textpack" is registered from the start. Idempotent.
void addValidZipFileExtension(std::string_view extension);
// Whether archives with this extension may be packed and unpacked: "zip", plus every
// package extension. Letter case is ignored.
bool isValidZipFileExtension(std::string_view extension);
// Whether this extension names a zip-based package ("textpack" and the registered ones).
bool isPackageArchiveExtension(std::string_view extension);
// The package extensions, lower-cased, sorted.
std::vector<std::string> packageArchiveExtensions();

// ---- Limits ----

struct ZipLimits {
  // A note package carries a text and its assets: the largest we benchmark has 2,000. Ten
  // times that is still generous; beyond it an archive is mostly a way to flood a folder
  // with inodes (and libzip keeps every directory entry in memory).
  static constexpr std::uint64_t kMaxEntries = 20'000;
  // Room for a note with a few long recordings, and the most a package may hold since it is
  // read into memory whole once unpacked (FileReadingOptions); a hostile archive cannot fill
  // the disk beyond this.
  static constexpr std::uint64_t kMaxTotalBytes = 2ull << 30;
  // Real package contents compress at most a few times (text) or not at all (images,
  // recordings, and stored archives). Expanding to more than 100 times the archive's own
  // size is what a zip bomb does.
  static constexpr std::uint64_t kMaxExpansionRatio = 100;
  // Below this much output the ratio is not applied: a short note of very repetitive text
  // may legitimately compress far better than 100 to 1.
  static constexpr std::uint64_t kExpansionAllowanceBytes = 256 << 10;
  // Packages are two or three levels deep; a deeper name is not a note's.
  static constexpr unsigned kMaxNameDepth = 64;
  // Full paths (temporary area + name) must stay well inside PATH_MAX for other tools.
  static constexpr std::size_t kMaxNameBytes = 1024;

  std::uint64_t maxEntries = kMaxEntries;
  std::uint64_t maxTotalBytes = kMaxTotalBytes;
  std::uint64_t maxExpansionRatio = kMaxExpansionRatio;
  std::uint64_t expansionAllowanceBytes = kExpansionAllowanceBytes;
};

// ---- Errors ----

struct ZipError {
  enum class Code {
    unsupportedExtension,  // the archive's extension is not registered
    cannotOpen,            // the archive (or its folder) cannot be opened; see `cause`
    notAnArchive,          // not a zip file at all (or not a regular file)
    damagedArchive,        // truncated, inconsistent, or a checksum that does not match
    unsafeEntryName,       // see `detail` for which rule the name breaks
    symbolicLinkEntry,
    encryptedEntry,
    unsupportedCompression,  // neither stored nor deflated
    duplicateEntry,          // two names alike ignoring case and Unicode form, or file vs folder
    tooManyEntries,
    tooLarge,          // declared sizes beyond the total cap
    expansionTooHigh,  // declared sizes beyond the ratio to the archive's size
    sizeMismatch,      // an entry produced other than its declared size
    destination,       // writing the unpacked items or the archive failed; see `cause`
    sourceChanged,     // a file being packed changed or vanished meanwhile
    unsupportedItem,   // an item that cannot be packed (see `detail`)
    nothingToPack,
  };
  Code code = Code::damagedArchive;
  std::string path;       // the archive, or the file or folder at fault
  std::string entryName;  // the entry at fault, when there is one
  std::error_code cause;  // the OS error, when there is one
  std::string detail;     // libzip's message, or which name rule was broken

  // One clear sentence, for log lines and error messages.
  std::string describe() const;
  bool operator==(const ZipError&) const = default;
};

// ---- Listing ----

struct ZipEntry {
  std::string name;  // relative, "/"-separated, without a trailing "/"
  bool isDirectory = false;
  std::uint64_t size = 0;            // declared uncompressed size
  std::uint64_t compressedSize = 0;  // as stored in the archive
  bool isStored = true;              // false: deflated
  bool operator==(const ZipEntry&) const = default;
};

struct ArchiveManifest {
  std::vector<ZipEntry> entries;  // in archive order, without skipped ones
  std::uint64_t totalBytes = 0;   // sum of the declared sizes
  // Entries left out because they are another system's metadata (a top-level "__MACOSX"
  // folder of resource forks), never unpacked.
  std::vector<std::string> skipped;
};

// Opens the archive and checks every entry as unpacking would, without writing anything.
[[nodiscard]] std::expected<ArchiveManifest, ZipError> inspectArchive(
    const std::string& archivePath, const ZipLimits& limits = {});

// ---- Unpacking ----

// Unpacks the archive into the existing folder `destination`. Entries are written into a
// hidden staging folder inside it and moved into place only when every entry was written
// and checked; on any failure the staging folder is removed and `destination` is as before.
// Items already in `destination` are never replaced: an item of the same name fails the
// unpacking (destination, EEXIST); unpack into a fresh folder. Files get mode 0666 and
// folders 0777, narrowed by the umask; the archive's own modes and times are ignored.
[[nodiscard]] std::expected<ArchiveManifest, ZipError> unzipFile(const std::string& archivePath,
                                                                 const std::string& destination,
                                                                 const ZipLimits& limits = {});

// ---- Packing ----

struct ZipWriteOptions {
  // Flush the new archive to disk before it replaces the old one.
  bool synchronize = true;
  // Asked before each block is written to the archive; see platform::WriteFaultHook.
  orvane::platform::WriteFaultHook faultHook;
};

// Packs each path (a file, or a folder with everything in it) into a new archive at
// `archivePath`, each under its last path component; entries are stored, not compressed, in
// byte order of their names, folders with their own entries. Symbolic links, FIFOs, sockets
// and devices inside folders are skipped and logged (category "document"); a symbolic link
// given as one of `paths` is followed. The archive replaces any file at `archivePath` only
// when complete. Fails, leaving `archivePath` untouched, when an item cannot be read, changes
// while it is packed, has a name unpacking would refuse, or the caps would be exceeded.
[[nodiscard]] std::expected<void, ZipError> zipFiles(std::span<const std::string> paths,
                                                     const std::string& archivePath,
                                                     const ZipWriteOptions& options = {});

// Packs an in-memory wrapper as the single top-level item `name` (a folder wrapper with
// everything in it, or one file), with the same rules as zipFiles.
[[nodiscard]] std::expected<void, ZipError> zipFileWrapper(
    const orvane::platform::FileWrapper& wrapper, std::string_view name,
    const std::string& archivePath, const ZipWriteOptions& options = {});

}  // namespace satchel
