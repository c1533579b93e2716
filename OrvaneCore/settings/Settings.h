#pragma once
// The application's preferences: their keys, stored types and built-in defaults, with one
// typed accessor each. A stored value of another type than the accessor's reads as the
// key's built-in default (even when `registerDefaults` was never called).
//
// Every accessor works on the standard user defaults unless another store is given.
// Thread-safe. Writing stores at once and posts nothing itself; observers of the user
// defaults hear the change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/assets/AssetFolder.h"
#include "OrvaneCore/foundations/AppearanceSlot.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"
#include "Platform/UserDefaults.h"

namespace orvane {

struct Settings {
  Settings() = delete;
  using Defaults = platform::UserDefaults;

  struct Keys {
    Keys() = delete;
    static constexpr std::string_view needsDefaultWorkspacePopulation = "needsDefaultWorkspacePopulation";
    static constexpr std::string_view defaultWorkspaceFolderPath = "defaultWorkspaceFolderPath";
    static constexpr std::string_view lastChosenDefaultWorkspaceFolderPath = "lastChosenDefaultWorkspaceFolderPath";
    static constexpr std::string_view usesDefaultFolder = "usesDefaultFolder";
    static constexpr std::string_view autoSortTodos = "autoSortTodos";
    static constexpr std::string_view hideMarkdown = "hideMarkdown";
    static constexpr std::string_view typewriterMode = "typewriterMode";
    static constexpr std::string_view usesTranslucentSidebar = "usesTranslucentSidebar";
    static constexpr std::string_view showsFileExtensions = "showsFileExtensions";
    static constexpr std::string_view workspaceSortKey = "workspaceSortKey";
    static constexpr std::string_view workspaceSortDirection = "workspaceSortDirection";
    static constexpr std::string_view workspaceGroupsFoldersFirst = "workspaceGroupsFoldersFirst";
    static constexpr std::string_view workspaceVisibleDocuments = "workspaceVisibleDocuments";
    static constexpr std::string_view workspaceShowsHiddenFiles = "workspaceShowsHiddenFiles";
    static constexpr std::string_view assetFolder = "assetFolder";
    static constexpr std::string_view assetFolderCustomName = "assetFolderCustomName";
    static constexpr std::string_view editorFont = "editorFont";
    static constexpr std::string_view editorHeadingFont = "editorHeadingFont";
    static constexpr std::string_view editorCodeFont = "editorCodeFont";
    static constexpr std::string_view editorFontSize = "editorFontSize";
    static constexpr std::string_view editorLineHeight = "editorLineHeight";
    static constexpr std::string_view editorLineWidth = "editorLineWidth";
    static constexpr std::string_view editorParagraphSpacing = "editorParagraphSpacing";
    static constexpr std::string_view editorParagraphIndent = "editorParagraphIndent";
    static constexpr std::string_view lightAppearanceTheme = "lightAppearanceTheme";
    static constexpr std::string_view darkAppearanceTheme = "darkAppearanceTheme";
  };

  // One row of the key table, in registration order.
  struct Default {
    std::string_view key;
    platform::DefaultsValue value;
  };
  static const std::vector<Default>& defaultsTable();
  // The built-in default of a key of the table; no value for other keys.
  [[nodiscard]] static std::optional<platform::DefaultsValue> builtInDefault(std::string_view key);

  static void registerDefaults(Defaults& defaults = Defaults::standard());
  // Removes the stored value; the default applies again.
  static void reset(std::string_view key, Defaults& defaults = Defaults::standard());
  // Removes the eight editor typography keys, in table order.
  static void resetEditorDefaultSettings(Defaults& defaults = Defaults::standard());

  // Typed reads of any key of the table (the default for a stored value of another type).
  static bool boolValue(std::string_view key, const Defaults& defaults = Defaults::standard());
  static std::string textValue(std::string_view key, const Defaults& defaults = Defaults::standard());
  static std::int64_t integerValue(std::string_view key, const Defaults& defaults = Defaults::standard());
  static float floatValue(std::string_view key, const Defaults& defaults = Defaults::standard());

#define ORVANE_SETTINGS_ACCESSOR(Type, getter, setter)                           \
  static Type getter(const Defaults& defaults = Defaults::standard());          \
  static void setter(Type value, Defaults& defaults = Defaults::standard());

  ORVANE_SETTINGS_ACCESSOR(bool, needsDefaultWorkspacePopulation, setNeedsDefaultWorkspacePopulation)
  ORVANE_SETTINGS_ACCESSOR(std::optional<CanonicalFileURL>, defaultWorkspaceFolder, setDefaultWorkspaceFolder)
  ORVANE_SETTINGS_ACCESSOR(std::optional<CanonicalFileURL>, lastChosenDefaultWorkspaceFolder,
                           setLastChosenDefaultWorkspaceFolder)
  ORVANE_SETTINGS_ACCESSOR(bool, usesDefaultFolder, setUsesDefaultFolder)
  ORVANE_SETTINGS_ACCESSOR(bool, autoSortTodos, setAutoSortTodos)
  ORVANE_SETTINGS_ACCESSOR(bool, hideMarkdown, setHideMarkdown)
  ORVANE_SETTINGS_ACCESSOR(bool, typewriterMode, setTypewriterMode)
  ORVANE_SETTINGS_ACCESSOR(bool, usesTranslucentSidebar, setUsesTranslucentSidebar)
  ORVANE_SETTINGS_ACCESSOR(bool, showsFileExtensions, setShowsFileExtensions)
  ORVANE_SETTINGS_ACCESSOR(WorkspaceSortOrder::Key, workspaceSortKey, setWorkspaceSortKey)
  ORVANE_SETTINGS_ACCESSOR(WorkspaceSortOrder::Direction, workspaceSortDirection, setWorkspaceSortDirection)
  ORVANE_SETTINGS_ACCESSOR(bool, workspaceGroupsFoldersFirst, setWorkspaceGroupsFoldersFirst)
  ORVANE_SETTINGS_ACCESSOR(WorkspacePermanentFilter::VisibleDocuments, workspaceVisibleDocuments,
                           setWorkspaceVisibleDocuments)
  ORVANE_SETTINGS_ACCESSOR(bool, workspaceShowsHiddenFiles, setWorkspaceShowsHiddenFiles)
  ORVANE_SETTINGS_ACCESSOR(AssetFolder, assetFolder, setAssetFolder)
  ORVANE_SETTINGS_ACCESSOR(std::string, editorFont, setEditorFont)
  ORVANE_SETTINGS_ACCESSOR(std::string, editorHeadingFont, setEditorHeadingFont)
  ORVANE_SETTINGS_ACCESSOR(std::string, editorCodeFont, setEditorCodeFont)
  ORVANE_SETTINGS_ACCESSOR(std::int64_t, editorFontSize, setEditorFontSize)
  ORVANE_SETTINGS_ACCESSOR(float, editorLineHeight, setEditorLineHeight)
  ORVANE_SETTINGS_ACCESSOR(std::int64_t, editorLineWidth, setEditorLineWidth)
  ORVANE_SETTINGS_ACCESSOR(float, editorParagraphSpacing, setEditorParagraphSpacing)
  ORVANE_SETTINGS_ACCESSOR(float, editorParagraphIndent, setEditorParagraphIndent)
#undef ORVANE_SETTINGS_ACCESSOR

  static std::string themeName(AppearanceSlot slot, const Defaults& defaults = Defaults::standard());
  static void setThemeName(std::string_view name, AppearanceSlot slot, Defaults& defaults = Defaults::standard());
};

}  // namespace orvane
