/*
 * Checks how a selection text becomes thresholds, and that a sink built from one obeys it.
 */
#include "Platform/Log.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(LogSelection, ParsesCategoryLevels) {
  // Only the first two items count: "bogus" is no level and ":info" has an empty category, so
  // "theme" falls back to error.
  auto selection = LogSelection::parse("workspace:debug,*:error,theme:bogus,:info");
  EXPECT_EQ(selection.threshold("workspace"), LogLevel::debug);
  EXPECT_EQ(selection.threshold("settings"), LogLevel::error);
  EXPECT_EQ(selection.threshold("theme"), LogLevel::error);  // unknown level ignored

  EXPECT_EQ(LogSelection::parse("").threshold("app"), LogLevel::notice);
  EXPECT_EQ(LogSelection::parse("info").threshold("app"), LogLevel::info);
  EXPECT_EQ(LogSelection::parse("*:off").threshold("app"), LogLevel::off);

  StderrLogSink sink(LogSelection::parse("*:off"));
  EXPECT_FALSE(sink.isEnabled(LogLevel::error, "app"));
}

}  // namespace
}  // namespace orvane::platform
