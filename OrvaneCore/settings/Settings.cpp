/*
 * Maps typed preferences to and from a user defaults store. A read goes through one of four typed
 * readers, which take the store's answer if its type fits and otherwise look the key up in the
 * built-in table. The accessors for enums, folders and the asset folder rule then parse the text
 * and have their own answer for text they cannot use. Writes convert to bool, text, 64-bit integer
 * or double and go straight to the store. The constant table is the only state kept here, so no
 * call has to come first.
 */
#include "OrvaneCore/settings/Settings.h"

#include <cmath>
#include <map>

namespace orvane {
namespace {

using platform::DefaultsValue;
using K = Settings::Keys;

std::string key(std::string_view k) { return std::string(k); }

std::optional<CanonicalFileURL> folderAt(std::string_view keyName, const Settings::Defaults& defaults) {
  std::string stored = Settings::textValue(keyName, defaults);
  // The empty test must come before front(), which is undefined on an empty string. Empty text is
  // both the built-in default and what setFolder writes for no folder; a relative path such as
  // "relative/path" also reads as no folder.
  if (stored.empty() || stored.front() != '/') return std::nullopt;
  return CanonicalFileURL::fromFilePath(stored);
}

void setFolder(std::string_view keyName, const std::optional<CanonicalFileURL>& folder,
               Settings::Defaults& defaults) {
  // Clearing a folder writes empty text and does not remove the key, so the key still has a stored
  // value afterwards.
  defaults.set(key(keyName), folder ? folder->path() : std::string());
}

}  // namespace

const std::vector<Settings::Default>& Settings::defaultsTable() {
  // The type of each value decides which reader can fall back on it. The explicit std::int64_t{15}
  // serves integerValue, while 1.5 and 0.0 are doubles for floatValue; a float setting listed with
  // an integer here would fall back to 0.0f.
  static const std::vector<Default> table{
      {K::needsDefaultWorkspacePopulation, true},
      {K::defaultWorkspaceFolderPath, std::string()},
      {K::lastChosenDefaultWorkspaceFolderPath, std::string()},
      {K::usesDefaultFolder, true},
      {K::autoSortTodos, true},
      {K::hideMarkdown, true},
      {K::typewriterMode, false},
      {K::usesTranslucentSidebar, true},
      {K::showsFileExtensions, false},
      {K::workspaceSortKey, std::string("name")},
      {K::workspaceSortDirection, std::string("ascending")},
      {K::workspaceGroupsFoldersFirst, false},
      {K::workspaceVisibleDocuments, std::string("everything")},
      {K::workspaceShowsHiddenFiles, false},
      {K::assetFolder, std::string("besideDocument")},
      {K::assetFolderCustomName, std::string("assets")},
      {K::editorFont, std::string("MossSansUI-Regular")},
      {K::editorHeadingFont, std::string("MossSansUIHeading-Regular")},
      {K::editorCodeFont, std::string("RobotoMono-Regular")},
      {K::editorFontSize, std::int64_t{15}},
      {K::editorLineHeight, 1.5},
      {K::editorLineWidth, std::int64_t{48}},
      {K::editorParagraphSpacing, 0.0},
      {K::editorParagraphIndent, 0.0},
      {K::lightAppearanceTheme, std::string("nimbo")},
      {K::darkAppearanceTheme, std::string("dark")},
  };
  return table;
}

std::optional<DefaultsValue> Settings::builtInDefault(std::string_view keyName) {
  // Keys are compared by content, so a caller's own string finds its row as well as a Keys
  // constant does.
  for (const auto& row : defaultsTable()) {
    if (row.key == keyName) return row.value;
  }
  return std::nullopt;
}

void Settings::registerDefaults(Defaults& defaults) {
  std::map<std::string, DefaultsValue> values;
  // emplace keeps the first row of a key, just as builtInDefault finds the first, so the two would
  // agree even if a key were listed twice.
  for (const auto& row : defaultsTable()) values.emplace(key(row.key), row.value);
  defaults.registerDefaults(values);
}

void Settings::reset(std::string_view keyName, Defaults& defaults) { defaults.remove(key(keyName)); }

void Settings::resetEditorDefaultSettings(Defaults& defaults) {
  // Nothing derives this list from the table; a new typography key has to be added here by hand to
  // take part in the reset.
  for (auto k : {K::editorFont, K::editorHeadingFont, K::editorCodeFont, K::editorFontSize,
                 K::editorLineHeight, K::editorLineWidth, K::editorParagraphSpacing,
                 K::editorParagraphIndent}) {
    defaults.remove(key(k));
  }
}

// The pattern of the typed readers: a value of the right type from the store wins, then a table
// row of the right type, then a neutral value, here false. The text "yes" under hideMarkdown
// therefore reads as true, its built-in default.
bool Settings::boolValue(std::string_view keyName, const Defaults& defaults) {
  if (auto value = defaults.object(key(keyName)); value && std::holds_alternative<bool>(*value)) {
    return std::get<bool>(*value);
  }
  auto fallback = builtInDefault(keyName);
  return fallback && std::holds_alternative<bool>(*fallback) && std::get<bool>(*fallback);
}

// Checks the type but not the content: any text in the store is returned as it is, so accessors
// that expect certain words must validate them themselves.
std::string Settings::textValue(std::string_view keyName, const Defaults& defaults) {
  if (auto value = defaults.object(key(keyName)); value && std::holds_alternative<std::string>(*value)) {
    return std::get<std::string>(*value);
  }
  auto fallback = builtInDefault(keyName);
  return fallback && std::holds_alternative<std::string>(*fallback) ? std::get<std::string>(*fallback)
                                                                      : std::string();
}

// A double is not converted: 15.9 stored as the editor font size counts as another type and reads
// as the built-in 15.
std::int64_t Settings::integerValue(std::string_view keyName, const Defaults& defaults) {
  if (auto value = defaults.object(key(keyName)); value && std::holds_alternative<std::int64_t>(*value)) {
    return std::get<std::int64_t>(*value);
  }
  auto fallback = builtInDefault(keyName);
  return fallback && std::holds_alternative<std::int64_t>(*fallback) ? std::get<std::int64_t>(*fallback) : 0;
}

float Settings::floatValue(std::string_view keyName, const Defaults& defaults) {
  if (auto value = defaults.object(key(keyName))) {
    // A whole number is a float too; a non-finite or out-of-range one is not a usable value.
    if (std::holds_alternative<double>(*value)) {
      double d = std::get<double>(*value);
      // The bound lies just under the largest float, about 3.4028e38, because converting a double
      // beyond a float's range is undefined. A value that fails falls through to the built-in
      // default, so 1e39 stored as the line height reads as 1.5f.
      if (std::isfinite(d) && std::fabs(d) <= 3.4e38) return static_cast<float>(d);
    } else if (std::holds_alternative<std::int64_t>(*value)) {
      // Needs no range test, since every 64-bit integer lies within a float's range; large ones
      // may be rounded.
      return static_cast<float>(std::get<std::int64_t>(*value));
    }
  }
  // Only a double row counts here. For editorFontSize, whose row holds an integer, an absent value
  // gives 0.0f and not 15.
  auto fallback = builtInDefault(keyName);
  return fallback && std::holds_alternative<double>(*fallback) ? static_cast<float>(std::get<double>(*fallback))
                                                                : 0.0f;
}

// The getter's name is also the name of its Keys constant, so the two must be spelled alike. These
// macros define what ORVANE_SETTINGS_ACCESSOR declares in the header, and a new setting needs a
// line in both places. The float variant widens to double when storing, the type that floatValue
// and the table use.
#define ORVANE_BOOL_ACCESSOR(getter, setter)                                                   \
  bool Settings::getter(const Defaults& defaults) { return boolValue(K::getter, defaults); } \
  void Settings::setter(bool value, Defaults& defaults) { defaults.set(key(K::getter), value); }

ORVANE_BOOL_ACCESSOR(needsDefaultWorkspacePopulation, setNeedsDefaultWorkspacePopulation)
ORVANE_BOOL_ACCESSOR(usesDefaultFolder, setUsesDefaultFolder)
ORVANE_BOOL_ACCESSOR(autoSortTodos, setAutoSortTodos)
ORVANE_BOOL_ACCESSOR(hideMarkdown, setHideMarkdown)
ORVANE_BOOL_ACCESSOR(typewriterMode, setTypewriterMode)
ORVANE_BOOL_ACCESSOR(usesTranslucentSidebar, setUsesTranslucentSidebar)
ORVANE_BOOL_ACCESSOR(showsFileExtensions, setShowsFileExtensions)
ORVANE_BOOL_ACCESSOR(workspaceGroupsFoldersFirst, setWorkspaceGroupsFoldersFirst)
ORVANE_BOOL_ACCESSOR(workspaceShowsHiddenFiles, setWorkspaceShowsHiddenFiles)
#undef ORVANE_BOOL_ACCESSOR

#define ORVANE_TEXT_ACCESSOR(getter, setter)                                                        \
  std::string Settings::getter(const Defaults& defaults) { return textValue(K::getter, defaults); } \
  void Settings::setter(std::string value, Defaults& defaults) { defaults.set(key(K::getter), std::move(value)); }

ORVANE_TEXT_ACCESSOR(editorFont, setEditorFont)
ORVANE_TEXT_ACCESSOR(editorHeadingFont, setEditorHeadingFont)
ORVANE_TEXT_ACCESSOR(editorCodeFont, setEditorCodeFont)
#undef ORVANE_TEXT_ACCESSOR

#define ORVANE_INTEGER_ACCESSOR(getter, setter)                                                        \
  std::int64_t Settings::getter(const Defaults& defaults) { return integerValue(K::getter, defaults); } \
  void Settings::setter(std::int64_t value, Defaults& defaults) { defaults.set(key(K::getter), value); }

ORVANE_INTEGER_ACCESSOR(editorFontSize, setEditorFontSize)
ORVANE_INTEGER_ACCESSOR(editorLineWidth, setEditorLineWidth)
#undef ORVANE_INTEGER_ACCESSOR

#define ORVANE_FLOAT_ACCESSOR(getter, setter)                                                 \
  float Settings::getter(const Defaults& defaults) { return floatValue(K::getter, defaults); } \
  void Settings::setter(float value, Defaults& defaults) {                                    \
    defaults.set(key(K::getter), static_cast<double>(value));                                 \
  }

ORVANE_FLOAT_ACCESSOR(editorLineHeight, setEditorLineHeight)
ORVANE_FLOAT_ACCESSOR(editorParagraphSpacing, setEditorParagraphSpacing)
ORVANE_FLOAT_ACCESSOR(editorParagraphIndent, setEditorParagraphIndent)
#undef ORVANE_FLOAT_ACCESSOR

std::optional<CanonicalFileURL> Settings::defaultWorkspaceFolder(const Defaults& defaults) {
  return folderAt(K::defaultWorkspaceFolderPath, defaults);
}
void Settings::setDefaultWorkspaceFolder(std::optional<CanonicalFileURL> folder, Defaults& defaults) {
  setFolder(K::defaultWorkspaceFolderPath, folder, defaults);
}
std::optional<CanonicalFileURL> Settings::lastChosenDefaultWorkspaceFolder(const Defaults& defaults) {
  return folderAt(K::lastChosenDefaultWorkspaceFolderPath, defaults);
}
void Settings::setLastChosenDefaultWorkspaceFolder(std::optional<CanonicalFileURL> folder, Defaults& defaults) {
  setFolder(K::lastChosenDefaultWorkspaceFolderPath, folder, defaults);
}

WorkspaceSortOrder::Key Settings::workspaceSortKey(const Defaults& defaults) {
  // There are two fallbacks: textValue covers an absent value or one of another type, and value_or
  // covers text that names no sort key, such as "size".
  return sortKeyFromRawValue(textValue(K::workspaceSortKey, defaults)).value_or(WorkspaceSortOrder::Key::name);
}
void Settings::setWorkspaceSortKey(WorkspaceSortOrder::Key value, Defaults& defaults) {
  // Stores the raw text and not the enumerator's number, so reordering the enum does not change
  // what a stored preference means.
  defaults.set(key(K::workspaceSortKey), std::string(rawValue(value)));
}

WorkspaceSortOrder::Direction Settings::workspaceSortDirection(const Defaults& defaults) {
  // Unknown text such as "sideways" passes textValue and becomes ascending only at value_or.
  return sortDirectionFromRawValue(textValue(K::workspaceSortDirection, defaults))
      .value_or(WorkspaceSortOrder::Direction::ascending);
}
void Settings::setWorkspaceSortDirection(WorkspaceSortOrder::Direction value, Defaults& defaults) {
  defaults.set(key(K::workspaceSortDirection), std::string(rawValue(value)));
}

WorkspacePermanentFilter::VisibleDocuments Settings::workspaceVisibleDocuments(const Defaults& defaults) {
  // A stored integer never gets as far as parsing: textValue already replaces it with
  // "everything".
  return visibleDocumentsFromRawValue(textValue(K::workspaceVisibleDocuments, defaults))
      .value_or(WorkspacePermanentFilter::VisibleDocuments::everything);
}
void Settings::setWorkspaceVisibleDocuments(WorkspacePermanentFilter::VisibleDocuments value, Defaults& defaults) {
  defaults.set(key(K::workspaceVisibleDocuments), std::string(rawValue(value)));
}

// The words compared here must match those setAssetFolder writes; they differ from the names of
// the AssetFolder cases. Any other text, an unknown word included, ends at besideDocument.
AssetFolder Settings::assetFolder(const Defaults& defaults) {
  std::string stored = textValue(K::assetFolder, defaults);
  if (stored == "documentNameSubfolder") return AssetFolder::subfolderNamedAfterDocument();
  if (stored == "customSubfolder") {
    // The name is checked on each read because the key can be written without the typed setter.
    // "../up" is no valid name, so the rule falls back to besideDocument.
    if (auto name = AssetFolderName::make(textValue(K::assetFolderCustomName, defaults))) {
      return AssetFolder::subfolder(*name);
    }
  }
  return AssetFolder::besideDocument();
}

// Just the subfolder case touches the custom name key. The last name therefore outlives a switch
// to another rule, and AssetFolderSettings::customName can still return it.
void Settings::setAssetFolder(AssetFolder value, Defaults& defaults) {
  switch (value.kind()) {
    case AssetFolder::Case::besideDocument: defaults.set(key(K::assetFolder), std::string("besideDocument")); break;
    case AssetFolder::Case::subfolderNamedAfterDocument:
      defaults.set(key(K::assetFolder), std::string("documentNameSubfolder"));
      break;
    case AssetFolder::Case::subfolder:
      defaults.set(key(K::assetFolder), std::string("customSubfolder"));
      // The dereference relies on this kind having a name.
      defaults.set(key(K::assetFolderCustomName), value.subfolderName()->name());
      break;
  }
}

// Returns the name without checking that such a theme exists; OrvaneThemeManager::loadChosenTheme
// handles one that is missing.
std::string Settings::themeName(AppearanceSlot slot, const Defaults& defaults) {
  return textValue(slot == AppearanceSlot::light ? K::lightAppearanceTheme : K::darkAppearanceTheme, defaults);
}

void Settings::setThemeName(std::string_view name, AppearanceSlot slot, Defaults& defaults) {
  defaults.set(key(slot == AppearanceSlot::light ? K::lightAppearanceTheme : K::darkAppearanceTheme),
               std::string(name));
}

}  // namespace orvane
