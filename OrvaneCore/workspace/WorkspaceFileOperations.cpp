// The workspace's file operations. Every write happens relative to a folder descriptor whose
// real path was checked to lie inside the workspace, under a name checked to be one plain
// component, and nothing is ever replaced: new items are created exclusively, and moves and
// copies end in a no-replace rename. Copies are made in a private staging folder inside the
// destination folder (same volume, so the final rename is atomic) and only then named.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/foundations/SiblingNames.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/workspace/internal/ItemCopy.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "Platform/Localization.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Trash.h"
#include "Platform/Posix.h"

namespace orvane {

std::string FileCreationResult::describe() const {
  if (const auto* created = std::get_if<Created>(&value)) return "created " + created->url.path();
  if (const auto* invalid = std::get_if<InvalidDirectory>(&value)) {
    return fmt::format("\u201C{}\u201D isn\u2019t a folder inside the workspace.",
                       invalid->url.path());
  }
  return "A single-file workspace has no folders to create items in.";
}

std::string RenameError::describe() const {
  switch (value) {
    case Case::emptyName:
      return "The file name can\u2019t be empty.";
    case Case::reservedName:
      return "\u201C.\u201D and \u201C..\u201D aren\u2019t valid file names.";
    case Case::invalidCharacters:
      return "File names can\u2019t contain \u201C/\u201D or null characters.";
  }
  return {};
}

std::string FileOperationError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using Case = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<Case, InvalidName>) {
          return error.reason.describe();
        } else if constexpr (std::is_same_v<Case, FileSystem>) {
          return fmt::format("{} \u2014 {}", error.code.message(), error.path);
        } else if constexpr (std::is_same_v<Case, OutsideWorkspace>) {
          return fmt::format("\u201C{}\u201D isn\u2019t inside the workspace\u2019s folder.",
                             error.path);
        } else if constexpr (std::is_same_v<Case, IntoItself>) {
          return fmt::format("\u201C{}\u201D can\u2019t be put inside itself (\u201C{}\u201D).",
                             error.source, error.destination);
        } else {
          return fmt::format(
              "\u201C{}\u201D was moved to \u201C{}\u201D, but what changed in the old place "
              "during the move "
              "was left there.",
              error.source, error.destination);
        }
      },
      value);
}

namespace fileoperations {

std::string trimmedName(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(
      text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::optional<RenameError> nameProblem(std::string_view name) {
  if (name.empty()) return RenameError{RenameError::Case::emptyName};
  if (name == "." || name == "..") return RenameError{RenameError::Case::reservedName};
  // Control characters (line breaks, tabs, terminal escapes) make names that break the
  // shell tools reading the folder, so they count as invalid characters too.
  auto invalid = [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
  if (std::any_of(name.begin(), name.end(), invalid)) return RenameError{RenameError::Case::invalidCharacters};
  return std::nullopt;
}

}  // namespace fileoperations

namespace {

using internal::UniqueFd;
using platform::MainExecutor;
namespace path = platform::path;
using platform::lastError;

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

constexpr std::size_t kNameMax = NAME_MAX;

std::error_code errc(std::errc code) {
  return std::make_error_code(code);
}

FileOperationError failure(std::error_code code, std::string path) {
  return FileOperationError::fileSystem(code, std::move(path));
}
FileOperationError outside(std::string path) {
  return {FileOperationError::OutsideWorkspace{std::move(path)}};
}
FileOperationError invalidName(RenameError reason) {
  return {FileOperationError::InvalidName{reason}};
}

// What a name needs beyond the three problems users are told about in words.
std::optional<FileOperationError> encodingProblem(std::string_view name, const std::string& path) {
  if (name.size() > kNameMax) return failure(errc(std::errc::filename_too_long), path);
  if (!platform::isValidUtf8(name)) return failure(errc(std::errc::illegal_byte_sequence), path);
  return std::nullopt;
}

bool isWithin(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  if (folder == "/") return path.starts_with('/');
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// A folder opened for the file work, with the real path of what was opened (which is where
// the work happens, whatever its path names by the time the work is done).
struct OpenFolder {
  UniqueFd fd;
  std::string realPath;
};

std::expected<OpenFolder, std::error_code> openFolder(const std::string& folderPath) {
  int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(lastError());
  OpenFolder folder{UniqueFd(fd), {}};
  char buffer[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  folder.realPath = n > 0 && static_cast<std::size_t>(n) < sizeof buffer
                        ? std::string(buffer, static_cast<std::size_t>(n))
                        : realPath(folderPath);
  return folder;
}

// Opens a folder of the workspace; a folder whose real path leaves the workspace's real
// folder (through a symbolic link) is refused.
std::expected<OpenFolder, FileOperationError> openInside(const CanonicalFileURL& root,
                                                         const CanonicalFileURL& folder) {
  auto opened = openFolder(folder.path());
  if (!opened) return std::unexpected(failure(opened.error(), folder.path()));
  if (!isWithin(opened->realPath, realPath(root.path())))
    return std::unexpected(outside(folder.path()));
  return std::move(*opened);
}

void flush(const OpenFolder& folder) {
  ::fsync(
      folder.fd.get());  // best effort: an O_PATH descriptor cannot, and the item exists either way
}

// The last step of every operation that puts an item in place, with the workspace's hooks.
struct Placing {
  const FileOperationHooks& hooks;
  void before(const std::string& destination) const {
    if (hooks.beforePlacing) hooks.beforePlacing(destination);
  }
  std::error_code renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) const {
    return internal::renameNoReplace(fromDir, from, toDir, to, !hooks.noReplaceUnsupported);
  }
};

// Chooses the name of a new item in a folder: "base" + suffix, then (when numbered)
// "base 2" + suffix, "base 3" + suffix, …, skipping every name a sibling has the identity
// of. A fixed name that is taken is an EEXIST failure.
class NameChooser {
 public:
  NameChooser(const CanonicalFileURL& folder, std::string base, std::string suffix, bool numbered)
      : folder_(folder),
        siblings_(folder),
        base_(std::move(base)),
        suffix_(std::move(suffix)),
        numbered_(numbered) {}

  std::expected<std::string, FileOperationError> next() {
    for (;; ++n_) {
      std::string candidate =
          n_ == 1 ? base_ + suffix_ : fmt::format("{} {}{}", base_, n_, suffix_);
      if (auto taken = siblings_.takenName(candidate)) {
        if (numbered_) continue;
        return std::unexpected(
            failure(errc(std::errc::file_exists), path::appending(folder_.path(), *taken)));
      }
      std::string candidatePath = path::appending(folder_.path(), candidate);
      if (auto problem = encodingProblem(candidate, candidatePath))
        return std::unexpected(*problem);
      return candidate;
    }
  }

  // The name turned out to be taken after all (something appeared since the listing).
  void markTaken(const std::string& name) { siblings_.insert(name); }

 private:
  const CanonicalFileURL& folder_;
  SiblingNames siblings_;
  std::string base_;
  std::string suffix_;
  bool numbered_;
  long long n_ = 1;
};

// Copies the item into a private staging folder inside `destination`, then renames it into
// place under the first name `names` gives that is still free at that moment. The staging
// folder goes whatever happens, so a failure leaves the destination as it was.
std::expected<std::string, FileOperationError> copyIntoPlace(const Placing& placing, int fromDir,
                                                             const std::string& name,
                                                             const std::string& fromPath,
                                                             const OpenFolder& destination,
                                                             const CanonicalFileURL& destinationURL,
                                                             NameChooser& names,
                                                             const internal::CopyOptions& options) {
  auto staging = internal::makeStagingFolder(destination.fd.get(), ".orvane-copy-");
  if (!staging) return std::unexpected(failure(staging.error(), destinationURL.path()));
  struct Cleanup {
    int dir;
    std::string name;
    ~Cleanup() { internal::removeTree(dir, name); }
  } cleanup{destination.fd.get(), *staging};
  UniqueFd stagingFd(::openat(destination.fd.get(), staging->c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!stagingFd.valid()) return std::unexpected(failure(lastError(), destinationURL.path()));

  auto copied = internal::copyItem(fromDir, name, fromPath, stagingFd.get(), name,
                                   path::appending(destinationURL.path(), name), options);
  if (!copied) return std::unexpected(failure(copied.error().code, copied.error().path));
  while (true) {
    auto chosen = names.next();
    if (!chosen) return std::unexpected(chosen.error());
    std::string chosenPath = path::appending(destinationURL.path(), *chosen);
    placing.before(chosenPath);
    auto error = placing.renameNoReplace(stagingFd.get(), name, destination.fd.get(), *chosen);
    if (!error) {
      if (options.durable) flush(destination);
      return *chosen;
    }
    if (error != std::errc::file_exists) return std::unexpected(failure(error, chosenPath));
    names.markTaken(*chosen);
  }
}

// Temporary files an editor's safe save leaves while it runs, in the form sandboxed editors
// on other systems give them (a name ending in ".sb-", eight lower-case hexadecimal digits,
// "-" and six ASCII letters or digits); folders synced with such systems carry them.
bool isSandboxTemporaryName(std::string_view name) {
  constexpr std::size_t kLength = 19;
  if (name.size() < kLength) return false;
  std::string_view tail = name.substr(name.size() - kLength);
  if (!tail.starts_with(".sb-") || tail[12] != '-') return false;
  for (std::size_t i = 4; i < 12; ++i) {
    char c = tail[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (std::size_t i = 13; i < kLength; ++i) {
    char c = tail[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string copyBaseName(const std::string& name) {
  return platform::localizedFormat("%@ copy",
                                   "Name of a duplicated file or folder; %@ is the original name without its "
                                   "extension, as in \u201Cnote copy\u201D.",
                                   {name});
}

enum class NewItem { file, folder };

// Where a new item of this workspace may go, or the answer when it may not.
struct Target {
  std::optional<OpenFolder> folder;
  std::optional<FileCreationResult> refusal;
  std::optional<FileOperationError> error;
};

Target targetFolder(const Workspace& workspace, const CanonicalFileURL& folder) {
  if (!workspace.kind().isFolder())
    return {std::nullopt, FileCreationResult::unsupportedWorkspaceKind(), std::nullopt};
  if (!workspace.rootURL().contains(folder) ||
      fileAtURL(folder) != FileExistence::directoryExists) {
    return {std::nullopt, FileCreationResult::invalidDirectory(folder), std::nullopt};
  }
  auto opened = openInside(workspace.rootURL(), folder);
  if (!opened) {
    if (std::holds_alternative<FileOperationError::OutsideWorkspace>(opened.error().value)) {
      return {std::nullopt, FileCreationResult::invalidDirectory(folder), std::nullopt};
    }
    return {std::nullopt, std::nullopt, opened.error()};
  }
  return {std::move(*opened), std::nullopt, std::nullopt};
}

std::expected<FileCreationResult, FileOperationError> createItem(
    const Placing& placing, const Workspace& workspace, const std::optional<CanonicalFileURL>& folder,
    std::string_view name, std::string_view extension, NewItem kind) {
  MainExecutor::shared().assertCurrent();
  CanonicalFileURL targetURL = folder.value_or(workspace.rootURL());
  Target target = targetFolder(workspace, targetURL);
  if (target.refusal) return *target.refusal;
  if (target.error) return std::unexpected(*target.error);

  std::string suffix = extension.empty() ? std::string() : "." + std::string(extension);
  if (name.empty()) return std::unexpected(invalidName(RenameError{RenameError::Case::emptyName}));
  if (auto problem = fileoperations::nameProblem(std::string(name) + suffix))
    return std::unexpected(invalidName(*problem));

  NameChooser names(targetURL, std::string(name), suffix, true);
  int dir = target.folder->fd.get();
  while (true) {
    auto chosen = names.next();
    if (!chosen) return std::unexpected(chosen.error());
    std::string chosenPath = path::appending(targetURL.path(), *chosen);
    placing.before(chosenPath);
    int made = -1;
    if (kind == NewItem::folder) {
      made = ::mkdirat(dir, chosen->c_str(), 0777);
    } else {
      made = ::openat(dir, chosen->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
      if (made >= 0) made = ::close(made);
    }
    if (made == 0) {
      flush(*target.folder);
      return FileCreationResult::created(targetURL.appendingComponent(*chosen));
    }
    if (errno != EEXIST) return std::unexpected(failure(lastError(), chosenPath));
    names.markTaken(*chosen);  // appeared since the listing: take the next name
  }
}

// The entry for an item just made, with its whole subtree when it is a plain folder (whose
// folders `visitor` hears of, so the monitor watches them); null when the item cannot be
// read (it is gone again: the file-system events will tell).
WorkspaceEntryPtr entryForNewItem(const CanonicalFileURL& url, const Workspace& workspace,
                                  FolderVisitor* visitor) {
  auto metadata = FileMetadata::read(url);
  if (!metadata) return nullptr;
  auto entry = WorkspaceEntry::make(url, *metadata);
  if (entry->isDirectory()) {
    if (auto plain = PlainFolder::fromCanonicalFileURL(url)) {
      entry->setChildren(
          sortedRecursively(buildChildren(*plain, true, workspace.permanentFilter(), visitor),
                            workspace.sortOrder()));
    }
  }
  return entry;
}

}  // namespace

void Workspace::insertCreatedEntry(const CanonicalFileURL& folder, const WorkspaceEntryPtr& entry) {
  if (!entry || !isActivated_ || !kind_.isFolder()) return;
  // Only what a listing of the folder would show, and only where the tree holds the folder's
  // contents: anything else is left to the file-system events.
  if (!filterAdmits(permanentFilter_, entry->documentKind())) return;
  if (!permanentFilter_.includesHiddenFiles && entry->filename().starts_with('.')) return;
  WorkspaceEntryPtr parent;
  WorkspaceEntryList list;
  if (folder == rootURL()) {
    list = entries_;
  } else {
    parent = itemFor(folder);
    if (!parent || !parent->children()) return;
    list = *parent->children();
  }
  for (const auto& existing : list) {
    if (existing->canonicalFileURL() == entry->canonicalFileURL()) return;
  }
  list.push_back(entry);
  list = sorted(list, sortOrder_);
  if (parent) {
    parent->setChildren(std::move(list));
  } else {
    entries_ = std::move(list);
  }
  RebuildOutcome outcome;
  outcome.changes.push_back(WorkspaceEntryChange{parent, {entry}, {}});
  post(std::move(outcome));
}

std::expected<Workspace::FileCreationResult, FileOperationError> Workspace::createFile(
    const std::optional<CanonicalFileURL>& folder, std::string_view name,
    std::string_view extension) {
  auto result = createItem(Placing{fileOperationHooks_}, *this, folder, name, extension, NewItem::file);
  if (result && result->createdURL()) {
    const CanonicalFileURL& url = *result->createdURL();
    insertCreatedEntry(url.deletingLastPathComponent(),
                       entryForNewItem(url, *this, folderVisitor()));
  }
  return result;
}

std::expected<Workspace::FileCreationResult, FileOperationError> Workspace::createFolder(
    const std::optional<CanonicalFileURL>& folder, std::string_view name) {
  auto result = createItem(Placing{fileOperationHooks_}, *this, folder, name, "", NewItem::folder);
  if (result && result->createdURL()) {
    const CanonicalFileURL& url = *result->createdURL();
    insertCreatedEntry(url.deletingLastPathComponent(),
                       entryForNewItem(url, *this, folderVisitor()));
  }
  return result;
}

std::expected<Workspace::FileCreationResult, FileOperationError> Workspace::duplicateFile(
    const CanonicalFileURL& item) {
  MainExecutor::shared().assertCurrent();
  CanonicalFileURL targetURL = item.deletingLastPathComponent();
  Target target = targetFolder(*this, targetURL);
  if (target.refusal) return *target.refusal;
  if (target.error) return std::unexpected(*target.error);

  std::string name = item.filename();
  int dir = target.folder->fd.get();
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(failure(lastError(), item.path()));
  bool isDirectory = S_ISDIR(st.st_mode);
  bool isFolder = isDirectory && !looksLikePackage(item);
  std::string base = copyBaseName(isFolder ? name : item.filenameStem());
  std::string extension = isFolder ? std::string() : item.pathExtension();
  std::string suffix = extension.empty() ? std::string() : "." + extension;

  internal::CopyOptions options;
  options.leavesOut = isSandboxTemporaryName;
  auto attempt = [&] {
    NameChooser names(targetURL, base, suffix, true);
    return copyIntoPlace(Placing{fileOperationHooks_}, dir, name, item.path(), *target.folder, targetURL, names,
                         options);
  };
  auto placed = attempt();
  if (!placed && isDirectory) {
    logger().warning("Copying " + name + " failed, trying once more", [&] {
      return LogContext{{"error", placed.error().describe()}};
    });
    placed = attempt();
  }
  if (!placed) return std::unexpected(placed.error());
  CanonicalFileURL copyURL = targetURL.appendingComponent(*placed);
  insertCreatedEntry(targetURL, entryForNewItem(copyURL, *this, folderVisitor()));
  return FileCreationResult::created(copyURL);
}

std::expected<CanonicalFileURL, FileOperationError> Workspace::renameFile(
    const WorkspaceEntry& entry, std::string_view newName) {
  MainExecutor::shared().assertCurrent();
  std::string name = fileoperations::trimmedName(newName);
  if (auto problem = fileoperations::nameProblem(name))
    return std::unexpected(invalidName(*problem));
  const CanonicalFileURL& url = entry.canonicalFileURL();
  if (!kind_.isFolder() || url == rootURL() || !rootURL().contains(url))
    return std::unexpected(outside(url.path()));
  CanonicalFileURL parentURL = url.deletingLastPathComponent();
  std::string destinationPath = path::appending(parentURL.path(), name);
  if (auto problem = encodingProblem(name, destinationPath)) return std::unexpected(*problem);
  auto parent = openInside(rootURL(), parentURL);
  if (!parent) return std::unexpected(parent.error());
  int dir = parent->fd.get();

  std::string oldName = url.filename();
  if (name == oldName) return url;
  struct stat source {};
  if (::fstatat(dir, oldName.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(failure(lastError(), url.path()));
  }
  auto isTheItem = [&](const std::string& sibling) {
    struct stat st {};
    return ::fstatat(dir, sibling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == source.st_dev && st.st_ino == source.st_ino;
  };
  // Another spelling of the item's own name is no other item; a sibling with the name's
  // identity is, even where the folder would let both exist.
  bool sameIdentity = platform::identityFolded(name) == platform::identityFolded(oldName);
  if (auto taken = SiblingNames(parentURL).takenName(name)) {
    if (!(sameIdentity && (*taken == oldName || isTheItem(*taken)))) {
      return std::unexpected(
          failure(errc(std::errc::file_exists), path::appending(parentURL.path(), *taken)));
    }
  }

  Placing placing{fileOperationHooks_};
  placing.before(destinationPath);
  auto error = placing.renameNoReplace(dir, oldName, dir, name);
  if (error == std::errc::file_exists && sameIdentity && isTheItem(name)) {
    // A folder that ignores letter case sees the new spelling as the item itself and would
    // keep the old one: go through a temporary name.
    std::string temporary;
    for (int attempt = 0; attempt < 10; ++attempt) {
      temporary = internal::randomName(".orvane-rename-");
      error = placing.renameNoReplace(dir, oldName, dir, temporary);
      if (error != std::errc::file_exists) break;
    }
    if (!error) {
      error = placing.renameNoReplace(dir, temporary, dir, name);
      if (error && placing.renameNoReplace(dir, temporary, dir, oldName)) {
        logger().error("Could not give a renamed item its name back", error, [&] {
          return LogContext{{"path", path::appending(parentURL.path(), temporary)}};
        });
      }
    }
  }
  if (error)
    return std::unexpected(
        failure(error, error == std::errc::file_exists ? destinationPath : url.path()));
  return parentURL.appendingComponent(name);
}

std::expected<CanonicalFileURL, FileOperationError> Workspace::moveFile(
    const platform::URL& item, const WorkspaceEntry* folder) {
  return transferFile(item, folder, TransferKind::move);
}

std::expected<CanonicalFileURL, FileOperationError> Workspace::copyFile(
    const platform::URL& item, const WorkspaceEntry* folder) {
  return transferFile(item, folder, TransferKind::copy);
}

std::expected<CanonicalFileURL, FileOperationError> Workspace::transferFile(
    const platform::URL& item, const WorkspaceEntry* folder, TransferKind kind) {
  MainExecutor::shared().assertCurrent();
  CanonicalFileURL targetURL = rootURL();
  if (folder) {
    if (!folder->isDirectory())
      return std::unexpected(
          failure(errc(std::errc::not_a_directory), folder->canonicalFileURL().path()));
    if (!contains(*folder)) return std::unexpected(outside(folder->canonicalFileURL().path()));
    targetURL = folder->canonicalFileURL();
  } else if (!kind_.isFolder()) {
    return std::unexpected(failure(errc(std::errc::not_a_directory), rootURL().path()));
  }
  auto target = openInside(rootURL(), targetURL);
  if (!target) return std::unexpected(target.error());

  std::string sourcePath =
      item.isFileURL() ? path::fullStandardized(item.path()) : item.absoluteString();
  std::string name = path::lastComponent(sourcePath);
  if (!item.isFileURL() || !sourcePath.starts_with('/') || sourcePath == "/" || name.empty() ||
      name == "..") {
    return std::unexpected(failure(errc(std::errc::invalid_argument), sourcePath));
  }
  auto sourceFolder = openFolder(path::parent(sourcePath));
  if (!sourceFolder) return std::unexpected(failure(sourceFolder.error(), sourcePath));
  int fromDir = sourceFolder->fd.get();
  struct stat st {};
  if (::fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(failure(lastError(), sourcePath));
  std::string destinationPath = path::appending(targetURL.path(), name);
  if (S_ISDIR(st.st_mode) &&
      isWithin(target->realPath, path::appending(sourceFolder->realPath, name))) {
    return std::unexpected(
        FileOperationError{FileOperationError::IntoItself{sourcePath, destinationPath}});
  }

  NameChooser names(targetURL, name, "", false);
  Placing placing{fileOperationHooks_};
  if (kind == TransferKind::copy) {
    auto placed = copyIntoPlace(placing, fromDir, name, sourcePath, *target, targetURL, names, {});
    if (!placed) return std::unexpected(placed.error());
    return targetURL.appendingComponent(name);
  }

  auto chosen = names.next();
  if (!chosen) return std::unexpected(chosen.error());
  placing.before(destinationPath);
  auto error = placing.renameNoReplace(fromDir, name, target->fd.get(), name);
  if (!error) return targetURL.appendingComponent(name);
  if (error != std::errc::cross_device_link) {
    return std::unexpected(
        failure(error, error == std::errc::file_exists ? destinationPath : sourcePath));
  }
  // Another volume: copy to the disk for good, put the copy in place, and only then remove
  // the source items that are still as they were copied.
  std::vector<internal::CopiedItem> manifest;
  internal::CopyOptions options;
  options.durable = true;
  options.manifest = &manifest;
  auto placed = copyIntoPlace(placing, fromDir, name, sourcePath, *target, targetURL, names, options);
  if (!placed) return std::unexpected(placed.error());
  if (!internal::removeCopiedSource(fromDir, manifest)) {
    return std::unexpected(
        FileOperationError{FileOperationError::SourceKept{sourcePath, destinationPath}});
  }
  return targetURL.appendingComponent(name);
}

std::expected<void, FileOperationError> Workspace::trashFile(const WorkspaceEntry& entry) {
  MainExecutor::shared().assertCurrent();
  const CanonicalFileURL& url = entry.canonicalFileURL();
  if (!kind_.isFolder() || url == rootURL() || !rootURL().contains(url))
    return std::unexpected(outside(url.path()));
  auto parent = openInside(rootURL(), url.deletingLastPathComponent());
  if (!parent) return std::unexpected(parent.error());
  auto trashed = platform::moveToTrash(path::appending(parent->realPath, url.filename()));
  if (!trashed) return std::unexpected(failure(trashed.error(), url.path()));
  return {};
}

}  // namespace orvane
