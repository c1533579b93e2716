/*
 * Checks that presentation settings fall back to defaults on unusable stored texts, and that
 * saving comes before announcing. Each test makes its own UserDefaults, and the second its own
 * NotificationCenter, so the shared instances are not involved.
 */
#include "OrvaneCore/workspace/WorkspacePresentation.h"

#include <gtest/gtest.h>

#include "OrvaneCore/settings/Settings.h"

namespace orvane {
namespace {

TEST(WorkspacePresentationSettings, ReadsDefaultsAndToleratesUnknownTexts) {
  platform::UserDefaults defaults("");
  WorkspacePresentationSettings settings(defaults);
  EXPECT_EQ(settings.current(), WorkspacePresentation{});
  defaults.set("workspaceSortKey", std::string("Name"));
  defaults.set("workspaceSortDirection", std::string("down"));
  defaults.set("workspaceShowsHiddenFiles", std::string("yes"));
  EXPECT_EQ(settings.current(), WorkspacePresentation{}) << "capitalised or unknown texts read as defaults";
  // The stored "down" has to go as well: the point here is a key with no value, which falls
  // through to the registered one.
  defaults.registerDefaults({{"workspaceSortDirection", std::string("descending")}});
  defaults.remove("workspaceSortDirection");
  EXPECT_EQ(settings.current().sortOrder.direction, WorkspaceSortOrder::Direction::descending)
      << "a missing value takes the registered default";
}

TEST(WorkspacePresentationSettings, SavesThenAnnouncesWithItselfAsSender) {
  platform::UserDefaults defaults("");
  WorkspacePresentationSettings settings(defaults);
  platform::NotificationCenter center;
  std::optional<WorkspacePresentation> heard;
  auto observation = center.observe<WorkspacePresentationSettingsDidChange>(
      &settings, [&](const WorkspacePresentationSettingsDidChange& m) {
        heard = m.presentation;
        EXPECT_EQ(settings.current(), m.presentation) << "already saved when announced";
      });
  WorkspacePresentation p{true,
                          {WorkspaceSortOrder::Key::kind, WorkspaceSortOrder::Direction::descending, true},
                          {WorkspacePermanentFilter::VisibleDocuments::markdownOnly, true}};
  settings.saveAndBroadcast(p, center);
  // heard starts empty, so this comparison also fails when the observer was not called at all.
  EXPECT_EQ(heard, p);
  EXPECT_EQ(settings.current(), p);
  // A notification with an empty userInfo has no "presentation" to unpack, so from() gives
  // nullopt.
  EXPECT_FALSE(WorkspacePresentationSettingsDidChange::from(platform::Notification{"x", nullptr, {}}));
}

}  // namespace
}  // namespace orvane
