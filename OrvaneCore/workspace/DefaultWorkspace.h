#pragma once
// The default notes folder: the folder the user chose (reopened through its stored grant),
// or the built-in folder, with the reason when a chosen folder had to be given up.
// Linux has no cloud container: the built-in folder is "Orvane" in the documents folder.
// Main thread.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "OrvaneCore/access/Bookmark.h"
#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/access/SecurityScoped.h"
#include "Platform/UserDefaults.h"

namespace orvane {

struct DefaultWorkspace {
  DefaultWorkspace() = delete;

  // Why a chosen folder could not be opened.
  struct Unavailability {
    // Stored access exists but failed (bookmark file or bookmark unreadable, or the folder
    // lies outside the bookmark's scope); the text describes the error.
    struct AccessDenied {
      std::string error;
      bool operator==(const AccessDenied&) const = default;
    };
    struct NoStoredAccess {
      bool operator==(const NoStoredAccess&) const = default;
    };
    struct FolderMissing {
      bool operator==(const FolderMissing&) const = default;
    };
    std::variant<AccessDenied, NoStoredAccess, FolderMissing> value;
    bool operator==(const Unavailability&) const = default;
    std::string describe() const;
  };

  struct Resolution {
    struct Chosen {
      SecurityScoped<PlainFolder> folder;
    };
    struct BuiltIn {
      SecurityScoped<PlainFolder> folder;
    };
    struct BuiltInAfterChosenUnavailable {
      SecurityScoped<PlainFolder> folder;
      CanonicalFileURL chosenFolder;
      Unavailability reason;
    };
    std::variant<Chosen, BuiltIn, BuiltInAfterChosenUnavailable> value;

    const SecurityScoped<PlainFolder>& scopedFolder() const;
    const PlainFolder& folder() const { return scopedFolder().resource(); }
    // The folder of the two built-in cases; no value for `Chosen`.
    std::optional<SecurityScoped<PlainFolder>> builtInFolder() const;
  };

  // A file or package picked as the default folder.
  struct NotAFolder {
    platform::URL url;
    // "“name” can't be used as the default folder." (localized)
    std::string describe() const;
    // "Choose a folder to keep your notes in." (localized)
    static std::string recoverySuggestion();
  };
  using ChoiceFailure = std::variant<NotAFolder, BookmarkError, BookmarkRepository::TransactionError>;

  using BuiltInFolderMaker = std::function<std::expected<SecurityScoped<PlainFolder>, std::error_code>()>;

  // The identifier of the application's cloud container (a build setting); only used to
  // recognise the cloud folder by name.
  static std::string cloudContainerIdentifier();

  // The cloud folder when there is one (never on Linux), else "<documents>/Orvane", made
  // with its missing parents.
  [[nodiscard]] static std::expected<SecurityScoped<PlainFolder>, std::error_code> makeBuiltInFolder();

  // Opens the chosen folder through the closest stored grant; falls back to the built-in
  // folder (logging why) when that fails. Fails only when the built-in folder cannot be made.
  [[nodiscard]] static std::expected<Resolution, std::error_code> resolve(
      const std::optional<CanonicalFileURL>& chosenFolder, const BookmarkRepository& repository,
      const BuiltInFolderMaker& builtInFolder = makeBuiltInFolder);

  // Makes a folder the default: bookmarks it and records it in both path keys.
  [[nodiscard]] static std::expected<PlainFolder, ChoiceFailure> choose(
      const platform::URL& url, const BookmarkRepository& repository,
      platform::UserDefaults& defaults = platform::UserDefaults::standard());
  static void useBuiltInFolder(platform::UserDefaults& defaults = platform::UserDefaults::standard());
  static void useLastChosenFolder(platform::UserDefaults& defaults = platform::UserDefaults::standard());

  static bool isDefaultFolder(const CanonicalFileURL& url, const std::optional<CanonicalFileURL>& chosenFolder);
  // "Orvane (iCloud)" for the cloud folder, "Orvane (Documents)" for the documents
  // subfolder, none for other folders.
  static std::optional<std::string> builtInFolderTitle(const CanonicalFileURL& url);
  // The title to show for the built-in folder of a resolution (made when it was `Chosen`);
  // a folder that is no recognised built-in folder shows its name.
  [[nodiscard]] static std::expected<std::string, std::error_code> builtInFolderTitle(
      const Resolution& resolution, const BuiltInFolderMaker& builtInFolder = makeBuiltInFolder);
};

}  // namespace orvane
