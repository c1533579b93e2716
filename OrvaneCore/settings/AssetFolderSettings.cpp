/*
 * Connects the asset folder rule in Settings to notifications: saving stores the rule, then posts
 * a message that observers unpack again.
 */
#include "OrvaneCore/settings/AssetFolderSettings.h"

#include "OrvaneCore/settings/Settings.h"
#include "Platform/MainExecutor.h"

namespace orvane {

std::optional<AssetFolderSettingsDidChange> AssetFolderSettingsDidChange::from(const platform::Notification& n) {
  // The key must be the one userInfo() writes; without an AssetFolder under it there is no
  // message.
  auto folder = platform::userInfoValue<AssetFolder>(n.userInfo, "assetFolder");
  if (!folder) return std::nullopt;
  return AssetFolderSettingsDidChange{*folder};
}

AssetFolderSettings& AssetFolderSettings::shared() {
  // Allocated once and never deleted, so the reference stays valid even during static destruction.
  static auto* settings = new AssetFolderSettings(platform::UserDefaults::standard());
  return *settings;
}

AssetFolder AssetFolderSettings::current() const { return Settings::assetFolder(userDefaults_); }

std::optional<AssetFolderName> AssetFolderSettings::customName() const {
  return AssetFolderName::make(Settings::textValue(Settings::Keys::assetFolderCustomName, userDefaults_));
}

void AssetFolderSettings::saveAndBroadcast(const AssetFolder& assetFolder, platform::NotificationCenter& center) {
  platform::MainExecutor::shared().assertCurrent();
  // Stored before posting, so an observer that calls current() already reads the new rule.
  Settings::setAssetFolder(assetFolder, userDefaults_);
  center.post(AssetFolderSettingsDidChange{assetFolder}, this);
}

}  // namespace orvane
