#pragma once
// The application-wide presentation of workspaces (file extensions shown, default sort
// order and filter), read from and written to the user defaults, and announced when saved.

#include <memory>
#include <optional>
#include <string_view>

#include "OrvaneCore/entries/WorkspaceSortOrder.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

namespace orvane {

struct WorkspacePresentation {
  bool showsFileExtensions = false;
  WorkspaceSortOrder sortOrder;
  WorkspacePermanentFilter permanentFilter;
  bool operator==(const WorkspacePresentation&) const = default;
};

struct WorkspacePresentationSettingsDidChange {
  static constexpr std::string_view name = "WorkspacePresentationSettingsDidChange";
  WorkspacePresentation presentation;

  platform::UserInfo userInfo() const { return {{"presentation", presentation}}; }
  // No message when "presentation" is missing or of another type.
  static std::optional<WorkspacePresentationSettingsDidChange> from(const platform::Notification& notification);
};

class WorkspacePresentationSettings {
 public:
  // The process-wide instance over the standard user defaults.
  static WorkspacePresentationSettings& shared();
  explicit WorkspacePresentationSettings(platform::UserDefaults& userDefaults) : userDefaults_(userDefaults) {}

  platform::UserDefaults& userDefaults() const { return userDefaults_; }

  // Assembled from the six keys; a missing or mistyped value reads as its default.
  WorkspacePresentation current() const;
  // Writes the six keys, then posts WorkspacePresentationSettingsDidChange with this object
  // as sender. Main thread.
  void saveAndBroadcast(const WorkspacePresentation& presentation,
                        platform::NotificationCenter& center = platform::NotificationCenter::shared());

 private:
  platform::UserDefaults& userDefaults_;
};

}  // namespace orvane
