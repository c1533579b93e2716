#pragma once
// The application-wide asset folder rule in the user defaults, announced when saved.

#include <optional>
#include <string_view>

#include "OrvaneCore/assets/AssetFolder.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

namespace orvane {

struct AssetFolderSettingsDidChange {
  static constexpr std::string_view name = "AssetFolderSettingsDidChange";
  AssetFolder assetFolder = AssetFolder::defaultFolder();

  platform::UserInfo userInfo() const { return {{"assetFolder", assetFolder}}; }
  static std::optional<AssetFolderSettingsDidChange> from(const platform::Notification& notification);
};

class AssetFolderSettings {
 public:
  // The process-wide instance over the standard user defaults.
  static AssetFolderSettings& shared();
  explicit AssetFolderSettings(platform::UserDefaults& userDefaults) : userDefaults_(userDefaults) {}

  platform::UserDefaults& userDefaults() const { return userDefaults_; }
  AssetFolder current() const;
  // The stored custom name, when it is a valid folder name.
  std::optional<AssetFolderName> customName() const;
  // Stores the rule, then posts AssetFolderSettingsDidChange with this object as sender.
  // Main thread.
  void saveAndBroadcast(const AssetFolder& assetFolder,
                        platform::NotificationCenter& center = platform::NotificationCenter::shared());

 private:
  platform::UserDefaults& userDefaults_;
};

}  // namespace orvane
