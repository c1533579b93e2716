/*
 * Checks that saving an asset folder rule stores it and reaches an observer registered for the
 * same sender, using a notification center of its own.
 */
#include "OrvaneCore/settings/AssetFolderSettings.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AssetFolderSettings, SavesAndAnnouncesTheRule) {
  platform::UserDefaults defaults("");
  AssetFolderSettings settings(defaults);
  EXPECT_EQ(settings.current(), AssetFolder::besideDocument());
  EXPECT_EQ(settings.customName(), AssetFolderName::make("assets"));

  platform::NotificationCenter center;
  std::optional<AssetFolder> heard;
  auto observation = center.observe<AssetFolderSettingsDidChange>(
      &settings, [&](const AssetFolderSettingsDidChange& m) { heard = m.assetFolder; });
  auto media = AssetFolder::subfolder(*AssetFolderName::make("media"));
  settings.saveAndBroadcast(media, center);
  EXPECT_EQ(heard, media);
  EXPECT_EQ(settings.current(), media);
  EXPECT_EQ(settings.customName(), AssetFolderName::make("media"));
  // Stored behind the setter's back: a name of two dots is text, but AssetFolderName rejects it,
  // so customName() is empty instead of falling back to "assets".
  defaults.set("assetFolderCustomName", std::string(".."));
  EXPECT_FALSE(settings.customName());
}

}  // namespace
}  // namespace orvane
