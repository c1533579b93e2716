#include "Platform/Appearance.h"

#include <gio/gio.h>

#include <chrono>

#include <gtest/gtest.h>

#include "testing/ScopedEnv.h"

namespace orvane::platform {
namespace {

TEST(Appearance, EachSourceReadsItsOwnSpelling) {
  struct Override {
    const char* value;
    std::optional<ColorScheme> scheme;
  } const kOverrides[] = {
      {"light", ColorScheme::preferLight},
      {"DARK", ColorScheme::preferDark},
      {"Dark", ColorScheme::preferDark},
      {"dim", std::nullopt},
      {"", std::nullopt},
      {" dark", std::nullopt},
  };
  for (const auto& c : kOverrides) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(colorSchemeFromOverride(c.value), c.scheme);
  }
  EXPECT_EQ(colorSchemeFromPortalValue(0), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromPortalValue(1), ColorScheme::preferDark);
  EXPECT_EQ(colorSchemeFromPortalValue(2), ColorScheme::preferLight);
  EXPECT_EQ(colorSchemeFromPortalValue(7), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromGSettingsValue("prefer-dark"), ColorScheme::preferDark);
  EXPECT_EQ(colorSchemeFromGSettingsValue("prefer-light"), ColorScheme::preferLight);
  EXPECT_EQ(colorSchemeFromGSettingsValue("default"), ColorScheme::noPreference);
  EXPECT_EQ(colorSchemeFromGSettingsValue("Prefer-Dark"), ColorScheme::noPreference);
}

void iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

// GSettings for real, over its in-memory back end, with no session bus to find a portal on.
TEST(Appearance, WithoutABusTheGSettingsPreferenceIsReadAndFollowed) {
  testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  testing::ScopedEnv unfixed("ORVANE_APPEARANCE", nullptr);
  if (!gsettingsColorScheme()) GTEST_SKIP() << "org.gnome.desktop.interface color-scheme is not installed";

  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_string(settings, "color-scheme", "prefer-dark");
  EXPECT_EQ(desktopColorScheme(), ColorScheme::preferDark);
  {
    testing::ScopedEnv fixed("ORVANE_APPEARANCE", "light");
    EXPECT_EQ(desktopColorScheme(), ColorScheme::preferLight) << "the override wins over the desktop";
  }

  std::vector<ColorScheme> heard;
  auto monitor = ColorSchemeMonitor::start([&](ColorScheme scheme) { heard.push_back(scheme); });
  g_settings_set_string(settings, "color-scheme", "default");
  iterateUntil([&] { return !heard.empty(); });
  EXPECT_EQ(heard, std::vector<ColorScheme>{ColorScheme::noPreference});

  monitor.reset();
  g_settings_set_string(settings, "color-scheme", "prefer-light");
  iterateUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(heard.size(), 1u) << "a released monitor hears nothing";
  g_object_unref(settings);
}

TEST(Appearance, TheApplicationAppearanceTellsItsObserversOfChanges) {
  setApplicationAppearance(Appearance::light);
  std::vector<Appearance> heard;
  auto token = observeApplicationAppearance([&](Appearance appearance) { heard.push_back(appearance); });
  setApplicationAppearance(Appearance::dark);
  setApplicationAppearance(Appearance::dark);
  setApplicationAppearance(Appearance::light);
  token.reset();
  setApplicationAppearance(Appearance::dark);
  EXPECT_EQ(heard, (std::vector<Appearance>{Appearance::dark, Appearance::light}));
  EXPECT_EQ(applicationAppearance(), Appearance::dark);
}

}  // namespace
}  // namespace orvane::platform
