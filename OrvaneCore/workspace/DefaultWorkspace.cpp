/*
 * Picks the folder new notes go to and keeps that choice in user defaults and in the bookmark
 * store. `choose` writes a bookmark and two settings keys, and `resolve` later turns the recorded
 * path back into an accessible folder through `openChosen`. When that fails, `resolve` makes the
 * built-in folder and carries the reason along in its result. The recognition and title functions
 * work from paths alone, so they can be asked about a folder that was never opened here.
 */
#include "OrvaneCore/workspace/DefaultWorkspace.h"

#include <algorithm>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/settings/Settings.h"
#include "Platform/Localization.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Xdg.h"

#ifndef ORVANE_CLOUD_CONTAINER_ID
// The `#ifndef` lets the build supply its own identifier. `isCloudFolder` compares folder names
// with it, so it has to match the container in use.
#define ORVANE_CLOUD_CONTAINER_ID "iCloud.org.orvane.Orvane"
#endif

namespace orvane {
namespace {

// Used both to make the documents subfolder and to recognise it in `isSandboxFolder`, so the two
// must keep sharing it.
constexpr const char* kBuiltInFolderName = "Orvane";

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

// Localized at the first call and kept for the life of the process.
const std::string& cloudTitle() {
  static const std::string title = platform::localized(
      "Orvane (iCloud)", "Title for the app's built-in iCloud Documents folder, in the sidebar and in Settings.");
  return title;
}

const std::string& sandboxTitle() {
  static const std::string title = platform::localized(
      "Orvane (Documents)",
      "Title for the app's built-in Documents subfolder used when iCloud is unavailable, in the sidebar and in "
      "Settings.");
  return title;
}

// Looks only at the last two path components. With the default identifier, dots become tildes,
// giving "iCloud~org~orvane~Orvane", so a path ending in "iCloud~org~orvane~Orvane/Documents"
// matches wherever it lies.
bool isCloudFolder(const CanonicalFileURL& url) {
  std::string container = DefaultWorkspace::cloudContainerIdentifier();
  std::replace(container.begin(), container.end(), '.', '~');
  // Both container names are folded, and the literal "documents" must stay lower case because it
  // is compared with folded text.
  auto folded = [](std::string_view text) { return platform::lowercased(text); };
  return folded(url.filename()) == "documents" &&
         folded(url.deletingLastPathComponent().filename()) == folded(container);
}

bool isSandboxFolder(const CanonicalFileURL& url) {
  // Worked out on each call instead of cached, so it follows the current documents folder. If no
  // URL can be made from the path, the answer is false.
  auto sandbox = CanonicalFileURL::fromFilePath(platform::path::appending(platform::xdg::documentsDir(), kBuiltInFolderName));
  return sandbox && *sandbox == url;
}

using Unavailability = DefaultWorkspace::Unavailability;

// Opens the chosen folder through the closest stored bookmark.
std::expected<SecurityScoped<PlainFolder>, Unavailability> openChosen(const CanonicalFileURL& chosen,
                                                                      const BookmarkRepository& repository) {
  // Two layers to unpack: the outer one fails when the lookup itself fails, the inner one is empty
  // when no bookmark covers the folder. They map to different reasons, so the order of the next
  // two checks matters.
  auto stored = repository.bookmarkGrantingAccessTo(chosen, false);
  if (!stored) return std::unexpected(Unavailability{Unavailability::AccessDenied{stored.error().describe()}});
  if (!*stored) return std::unexpected(Unavailability{Unavailability::NoStoredAccess{}});
  const Bookmark& bookmark = **stored;
  auto resolution = bookmark.resolve();
  if (!resolution) return std::unexpected(Unavailability{Unavailability::AccessDenied{resolution.error().describe()}});
  if (!*resolution) return std::unexpected(Unavailability{Unavailability::FolderMissing{}});
  // Refreshing is best effort: a failure is logged and the resolution already in hand is still
  // used to open the folder.
  if ((*resolution)->isStale) {
    auto fresh = (*resolution)->refreshedBookmark();
    // `fresh` is tested first, so it is dereferenced only when a new bookmark was made.
    bool refreshed = fresh && repository.replace(bookmark, *fresh).has_value();
    if (!refreshed) {
      logger().warning([&] { return "Refreshing the stale default folder bookmark failed: " + chosen.path(); });
    }
  }
  // The bookmark may belong to an ancestor and resolve although the chosen folder is gone. With a
  // grant for Notes and a choice of Notes/Gone, this check is what yields `FolderMissing`.
  auto folder = PlainFolder::fromCanonicalFileURL(chosen);
  if (!folder) return std::unexpected(Unavailability{Unavailability::FolderMissing{}});
  // Narrows the grant to the chosen folder, so the caller gets that folder and not the ancestor
  // the bookmark names.
  auto child = (*resolution)->scopedFolder.childFolder(*folder);
  if (!child) return std::unexpected(Unavailability{Unavailability::AccessDenied{child.error().describe()}});
  return *child;
}

}  // namespace

// `FolderMissing` is whatever remains after the two tests. An alternative added to the variant
// would get its text unless it is handled here.
std::string DefaultWorkspace::Unavailability::describe() const {
  if (const auto* denied = std::get_if<AccessDenied>(&value)) return "accessDenied(" + denied->error + ")";
  if (std::holds_alternative<NoStoredAccess>(value)) return "noStoredAccess";
  return "folderMissing";
}

const SecurityScoped<PlainFolder>& DefaultWorkspace::Resolution::scopedFolder() const {
  // Every alternative needs a member called `folder` for this to compile. The explicit return type
  // keeps a reference into the variant, valid only as long as the resolution is.
  return std::visit([](const auto& c) -> const SecurityScoped<PlainFolder>& { return c.folder; }, value);
}

std::optional<SecurityScoped<PlainFolder>> DefaultWorkspace::Resolution::builtInFolder() const {
  if (std::holds_alternative<Chosen>(value)) return std::nullopt;
  return scopedFolder();
}

std::string DefaultWorkspace::NotAFolder::describe() const {
  return platform::localizedFormat(
      "\u201C%@\u201D can't be used as the default folder.",
      "Alert message when the picked default workspace location is a file or a package rather than a folder.",
      {url.lastPathComponent()});
}

std::string DefaultWorkspace::NotAFolder::recoverySuggestion() {
  return platform::localized("Choose a folder to keep your notes in.",
                             "Alert recovery suggestion when the picked default workspace location is not a folder.");
}

std::string DefaultWorkspace::cloudContainerIdentifier() { return ORVANE_CLOUD_CONTAINER_ID; }

std::expected<SecurityScoped<PlainFolder>, std::error_code> DefaultWorkspace::makeBuiltInFolder() {
  // Getting no cloud folder is not an error; only a failure of the documents subfolder reaches the
  // caller.
  if (auto cloud = makeUbiquityDocumentsFolder(cloudContainerIdentifier())) return *cloud;
  return makeSandboxDocumentsSubfolder(kBuiltInFolderName);
}

std::expected<DefaultWorkspace::Resolution, std::error_code> DefaultWorkspace::resolve(
    const std::optional<CanonicalFileURL>& chosenFolder, const BookmarkRepository& repository,
    const BuiltInFolderMaker& builtInFolder) {
  platform::MainExecutor::shared().assertCurrent();
  if (!chosenFolder) {
    auto made = builtInFolder();
    if (!made) return std::unexpected(made.error());
    return Resolution{Resolution::BuiltIn{*made}};
  }
  // The built-in maker is not called before this attempt has failed, so a usable choice creates no
  // built-in folder.
  auto opened = openChosen(*chosenFolder, repository);
  if (opened) return Resolution{Resolution::Chosen{*opened}};
  logger().warning([&] {
    return "Chosen default folder unavailable, falling back to the built-in one: " + chosenFolder->path();
  });
  auto made = builtInFolder();
  if (!made) return std::unexpected(made.error());
  // Keeps the rejected folder and the reason next to the replacement, so a caller can tell this
  // case from having no choice at all. The stored setting is left alone, and a later call tries
  // the chosen folder again.
  return Resolution{Resolution::BuiltInAfterChosenUnavailable{*made, *chosenFolder, opened.error()}};
}

std::expected<PlainFolder, DefaultWorkspace::ChoiceFailure> DefaultWorkspace::choose(
    const platform::URL& url, const BookmarkRepository& repository, platform::UserDefaults& defaults) {
  auto canonical = CanonicalFileURL::fromURL(url);
  auto folder = canonical ? PlainFolder::fromCanonicalFileURL(*canonical) : std::nullopt;
  if (!folder) return std::unexpected(ChoiceFailure{NotAFolder{url}});
  auto bookmark = Bookmark::make(*folder);
  if (!bookmark) return std::unexpected(ChoiceFailure{bookmark.error()});
  // The bookmark goes in before the settings change. A failure up to here leaves the previous
  // default in place, and a recorded path has a grant for `openChosen` to find.
  if (auto inserted = repository.insert({*bookmark}); !inserted) return std::unexpected(ChoiceFailure{inserted.error()});
  Settings::setDefaultWorkspaceFolder(folder->canonicalFileURL(), defaults);
  // This second key outlives `useBuiltInFolder`, which is how `useLastChosenFolder` can bring the
  // folder back.
  Settings::setLastChosenDefaultWorkspaceFolder(folder->canonicalFileURL(), defaults);
  return *folder;
}

void DefaultWorkspace::useBuiltInFolder(platform::UserDefaults& defaults) {
  Settings::setDefaultWorkspaceFolder(std::nullopt, defaults);
}

void DefaultWorkspace::useLastChosenFolder(platform::UserDefaults& defaults) {
  // Only copies the path between keys; whether the folder can still be opened shows at the next
  // `resolve`.
  Settings::setDefaultWorkspaceFolder(Settings::lastChosenDefaultWorkspaceFolder(defaults), defaults);
}

bool DefaultWorkspace::isDefaultFolder(const CanonicalFileURL& url, const std::optional<CanonicalFileURL>& chosenFolder) {
  // The built-in folders count as default even while another folder is chosen, so a mismatch here
  // does not settle the answer.
  if (chosenFolder && *chosenFolder == url) return true;
  return isCloudFolder(url) || isSandboxFolder(url);
}

std::optional<std::string> DefaultWorkspace::builtInFolderTitle(const CanonicalFileURL& url) {
  if (isCloudFolder(url)) return cloudTitle();
  if (isSandboxFolder(url)) return sandboxTitle();
  return std::nullopt;
}

std::expected<std::string, std::error_code> DefaultWorkspace::builtInFolderTitle(const Resolution& resolution,
                                                                                 const BuiltInFolderMaker& builtInFolder) {
  std::optional<SecurityScoped<PlainFolder>> folder = resolution.builtInFolder();
  if (!folder) {
    // A `Chosen` resolution carries no built-in folder, so asking for the title may create one on
    // disk, and may fail for that reason.
    auto made = builtInFolder();
    if (!made) return std::unexpected(made.error());
    folder = *made;
  }
  const CanonicalFileURL& url = folder->resource().canonicalFileURL();
  return builtInFolderTitle(url).value_or(url.filename());
}

}  // namespace orvane
