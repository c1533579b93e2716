/*
 * Checks the preference accessors on separate stores, each passed explicitly because an accessor
 * called without one works on the standard user defaults. The tests cover built-in defaults,
 * unusable stored values, round trips, the asset folder rule and resets. Many write raw values or
 * read them back by key, which pins the stored format as well as the typed result.
 */
#include "OrvaneCore/settings/Settings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::UserDefaults;

TEST(Settings, FreshStoreAnswersTheBuiltInDefaults) {
  UserDefaults defaults("");  // nothing registered, nothing stored
  EXPECT_TRUE(Settings::hideMarkdown(defaults));
  EXPECT_EQ(Settings::editorFontSize(defaults), 15);
  EXPECT_FLOAT_EQ(Settings::editorLineHeight(defaults), 1.5f);
  EXPECT_EQ(Settings::themeName(AppearanceSlot::light, defaults), "nimbo");
  EXPECT_EQ(Settings::themeName(AppearanceSlot::dark, defaults), "dark");
  EXPECT_FALSE(Settings::defaultWorkspaceFolder(defaults));
  EXPECT_EQ(Settings::assetFolder(defaults), AssetFolder::besideDocument());
  // Pins the number of rows, so adding or removing a setting means changing it here too.
  EXPECT_EQ(Settings::defaultsTable().size(), 26u);

  Settings::registerDefaults(defaults);
  // object() also answers with registered defaults, while storedObject() sees only what was
  // written; the pair tells the two apart.
  EXPECT_EQ(defaults.object("editorCodeFont"), platform::DefaultsValue(std::string("RobotoMono-Regular")));
  EXPECT_FALSE(defaults.storedObject("editorCodeFont")) << "registered defaults are not written";
}

TEST(Settings, StoredValuesOfTheWrongTypeOrTextReadAsDefaults) {
  UserDefaults defaults("");
  // Two kinds of unusable value: "size" and "sideways" are text but name no enumerator, so the
  // accessor's value_or decides. The other five have a type the reader does not take, so the
  // built-in table decides.
  struct Case {
    const char* key;
    platform::DefaultsValue stored;
  } const kCases[] = {
      {"workspaceSortKey", std::string("size")},
      {"editorFont", true},
      {"hideMarkdown", std::string("yes")},
      {"editorFontSize", 15.9},
      {"editorLineHeight", std::string("1.5")},
      {"workspaceSortDirection", std::string("sideways")},
      {"workspaceVisibleDocuments", std::int64_t{1}},
  };
  for (const auto& c : kCases) defaults.set(c.key, c.stored);
  EXPECT_EQ(Settings::workspaceSortKey(defaults), WorkspaceSortOrder::Key::name);
  EXPECT_EQ(Settings::editorFont(defaults), "MossSansUI-Regular");
  EXPECT_TRUE(Settings::hideMarkdown(defaults));
  EXPECT_EQ(Settings::editorFontSize(defaults), 15) << "a fraction never truncates into an integer";
  EXPECT_FLOAT_EQ(Settings::editorLineHeight(defaults), 1.5f);
  EXPECT_EQ(Settings::workspaceSortDirection(defaults), WorkspaceSortOrder::Direction::ascending);
  EXPECT_EQ(Settings::workspaceVisibleDocuments(defaults), WorkspacePermanentFilter::VisibleDocuments::everything);

  // Replaces the text stored by the loop, which moves this key from the fallback to the integer
  // branch of floatValue.
  defaults.set("editorLineHeight", std::int64_t{2});
  EXPECT_FLOAT_EQ(Settings::editorLineHeight(defaults), 2.0f) << "a whole number is a float too";
}

TEST(Settings, TypedWritesRoundTrip) {
  UserDefaults defaults("");
  Settings::setWorkspaceSortKey(WorkspaceSortOrder::Key::modificationDate, defaults);
  Settings::setWorkspaceSortDirection(WorkspaceSortOrder::Direction::descending, defaults);
  Settings::setWorkspaceVisibleDocuments(WorkspacePermanentFilter::VisibleDocuments::markdownAndImages, defaults);
  // Compares the raw text, since a round trip through the accessors alone would not notice a
  // changed spelling that breaks stored preferences.
  EXPECT_EQ(defaults.object("workspaceSortKey"), platform::DefaultsValue(std::string("modificationDate")));
  EXPECT_EQ(Settings::workspaceSortDirection(defaults), WorkspaceSortOrder::Direction::descending);
  EXPECT_EQ(Settings::workspaceVisibleDocuments(defaults),
            WorkspacePermanentFilter::VisibleDocuments::markdownAndImages);

  Settings::setDefaultWorkspaceFolder(CanonicalFileURL::fromFilePath("/home/me/Notes"), defaults);
  EXPECT_EQ(Settings::defaultWorkspaceFolder(defaults)->path(), "/home/me/Notes");
  Settings::setDefaultWorkspaceFolder(std::nullopt, defaults);
  // Clearing leaves empty text in the store, and the next line shows that it reads as no folder.
  EXPECT_EQ(defaults.object("defaultWorkspaceFolderPath"), platform::DefaultsValue(std::string()));
  EXPECT_FALSE(Settings::defaultWorkspaceFolder(defaults));
  // Written by key to get past the typed setter; without a leading slash the path is refused.
  defaults.set("lastChosenDefaultWorkspaceFolderPath", std::string("relative/path"));
  EXPECT_FALSE(Settings::lastChosenDefaultWorkspaceFolder(defaults));

  // The float is widened to a double for storing and narrowed again on reading, which gives back
  // the same float.
  Settings::setEditorLineHeight(1.25f, defaults);
  EXPECT_FLOAT_EQ(Settings::editorLineHeight(defaults), 1.25f);
  Settings::setThemeName("solar", AppearanceSlot::dark, defaults);
  EXPECT_EQ(Settings::themeName(AppearanceSlot::dark, defaults), "solar");
}

TEST(Settings, AssetFolderRule) {
  UserDefaults defaults("");
  // AssetFolderName::make trims the surrounding spaces, so the name is stored as "media".
  Settings::setAssetFolder(AssetFolder::subfolder(*AssetFolderName::make("  media ")), defaults);
  EXPECT_EQ(defaults.object("assetFolderCustomName"), platform::DefaultsValue(std::string("media")));
  EXPECT_EQ(Settings::assetFolder(defaults), AssetFolder::subfolder(*AssetFolderName::make("media")));

  Settings::setAssetFolder(AssetFolder::subfolderNamedAfterDocument(), defaults);
  EXPECT_EQ(Settings::assetFolder(defaults), AssetFolder::subfolderNamedAfterDocument());
  EXPECT_EQ(defaults.object("assetFolderCustomName"), platform::DefaultsValue(std::string("media")))
      << "the custom name is kept for later";

  // Two ways to end at besideDocument: first a known rule with a name that is not valid, then a
  // rule word that assetFolder() does not know, where the custom name is not even read.
  defaults.set("assetFolder", std::string("customSubfolder"));
  defaults.set("assetFolderCustomName", std::string("../up"));
  EXPECT_EQ(Settings::assetFolder(defaults), AssetFolder::besideDocument());
  defaults.set("assetFolder", std::string("somewhereElse"));
  EXPECT_EQ(Settings::assetFolder(defaults), AssetFolder::besideDocument());
}

// Changes two keys inside the editor list and two outside it, so the test fails both if the reset
// misses one of the former and if it reaches one of the latter.
TEST(Settings, ResettingEditorSettingsLeavesOtherKeys) {
  UserDefaults defaults("");
  Settings::setEditorFontSize(20, defaults);
  Settings::setEditorFont("Serif", defaults);
  Settings::setThemeName("x", AppearanceSlot::light, defaults);
  Settings::setWorkspaceGroupsFoldersFirst(true, defaults);
  Settings::resetEditorDefaultSettings(defaults);
  EXPECT_EQ(Settings::editorFontSize(defaults), 15);
  EXPECT_EQ(Settings::editorFont(defaults), "MossSansUI-Regular");
  EXPECT_EQ(Settings::themeName(AppearanceSlot::light, defaults), "x");
  EXPECT_TRUE(Settings::workspaceGroupsFoldersFirst(defaults));
  // Removing the stored true lets the built-in false apply again.
  Settings::reset(Settings::Keys::workspaceGroupsFoldersFirst, defaults);
  EXPECT_FALSE(Settings::workspaceGroupsFoldersFirst(defaults));
}

}  // namespace
}  // namespace orvane
