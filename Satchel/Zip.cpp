// The registry of archive extensions and the error texts.

#include "Satchel/Zip.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "Satchel/internal/SatchelLog.h"

namespace satchel {
namespace {

// Any thread registers and asks; the mutex guards the set.
struct Registry {
  std::mutex mutex;
  // Holds only normalized forms: one leading dot stripped, then foldedName. Since std::set keeps
  // order, packageArchiveExtensions() gets its sorted list without sorting.
  std::set<std::string> packageExtensions{"textpack"};
};

Registry& registry() {
  // A function-local static is built on first use, and the language makes that first call
  // thread-safe, so a registration made during another file's static initialization still finds a
  // constructed set.
  static Registry instance;
  return instance;
}

std::string normalizedExtension(std::string_view extension) {
  // Strips a single dot, so ".textpack" and "textpack" become the same key.
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return internal::foldedName(std::string(extension));
}

}  // namespace

void addValidZipFileExtension(std::string_view extension) {
  std::string normalized = normalizedExtension(extension);
  // An empty string would make every path without an extension count as a package, and "zip" would
  // make isPackageArchiveExtension() answer true for plain archives, so neither enters the set.
  if (normalized.empty() || normalized == "zip") return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.packageExtensions.insert(std::move(normalized));
}

bool isValidZipFileExtension(std::string_view extension) {
  std::string normalized = normalizedExtension(extension);
  // "zip" is tested here because the set never contains it. No lock is held at this point;
  // isPackageArchiveExtension() takes it, and the mutex is not recursive.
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
  // The copy is made while the lock is held, so the caller can iterate it while other threads
  // register.
  return {r.packageExtensions.begin(), r.packageExtensions.end()};
}

std::string ZipError::describe() const {
  std::string what;
  // There is no default case, so a compiler can warn when a new Code has no text here.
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
  // The optional parts follow in a fixed order: entry, detail, cause. For unsupportedCompression
  // with path "a.zip", entry "x" and detail "method 12" the result is: Archive a.zip: an entry
  // uses an unsupported compression (entry "x"): method 12.
  std::string text = fmt::format("Archive {}: {}", path, what);
  if (!entryName.empty()) text += fmt::format(" (entry \"{}\")", entryName);
  if (!detail.empty()) text += fmt::format(": {}", detail);
  if (cause) text += fmt::format(": {}", cause.message());
  return text;
}

}  // namespace satchel
