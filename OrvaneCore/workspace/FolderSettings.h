#pragma once
// A folder's remembered sort order and filter, and the announcement that they changed.

#include <optional>
#include <string_view>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

// An absent field is not part of the change.
struct FolderSettings {
  std::optional<WorkspaceSortOrder> sortOrder;
  std::optional<WorkspacePermanentFilter> permanentFilter;
  bool operator==(const FolderSettings&) const = default;
};

// Posted on the main thread with the entry settings store that was written as sender.
struct FolderSettingsDidChange {
  static constexpr std::string_view name = "FolderSettingsDidChange";
  CanonicalFileURL folder;
  FolderSettings settings;

  platform::UserInfo userInfo() const { return {{"folder", folder}, {"settings", settings}}; }
  // No value unless both entries are present with these types.
  static std::optional<FolderSettingsDidChange> from(const platform::Notification& notification) {
    auto folder = platform::userInfoValue<CanonicalFileURL>(notification.userInfo, "folder");
    auto settings = platform::userInfoValue<FolderSettings>(notification.userInfo, "settings");
    if (!folder || !settings) return std::nullopt;
    return FolderSettingsDidChange{*folder, *settings};
  }
};

}  // namespace orvane
