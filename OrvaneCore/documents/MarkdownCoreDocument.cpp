/*
 * Keeps a note's text and, for a package, its assets in memory, and moves them between plain
 * files, package folders and zipped archives. Loading goes from read to coreRead, which unpacks an
 * archive into a temporary folder and loads the package from there. Saving goes from write to
 * coreWrite and, for archives, on to writeArchive, which refreshes the unpacked copy and zips it.
 * The text can sit in a string, a gap buffer and the package wrapper at once; stale flags say
 * which must be refreshed before use. Reading and writing must happen on the main executor.
 */
#include "OrvaneCore/documents/MarkdownCoreDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "Fennel/AST.h"
#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/internal/GapText.h"
#include "OrvaneCore/documents/internal/StoreNew.h"
#include "OrvaneCore/assets/AssetDestination.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/entries/DocumentKind.h"
#include "Platform/AppInfo.h"
#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/TypeRegistry.h"
#include "Platform/Xdg.h"

namespace orvane {
namespace {

namespace path = platform::path;
using platform::FileWrapper;
using satchel::TextBundleWrapper;
using Error = MarkdownDocumentError;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::document);
  return instance;
}

// A plain note is read into memory whole; past this it is no note, and the read fails with
// EFBIG instead of the process running out of memory. The same cap as for packages.
constexpr std::size_t kMaxPlainNoteBytes = platform::FileReadingOptions::kDefaultMaxTotalBytes;

std::string elapsedMilliseconds(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return fmt::format("{}", elapsed.count());
}

// Gives no value when the URL has no canonical form. coreRead stores the result for a file that
// failed to load, and coreWrite compares against it.
std::optional<std::string> identityOf(const platform::URL& url) {
  if (auto canonical = CanonicalFileURL::fromURL(url)) return canonical->id();
  return std::nullopt;
}

// The filename wins and the preferred name only fills in when it is empty. resolveAsset prefers
// them the other way round when it builds a path on disk, so the two are not interchangeable.
std::string nameOf(const FileWrapper& wrapper) {
  return !wrapper.filename().empty() ? wrapper.filename() : wrapper.preferredFilename();
}

// The name the package folder gets inside a new archive: a TextPack is a zipped TextBundle,
// and readers look for the bundle by its extension. A name that would be hidden (and so
// skipped when unpacking) becomes visible.
std::string innerPackageName(const std::string& archivePath) {
  std::string stem = path::stem(path::lastComponent(archivePath));
  // A stem ".Trip" becomes "Trip". For a stem of dots alone the search finds nothing and returns
  // npos, which makes erase clear the whole string, and the next line supplies "Untitled".
  stem.erase(0, stem.find_first_not_of('.'));
  if (stem.empty()) stem = "Untitled";
  return stem + "." + std::string(TextBundleWrapper::kPackageExtension);
}

// Asset paths are written as Markdown allows, which is more than a URL reference does: a
// destination in angle brackets may hold spaces (our own placement writes "Trip/cat 2.png"),
// and a "%" may start no escape. Such characters are percent-encoded, so the reference
// names the file the note shows; everything a reference may hold is left as written.
std::string urlReferenceText(std::string_view raw) {
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    // Bytes from 0x80 up are encoded one at a time, so an "é" in UTF-8 (C3 A9) becomes "%C3%A9".
    bool allowed = std::isalnum(c) ||
                   (c < 0x80 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos);
    // A "%" stays only when two hex digits follow. "a%20b.png" is kept as it is, while "100%.png"
    // becomes "100%25.png" because ".p" is no hex pair. The bounds test comes first, so a "%" at
    // the very end is encoded without reading past the text.
    if (c == '%') allowed = i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2]);
    if (allowed) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// An empty type is answered here without asking the registry; a document whose type is not known
// yet therefore does not count as Markdown.
bool conformsToMarkdown(std::string_view type) {
  if (type.empty()) return false;
  return platform::TypeRegistry::shared().conforms(type, DocumentTypes::markdown().identifier);
}

// Assets carried into a new package are stored under the package's names, which renames
// their wrappers; the wrappers may belong to the document's own package, so their names
// come back afterwards.
class NameKeeper {
 public:
  // Must run before the wrapper is inserted into the new package, since insertion is what changes
  // the names.
  void keep(const std::shared_ptr<FileWrapper>& wrapper) {
    if (!wrapper) return;
    saved_.push_back({wrapper, wrapper->filename(), wrapper->preferredFilename()});
  }
  // Restores on every way out of the scope, failures included. Names are put back in the order
  // saved, so a wrapper kept twice would end up with the later pair; writeBundle keeps each
  // wrapper once.
  ~NameKeeper() {
    for (auto& [wrapper, filename, preferred] : saved_) {
      wrapper->setFilename(filename);
      wrapper->setPreferredFilename(preferred);
    }
  }

 private:
  struct Saved {
    std::shared_ptr<FileWrapper> wrapper;
    std::string filename, preferred;
  };
  std::vector<Saved> saved_;
};

}  // namespace

std::string MarkdownDocumentError::describe() const {
  // There is one overload for each alternative and no catch-all, so adding an error case without a
  // message stops the build at std::visit.
  struct Visitor {
    std::string operator()(const FileSystem& e) const {
      return fmt::format("Cannot access {}: {}", e.path, e.code.message());
    }
    std::string operator()(const NotUTF8& e) const {
      return fmt::format("The file {} is not UTF-8 text, so it is not opened", e.path);
    }
    std::string operator()(const NotLoaded& e) const {
      return fmt::format("The file {} could not be read, so it is not overwritten", e.path);
    }
    std::string operator()(const NoTemporaryArea&) const {
      return "No folder for unpacked packages can be named";
    }
    std::string operator()(const satchel::TextBundleError& e) const { return e.describe(); }
    std::string operator()(const ZipManagerError& e) const { return e.describe(); }
    std::string operator()(const platform::FileWrapperError& e) const { return e.describe(); }
  };
  return std::visit(Visitor{}, value);
}

std::string AssetContentsError::describe() const {
  return std::visit([](const auto& e) { return e.describe(); }, value);
}

// ---- Life ----

MarkdownCoreDocument::MarkdownCoreDocument() {
  // Virtual dispatch does not reach a subclass while its base is being constructed; the qualified
  // name makes plain that exactly this version runs.
  MarkdownCoreDocument::commonInit();
}

// presentedItemDidChange takes a weak pointer to the document, which is empty unless a shared_ptr
// owns it, so documents have to be created through an owner like this.
std::shared_ptr<MarkdownCoreDocument> MarkdownCoreDocument::make() {
  return std::shared_ptr<MarkdownCoreDocument>(new MarkdownCoreDocument());
}

void MarkdownCoreDocument::commonInit() {
  setString(std::string());
  // The extension is registered process-wide, so it is added once, by the first document created,
  // and before that document can read anything.
  static std::once_flag registered;
  std::call_once(registered, [] { TextBundleWrapper::addValidZipFileExtension("nimbo"); });
}

MarkdownCoreDocument::~MarkdownCoreDocument() {
  logger().debug([&] { return "Dealloc " + description(); });
  // The unpacked copy lives as long as the document, because later saves link unchanged files from
  // it and resolveAsset points into it.
  if (temporaryTextBundleURL_) removeTemporaryFolderOf(*temporaryTextBundleURL_);
}

void MarkdownCoreDocument::removeTemporaryFolderOf(const std::string& unpackedCopy) {
  // Only a folder of the temporary area is ours to remove, whatever the URL was set to.
  std::string folder = path::parent(unpackedCopy);
  // The expected layout is area/folder/package, so the copy's grandparent must equal the area
  // exactly. For a package the user opened from elsewhere, the comparison fails and nothing is
  // removed.
  auto area = textBundleTemporaryDirectory();
  if (area && path::parent(folder) == *area) (void)platform::removeItem(folder);
}

std::string MarkdownCoreDocument::description() const {
  return fmt::format("<MarkdownCoreDocument {}>",
                     fileURL() ? fileURL()->path() : std::string("untitled"));
}

std::string MarkdownCoreDocument::documentCreatorIdentifier() {
  return std::string(platform::applicationIdentifier());
}

// coreWrite branches on this answer: a type not listed here, an unknown or empty one included, is
// written as a plain text file.
bool MarkdownCoreDocument::isBundleType(std::string_view typeName) {
  return typeName == DocumentTypes::textBundle().identifier ||
         typeName == DocumentTypes::textPack().identifier ||
         typeName == DocumentTypes::nimbo().identifier;
}

// ---- Fields ----

const std::string& MarkdownCoreDocument::string() const {
  // Edits only mark the string as stale, and the gap buffer is flattened on the next request. Ten
  // edits followed by one call cost one copy of the text, not ten.
  if (stringStale_) {
    string_ = gapText_->str();
    stringStale_ = false;
  }
  return string_;
}

void MarkdownCoreDocument::setString(std::string text) {
  // The wrapper gets its copy before the text is moved away on the next line.
  if (textBundleWrapper_) textBundleWrapper_->setText(text);
  string_ = std::move(text);
  // The gap buffer now holds outdated text, so the next edit must refill it. Unlike
  // replaceCharactersInRange, this does not mark the document as edited, which lets coreRead use
  // it for loaded text.
  gapTextValid_ = stringStale_ = bundleTextStale_ = false;
  ++textRevision_;
}

bool MarkdownCoreDocument::replaceCharactersInRange(platform::Utf16Range range, std::string_view text) {
  // UTF-16 offsets name one place only in well-formed text (ill-formed bytes are counted
  // differently by different counters): anything else is refused, so the caller assigns.
  if (!platform::isValidUtf8(text)) return false;
  // The first edit after an assignment copies the whole text into the gap buffer; the edits after
  // it work on the buffer alone. The existing text is checked here once, and later insertions by
  // the test above, so the buffer stays well-formed.
  if (!gapTextValid_) {
    if (!platform::isValidUtf8(string())) return false;
    if (!gapText_) gapText_ = std::make_unique<internal::GapText>();
    gapText_->assign(string());
    gapTextValid_ = true;
  }
  // A refused range leaves flags, revision and edited state as they were, so the string is still
  // current and the caller can fall back to setString.
  if (!gapText_->replaceUtf16(range.location, range.length, text, platform::utf16Length(text))) return false;
  stringStale_ = true;
  // The package copy is brought up to date later by syncBundleText, so typing does not copy the
  // whole text into the wrapper at each change.
  bundleTextStale_ = textBundleWrapper_ != nullptr;
  ++textRevision_;
  setDocumentEdited(true);
  return true;
}

void MarkdownCoreDocument::syncBundleText() const {
  if (!bundleTextStale_) return;
  // Callers that use textBundleWrapper_ directly must call this first when they depend on its
  // text; the public accessor already does.
  bundleTextStale_ = false;
  if (textBundleWrapper_) textBundleWrapper_->setText(string());
}

const std::shared_ptr<TextBundleWrapper>& MarkdownCoreDocument::textBundleWrapper() const {
  syncBundleText();
  return textBundleWrapper_;
}

void MarkdownCoreDocument::setTextBundleWrapper(std::shared_ptr<TextBundleWrapper> wrapper) {
  // A pending edit belongs to the outgoing wrapper. If the flag stayed set, the next sync would
  // write the document's text into the new wrapper over its own.
  syncBundleText();
  textBundleWrapper_ = std::move(wrapper);
}

std::optional<CanonicalFileURL> MarkdownCoreDocument::canonicalFileURL() const {
  if (!fileURL()) return std::nullopt;
  return CanonicalFileURL::fromURL(*fileURL());
}

std::optional<CanonicalFileURL> MarkdownCoreDocument::assetDirectoryURL() const {
  auto url = canonicalFileURL();
  if (!url) return std::nullopt;
  return url->deletingLastPathComponent();
}

// An unsaved note has no folder, so it is refused before the file system is asked.
bool MarkdownCoreDocument::allowsAttachments() const {
  if (!fileURL()) return false;
  return ::access(path::parent(fileURL()->path()).c_str(), R_OK) == 0;
}

// ---- Reading and writing ----

std::expected<void, Error> MarkdownCoreDocument::coreRead(const platform::URL& url) {
  platform::MainExecutor::shared().assertCurrent();
  auto start = std::chrono::steady_clock::now();
  std::string filePath = url.path();
  // Each failure of the read goes through this helper, which remembers the file's identity. Until
  // a later read succeeds, coreWrite refuses that file, so what the document holds in memory
  // cannot replace contents that were never loaded.
  auto fail = [&](Error error) -> std::expected<void, Error> {
    unloadedFileID_ = identityOf(url);
    return std::unexpected(std::move(error));
  };

  bool isTextBundle = TextBundleWrapper::urlConformsToTextBundle(filePath);
  bool isTextPack = TextBundleWrapper::urlConformsToTextPack(filePath);
  std::string packageFolder;
  if (isTextPack) {
    const ZipManager& zip = ZipManager::shared();
    auto folder = makeTemporaryFolder();
    if (!folder) return fail(folder.error());
    auto unpacked = zip.unzipFile(filePath, *folder);
    if (!unpacked) {
      (void)platform::removeItem(*folder);
      return fail(Error{unpacked.error()});
    }
    // A re-read (an outside change) replaces the unpacked copy; the earlier one is of no
    // further use, and a large package left behind at every reload would fill the disk.
    std::optional<std::string> earlier = temporaryTextBundleURL_;
    // The new copy is recorded before the old one goes, and both steps come after a successful
    // unpack. A failed unpack therefore leaves the earlier copy in use.
    setTemporaryTextBundleURL(*unpacked);
    packageFolder = *unpacked;
    if (earlier) removeTemporaryFolderOf(*earlier);
  } else if (isTextBundle) {
    packageFolder = filePath;
  } else {
    // The document's text is replaced only after both checks pass, so a file that is unreadable,
    // too large or not UTF-8 leaves the text in memory as it was.
    auto bytes = platform::readWholeFile(filePath, kMaxPlainNoteBytes);
    if (!bytes) return fail(Error{Error::FileSystem{filePath, bytes.error()}});
    if (!platform::isValidUtf8(*bytes)) return fail(Error{Error::NotUTF8{filePath}});
    setString(std::move(*bytes));
  }
  if (!packageFolder.empty()) {
    // Package files are always read into memory, never mapped.
    auto wrapper = TextBundleWrapper::read(packageFolder);
    if (!wrapper) return fail(Error{wrapper.error()});
    // The new wrapper has to be in place before setString, which writes the text into whichever
    // wrapper is current; the other way round it would go into the old package.
    setTextBundleWrapper(*wrapper);
    setString(textBundleWrapper_->text());
  }
  // Reached only when everything was loaded, so from here on saving over this file is allowed
  // again.
  unloadedFileID_.reset();
  logger().debug([&] {
    return "Loading document " + url.lastPathComponent() + " in " + elapsedMilliseconds(start) +
           "ms";
  });
  return {};
}

std::expected<void, Error> MarkdownCoreDocument::coreWrite(const platform::URL& url,
                                                           std::string_view typeName) {
  platform::MainExecutor::shared().assertCurrent();
  auto start = std::chrono::steady_clock::now();
  std::string filePath = url.path();
  // The first test matters: two empty optionals compare equal, so without it a URL with no
  // identity would be refused even when no load had failed. Saving to a different file remains
  // possible after a failed read.
  if (unloadedFileID_ && identityOf(url) == unloadedFileID_)
    return std::unexpected(Error{Error::NotLoaded{filePath}});

  // The branches below use textBundleWrapper_ directly, so a pending edit has to reach it here or
  // the package would be written with old text.
  syncBundleText();
  if (!isBundleType(typeName)) {
    // A note reached through a symbolic link is saved into the file it names: replacing the
    // link by a file would leave the real note stale and break the link's purpose.
    std::string target = filePath;
    struct stat st {};
    // lstat looks at the link itself, where stat would report the file behind it and never a link.
    // If realpath fails, as it does for a dangling link, the target stays the path as given. The
    // string realpath returns is allocated with malloc, hence the free.
    if (::lstat(filePath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (char* real = ::realpath(filePath.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
    if (auto written = platform::writeFileAtomically(target, string()); !written) {
      return std::unexpected(Error{Error::FileSystem{target, written.error()}});
    }
  } else {
    // A plain note saved as a package for the first time has no wrapper yet. The one made here
    // stays with the document, so later saves reuse it.
    if (!textBundleWrapper_) {
      auto wrapper = TextBundleWrapper::make();
      wrapper->setCreatorIdentifier(documentCreatorIdentifier());
      wrapper->setText(string());
      setTextBundleWrapper(std::move(wrapper));
    }
    if (typeName == DocumentTypes::textBundle().identifier) {
      platform::FileWritingOptions options;
      options.originalContentsPath = filePath;  // unchanged files are linked, not rewritten
      options.faultHook = faultHook_;
      if (auto written = textBundleWrapper_->write(filePath, options); !written) {
        return std::unexpected(Error{written.error()});
      }
    } else if (auto written = writeArchive(filePath); !written) {
      return written;
    }
  }
  logger().debug([&] { return "Saving document in " + elapsedMilliseconds(start) + "ms"; });
  return {};
}

std::expected<void, Error> MarkdownCoreDocument::writeArchive(const std::string& archivePath) {
  // The unpacked copy is scratch that can be rebuilt from the document: it is not flushed;
  // the archive made from it is.
  platform::FileWritingOptions options;
  options.synchronize = false;
  options.faultHook = faultHook_;
  // No unpacked copy exists when the document was not read from an archive and has not been saved
  // as one. The folder made here is kept for later saves, which pass the existing copy as the
  // original contents to link from.
  if (!temporaryTextBundleURL_) {
    auto folder = makeTemporaryFolder();
    if (!folder) return std::unexpected(folder.error());
    setTemporaryTextBundleURL(path::appending(*folder, innerPackageName(archivePath)));
  } else {
    options.originalContentsPath = *temporaryTextBundleURL_;
  }
  // Replaces the previous copy in one step, linking the files that did not change.
  if (auto written = textBundleWrapper_->write(*temporaryTextBundleURL_, options); !written) {
    return std::unexpected(Error{written.error()});
  }
  satchel::ZipWriteOptions zipOptions;
  zipOptions.faultHook = faultHook_;
  // The archive is made only after the unpacked copy was written completely; if that write fails,
  // the function returns before touching the archive path.
  if (auto zipped = ZipManager::shared().zipFile(*temporaryTextBundleURL_, archivePath, zipOptions);
      !zipped) {
    return std::unexpected(Error{zipped.error()});
  }
  return {};
}

// The type argument is ignored, because coreRead takes the format from the URL. Only a FileSystem
// error has a system code to pass on as the cause; for the others the cause stays empty and the
// description carries the reason.
std::expected<void, platform::DocumentError> MarkdownCoreDocument::read(const platform::URL& url,
                                                                        std::string_view) {
  auto result = coreRead(url);
  if (result) return {};
  std::error_code cause;
  if (const auto* fs = std::get_if<Error::FileSystem>(&result.error().value)) cause = fs->code;
  return std::unexpected(platform::DocumentError{result.error().describe(), cause});
}

std::expected<void, platform::DocumentError> MarkdownCoreDocument::write(const platform::URL& url,
                                                                         std::string_view type) {
  auto result = coreWrite(url, type);
  if (result) return {};
  std::error_code cause;
  if (const auto* fs = std::get_if<Error::FileSystem>(&result.error().value)) cause = fs->code;
  return std::unexpected(platform::DocumentError{result.error().describe(), cause});
}

bool MarkdownCoreDocument::reloadDocument(const platform::URL& url) {
  DocumentTypes::markdown();  // the note types are declared before the registry is asked
  std::string type =
      platform::TypeRegistry::shared().typeForExtension(url.pathExtension()).value_or("");
  return readFromURL(url, type).has_value();
}

// ---- Saving ----

std::string MarkdownCoreDocument::markdownFileNameExtension() const {
  if (fileURL()) {
    std::string extension = fileURL()->pathExtension();
    // The comparison is made in lower case but the extension is returned as written, so a note
    // named with a known extension in capitals keeps its capitals.
    const auto& known = DocumentKinds::markdownDocumentExtensions();
    if (std::find(known.begin(), known.end(), platform::lowercased(extension)) != known.end())
      return extension;
  }
  return "md";
}

std::optional<std::string> MarkdownCoreDocument::fileNameExtension(
    std::string_view type, platform::SaveOperation operation) const {
  // Markdown types are answered from the note's current name, so saving keeps its extension. For
  // the rest the base class decides, and its missing answer becomes an empty string, so this
  // override always returns a value.
  if (conformsToMarkdown(type)) return markdownFileNameExtension();
  return Document::fileNameExtension(type, operation).value_or("");
}

bool MarkdownCoreDocument::prepareSavePanel(platform::SavePanel& panel) {
  // The base class goes first because the suggested name it leaves in the panel is then given the
  // note's own extension. The stem is kept: "Trip.txt" would become "Trip.md" for a note without a
  // known extension.
  bool result = Document::prepareSavePanel(panel);
  if (conformsToMarkdown(fileType())) {
    panel.nameFieldStringValue =
        path::stem(panel.nameFieldStringValue) + "." + markdownFileNameExtension();
  }
  return result;
}

// ---- Outside changes ----

void MarkdownCoreDocument::presentedItemDidChange() {
  Document::presentedItemDidChange();
  auto url = presentedItemURL();
  if (!url) return;
  auto date = modificationDateOfItem(url->path());
  if (!date) return;
  // The posted task may run after the document was closed. A weak pointer lets it notice that and
  // stop, where a strong one would keep the document alive until then.
  std::weak_ptr<Document> weak = weak_from_this();
  platform::MainExecutor::shared().post([weak, date = *date, url = *url] {
    auto document = std::static_pointer_cast<MarkdownCoreDocument>(weak.lock());
    if (!document) return;
    // An edited document is never reloaded under the user's hands.
    if (document->isDocumentEdited()) return;
    const auto& recorded = document->fileModificationDate();
    // A recorded date equal to or later than the file's means this version is already known, so
    // nothing is reloaded. Of several queued notifications with the same date, the first records
    // it and the rest stop here.
    if (recorded && *recorded >= date) return;
    document->setFileModificationDate(date);
    (void)document->reloadDocument(url);
  });
}

// ---- Assets of a package ----

std::string MarkdownCoreDocument::addAssetFileWrapper(const std::shared_ptr<FileWrapper>& wrapper) {
  std::string name = wrapper ? nameOf(*wrapper) : std::string();
  if (!wrapper) return name;
  if (isBundle()) {
    if (auto stored = textBundleWrapper_->insertAssetFileWrapper(wrapper)) {
      return path::appending(TextBundleWrapper::kAssetsFolderName, *stored);
    }
    logger().warning("An asset with no filename cannot be stored in the bundle");
    return name;
  }
  auto folder = assetDirectoryURL();
  if (!folder) return name;
  AssetDestination destination =
      AssetDestination::resolve(name, *folder, [&]() -> std::optional<std::string> {
        // Only a regular file has bytes that can be compared with a file already stored under a
        // candidate name; a folder or link offers none.
        if (!wrapper->isRegularFile()) return std::nullopt;
        return wrapper->regularFileContents();
      });
  // When the destination is not free, nothing is written and the name that resolve settled on is
  // returned as it is.
  if (destination.kind() == AssetDestination::Case::free) {
    // Starts as a failure so that a symbolic link, which skips the store call, is logged through
    // the same branch as a write that went wrong.
    std::expected<void, std::error_code> stored =
        std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // A link from someone else's package would point wherever they chose: never stored.
    if (!wrapper->isSymbolicLink())
      stored = internal::storeNewItem(*wrapper, destination.url().path());
    if (!stored) {
      logger().error("Writing an asset next to the document failed", stored.error(), [&] {
        return LogContext{{"destination", destination.url().path()}};
      });
    }
  }
  return destination.url().filename();
}

// Swaps the contents of a package asset and returns the reference to use from now on. Replacing
// assets/cat.png by Untitled.PNG keeps assets/cat.png, because extensions are compared without
// case. With a different extension the new wrapper keeps its own name, and the caller has to use
// the returned path.
std::string MarkdownCoreDocument::replaceBundledAsset(std::string_view assetPath,
                                                      const std::shared_ptr<FileWrapper>& wrapper) {
  if (textBundleWrapper_ && wrapper) {
    if (auto old = textBundleWrapper_->assetFileWrapperAtPath(assetPath)) {
      std::string oldName = nameOf(*old), newName = nameOf(*wrapper);
      if (!oldName.empty() && !newName.empty() &&
          platform::lowercased(path::extension(oldName)) ==
              platform::lowercased(path::extension(newName))) {
        // The new contents take the old name, so the note's reference stays valid.
        wrapper->setFilename(old->filename());
        wrapper->setPreferredFilename(old->preferredFilename());
      }
      // Removed before the new wrapper is added, so that the old name is free again; otherwise the
      // insertion would meet a taken name and number the new file.
      textBundleWrapper_->removeAssetFileWrapper(*old);
    }
  }
  return addAssetFileWrapper(wrapper);
}

void MarkdownCoreDocument::restoreBundledAsset(const std::shared_ptr<FileWrapper>& wrapper) {
  if (!textBundleWrapper_ || !wrapper) return;
  std::string name = nameOf(*wrapper);
  // If the name is in use, the asset is already back or another has taken its place. Adding it
  // anyway would store it under a different name that no reference in the note mentions.
  if (name.empty() || textBundleWrapper_->assetFileWrapperNamed(name)) return;
  (void)addAssetFileWrapper(wrapper);
}

void MarkdownCoreDocument::removeAssetFileWrapper(const FileWrapper& wrapper) {
  if (textBundleWrapper_) textBundleWrapper_->removeAssetFileWrapper(wrapper);
}

std::vector<std::shared_ptr<FileWrapper>> MarkdownCoreDocument::assetsFileWrappers() const {
  std::vector<std::shared_ptr<FileWrapper>> assets;
  if (!textBundleWrapper_) return assets;
  auto folder = textBundleWrapper_->assetFileWrapperAtPath(TextBundleWrapper::kAssetsFolderName);
  if (!folder || !folder->isDirectory()) return assets;
  // Lists the direct children of the assets folder. A subfolder appears as one directory wrapper
  // and its contents are not flattened into the list.
  for (const auto& [key, child] : folder->fileWrappers()) assets.push_back(child);
  return assets;
}

void MarkdownCoreDocument::changeFormatToAllowAttachments(
    std::function<void(std::optional<MarkdownDocumentError>)> completion) {
  // Nothing to change here; a caller waiting for the answer must still get one.
  if (completion) completion(std::nullopt);
}

// ---- New packages ----

std::string pointLinks(const std::string& markdown,
                       const std::vector<std::pair<std::string, std::string>>& rewrites) {
  static constexpr std::string_view kKept =
      "Parsing a document to point its links into a bundle failed, so its links keep their paths";
  // With nothing to rewrite, the text is returned byte for byte, without a trip through the
  // parser.
  if (rewrites.empty()) return markdown;
  auto ast = fennel::AST::fromMarkdown(markdown);
  if (!ast) {
    logger().warning(kKept);
    return markdown;
  }
  // Replacements for all pairs are collected first and applied together at the end, so each range
  // refers to the same unchanged text.
  std::vector<fennel::OperationResult> results;
  for (const auto& [from, to] : rewrites) {
    auto found = ast->updateLinks(from, to, fennel::Utf16Range{0, 0});
    results.insert(results.end(), found.begin(), found.end());
  }
  // Sorted from the end of the text towards its start, so the loop below needs to compare only
  // with the last one kept. The sort is stable, which keeps the first collected ahead of a later
  // one at the same place.
  std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
    return a.replacementRange.location > b.replacementRange.location;
  });
  // Two asset paths that decode alike ("a%20b.png", "a b.png") both match the same link; one
  // replacement per link, the first collected, or none of them could be applied.
  std::vector<fennel::OperationResult> kept;
  for (auto& result : results) {
    // With 40 to 50 kept, a second match at 40 to 50 ends past 40 and is dropped, while one at 10
    // to 20 ends before 40 and is kept.
    if (!kept.empty() && result.replacementRange.end() > kept.back().replacementRange.location)
      continue;
    kept.push_back(std::move(result));
  }
  if (auto applied = ast->applyTextOperationResults(kept); !applied) {
    logger().warning(kKept);
    return markdown;
  }
  return ast->markdown();
}

// Writes a separate package from the document's text and the given assets, leaving the document's
// own text and wrapper in place. Each asset is stored under a package name, the links in the
// copied text are pointed at those names, and the result is written as a folder or zipped by way
// of a staging folder.
std::expected<void, Error> MarkdownCoreDocument::writeBundle(
    const platform::URL& url, std::string_view typeName, const std::vector<CarriedAsset>& assets) {
  platform::MainExecutor::shared().assertCurrent();
  std::string destination = url.path();
  auto bundle = TextBundleWrapper::make();
  bundle->setCreatorIdentifier(documentCreatorIdentifier());

  // Its destructor runs when the function returns, after the package has been written, so the
  // write still sees the new names.
  NameKeeper names;
  // Raw pointers can serve as keys because `assets` keeps the wrappers alive for the whole call.
  std::unordered_map<const FileWrapper*, std::string> packagePaths;
  std::vector<std::pair<std::string, std::string>> rewrites;
  for (const auto& [assetPath, wrapper] : assets) {
    // The first entry for a path wins. Given "a.png" twice with different wrappers, the second is
    // ignored, since one reference can lead to only one file.
    bool seen = std::any_of(rewrites.begin(), rewrites.end(),
                            [&](const auto& r) { return r.first == assetPath; });
    if (seen || !wrapper) continue;
    // One wrapper reached under two paths is stored once, and both references are pointed at that
    // single copy.
    if (auto given = packagePaths.find(wrapper.get()); given != packagePaths.end()) {
      rewrites.emplace_back(assetPath, given->second);
      continue;
    }
    // A link inside a package would lead wherever its maker chose: not carried.
    if (wrapper->isSymbolicLink()) continue;
    names.keep(wrapper);
    auto stored = bundle->insertAssetFileWrapper(wrapper);
    if (!stored) continue;
    std::string packagePath = path::appending(TextBundleWrapper::kAssetsFolderName, *stored);
    packagePaths.emplace(wrapper.get(), packagePath);
    rewrites.emplace_back(assetPath, std::move(packagePath));
  }
  // Links can be rewritten only now, because the package name of an asset is not known until it
  // has been inserted.
  bundle->setText(pointLinks(string(), rewrites));

  platform::FileWritingOptions options;
  options.faultHook = faultHook_;
  if (typeName != DocumentTypes::textPack().identifier &&
      typeName != DocumentTypes::nimbo().identifier) {
    if (auto written = bundle->write(destination, options); !written)
      return std::unexpected(Error{written.error()});
    return {};
  }
  auto staging = makeTemporaryFolder();
  if (!staging) return std::unexpected(staging.error());
  std::string staged = path::appending(*staging, innerPackageName(destination));
  options.synchronize = false;  // scratch; the archive is flushed
  // Errors are held here instead of returned at once, so that the staging folder below is removed
  // after a failure as well.
  std::expected<void, Error> result;
  if (auto written = bundle->write(staged, options); !written) {
    result = std::unexpected(Error{written.error()});
  } else {
    satchel::ZipWriteOptions zipOptions;
    zipOptions.faultHook = faultHook_;
    if (auto zipped = ZipManager::shared().zipFile(staged, destination, zipOptions); !zipped) {
      result = std::unexpected(Error{zipped.error()});
    }
  }
  // A folder that cannot be removed is only logged; the archive has been written or has failed by
  // then, and the result says which.
  if (auto removed = platform::removeItem(*staging); !removed) {
    logger().error("Removing the staging folder of a text pack failed", removed.error(), [&] {
      return LogContext{{"url", *staging}};
    });
  }
  return result;
}

// ---- Asset paths ----

std::expected<AssetResolution, FileAccessError> MarkdownCoreDocument::resolveAsset(
    const AssetPath& assetPath, AssetAccess* access, const std::optional<CanonicalFileURL>* documentURL) {
  // Answers where an asset lives. A plain note asks AssetAccess about the path relative to the
  // note's file, with the reference percent-encoded first; a package looks the raw path up in its
  // own wrapper and adds the location on disk when there is one.
  const std::string& raw = assetPath.rawValue();
  if (!isBundle()) {
    if (!access) return std::unexpected(FileAccessError{FileAccessError::MissingAssetAccess{}});
    // A null `documentURL` means the caller has not worked it out, so it is computed here. A
    // pointer to an empty optional means the caller knows there is none, and that is reported as
    // an error without asking again.
    const auto document = documentURL ? *documentURL : canonicalFileURL();
    if (!document) return std::unexpected(FileAccessError{FileAccessError::MissingDocumentURL{}});
    return AssetResolution::file(
        access->resolveAccessToAssetPath(urlReferenceText(raw), *document));
  }
  auto wrapper = textBundleWrapper_->assetFileWrapperAtPath(raw);
  std::optional<CanonicalFileURL> base;
  // A package that came from an archive has its files in the unpacked copy, so that is preferred
  // over the document's own URL, which names the archive.
  if (temporaryTextBundleURL_) {
    base = CanonicalFileURL::fromURL(platform::URL::fileURL(*temporaryTextBundleURL_, true));
  } else if (fileURL()) {
    base = CanonicalFileURL::fromURL(platform::URL::fileURL(fileURL()->path(), true));
  }
  if (!base) return AssetResolution::bundled(wrapper != nullptr, std::nullopt);
  CanonicalFileURL onDisk = base->appendingRelativePath(raw);
  if (wrapper) {
    std::string name =
        !wrapper->preferredFilename().empty() ? wrapper->preferredFilename() : wrapper->filename();
    // The wrapper found may be stored under another name than the one in the reference. If its
    // name is "cat 2.png", the path assets/cat.png becomes assets/cat 2.png.
    if (!name.empty()) onDisk = onDisk.deletingLastPathComponent().appendingComponent(name);
  }
  // A path that leads out of the package names nothing of it.
  if (onDisk == *base || !base->contains(onDisk))
    return AssetResolution::bundled(wrapper != nullptr, std::nullopt);
  return AssetResolution::bundled(wrapper != nullptr, std::move(onDisk));
}

// A null wrapper is a successful answer meaning that the asset is not there or may not be reached.
// Errors are kept for a missing access object, a note without a URL, and a file that exists but
// could not be read.
std::expected<std::shared_ptr<FileWrapper>, AssetContentsError> MarkdownCoreDocument::fileWrapperTo(
    const AssetPath& assetPath, AssetAccess* access) {
  if (isBundle()) return textBundleWrapper_->assetFileWrapperAtPath(assetPath.rawValue());
  if (!access)
    return std::unexpected(
        AssetContentsError{FileAccessError{FileAccessError::MissingAssetAccess{}}});
  auto document = canonicalFileURL();
  if (!document)
    return std::unexpected(
        AssetContentsError{FileAccessError{FileAccessError::MissingDocumentURL{}}});
  FileAccess verdict =
      access->resolveAccessToAssetPath(urlReferenceText(assetPath.rawValue()), *document);
  if (verdict.kind() != FileAccess::Case::available) return nullptr;
  if (fileAtURL(verdict.url()) != FileExistence::fileExists) return nullptr;
  auto read = FileWrapper::read(verdict.url().path());
  if (!read) return std::unexpected(AssetContentsError{read.error()});
  return *read;
}

// ---- The temporary area ----

std::optional<std::string> MarkdownCoreDocument::textBundleTemporaryDirectory() {
  std::string state = platform::xdg::stateHome();
  // A relative path would depend on the working directory of the process, so it counts as no area
  // at all, and makeTemporaryFolder then fails with NoTemporaryArea.
  if (state.empty() || state.front() != '/') return std::nullopt;
  return path::appending(platform::xdg::applicationFolder(state), "textbundles");
}

void MarkdownCoreDocument::deleteTextBundleTemporaryDirectory() {
  // Removes the whole area at once, so the unpacked copies of documents that are still open go
  // with it.
  if (auto area = textBundleTemporaryDirectory()) (void)platform::removeItem(*area);
}

std::expected<std::string, Error> MarkdownCoreDocument::makeTemporaryFolder() {
  auto area = textBundleTemporaryDirectory();
  if (!area) return std::unexpected(Error{Error::NoTemporaryArea{}});
  // The state folder is asked for with creation allowed; the area and each folder in it
  // are made one level at a time, private to the user.
  std::string state = path::parent(*area);
  if (auto made = platform::createDirectories(state, 0700); !made) {
    return std::unexpected(Error{Error::FileSystem{state, made.error()}});
  }
  auto makeFolder = [](const std::string& folder) -> std::expected<void, Error> {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    // Saved before lstat runs, because that call can overwrite errno.
    int code = errno;
    std::error_code error(code, std::generic_category());
    struct stat st {};
    // An existing folder is fine, since the area is shared by all documents. lstat is used so that
    // a symbolic link to a directory does not pass as one; anything else in the way is reported as
    // not a directory.
    if (code == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    if (code == EEXIST) error = std::make_error_code(std::errc::not_a_directory);
    return std::unexpected(Error{Error::FileSystem{folder, error}});
  };
  if (auto made = makeFolder(*area); !made) return std::unexpected(made.error());
  // Every call gets a folder of its own, so here, unlike for the area, an existing one is an
  // error. This is also what allows removeTemporaryFolderOf to delete the folder without affecting
  // another document.
  std::string folder = path::appending(*area, internal::makeUUIDString());
  if (::mkdir(folder.c_str(), 0700) != 0) {
    return std::unexpected(
        Error{Error::FileSystem{folder, std::error_code(errno, std::generic_category())}});
  }
  return folder;
}

}  // namespace orvane
