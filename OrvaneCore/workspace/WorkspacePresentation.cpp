/*
 * Converts between the stored user defaults and one WorkspacePresentation value. Nothing is cached
 * here: current() reads each field through Settings again, and saveAndBroadcast() writes the same
 * fields back before posting the change message. On the receiving side, from() unpacks the value
 * that userInfo() put under "presentation", so those two have to agree on the key and the type.
 */
#include "OrvaneCore/workspace/WorkspacePresentation.h"

#include "OrvaneCore/settings/Settings.h"
#include "Platform/MainExecutor.h"

namespace orvane {

std::optional<WorkspacePresentationSettingsDidChange> WorkspacePresentationSettingsDidChange::from(
    const platform::Notification& notification) {
  auto presentation = platform::userInfoValue<WorkspacePresentation>(notification.userInfo, "presentation");
  if (!presentation) return std::nullopt;
  return WorkspacePresentationSettingsDidChange{*presentation};
}

WorkspacePresentationSettings& WorkspacePresentationSettings::shared() {
  // Allocated once on first use and not deleted, so references to it stay valid even while other
  // statics are destroyed at exit.
  static auto* settings = new WorkspacePresentationSettings(platform::UserDefaults::standard());
  return *settings;
}

WorkspacePresentation WorkspacePresentationSettings::current() const {
  WorkspacePresentation p;
  p.showsFileExtensions = Settings::showsFileExtensions(userDefaults_);
  p.sortOrder.key = Settings::workspaceSortKey(userDefaults_);
  p.sortOrder.direction = Settings::workspaceSortDirection(userDefaults_);
  p.sortOrder.groupsFoldersFirst = Settings::workspaceGroupsFoldersFirst(userDefaults_);
  p.permanentFilter.visibleDocuments = Settings::workspaceVisibleDocuments(userDefaults_);
  p.permanentFilter.includesHiddenFiles = Settings::workspaceShowsHiddenFiles(userDefaults_);
  return p;
}

void WorkspacePresentationSettings::saveAndBroadcast(const WorkspacePresentation& p,
                                                     platform::NotificationCenter& center) {
  platform::MainExecutor::shared().assertCurrent();
  Settings::setShowsFileExtensions(p.showsFileExtensions, userDefaults_);
  Settings::setWorkspaceSortKey(p.sortOrder.key, userDefaults_);
  Settings::setWorkspaceSortDirection(p.sortOrder.direction, userDefaults_);
  Settings::setWorkspaceGroupsFoldersFirst(p.sortOrder.groupsFoldersFirst, userDefaults_);
  Settings::setWorkspaceVisibleDocuments(p.permanentFilter.visibleDocuments, userDefaults_);
  Settings::setWorkspaceShowsHiddenFiles(p.permanentFilter.includesHiddenFiles, userDefaults_);
  // Posted last: an observer that calls current() on the sender then reads the values the message
  // carries.
  center.post(WorkspacePresentationSettingsDidChange{p}, this);
}

}  // namespace orvane
