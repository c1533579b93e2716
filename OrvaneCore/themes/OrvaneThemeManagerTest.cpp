/*
 * Exercises the theme manager on small JSON themes written to a temporary folder, then looks at
 * the current theme, the stored preferences, the captured log lines or the application appearance.
 * The fixture's manager uses that folder as its main bundle, so loads with and without a bundle
 * argument see the same files. The application appearance and the ORVANE_APPEARANCE variable
 * belong to the process rather than to the fixture, so tests that depend on them set them first.
 * Most tests run a table of cases through one manager, which is why the loops reset the current
 * theme, the preferences or the counters before they act.
 */
#include "OrvaneCore/themes/OrvaneThemeManager.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "OrvaneCore/settings/Settings.h"
#include "testing/CapturingLogSink.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

using platform::Appearance;
using platform::ColorScheme;
using platform::DataFolder;
using themekit::ThemeValue;

// The top-level "name" is what currentName() reads, so a test can tell which file was loaded from
// its content, independently of the file name.
constexpr const char* kLight = R"({"editor": {"background color": "#fdfdfc", "text size": 15}, "name": "nimbo"})";
constexpr const char* kDark = R"({"editor": {"background color": "#1d1e22"}, "name": "dark"})";

class OrvaneThemeManagerTest : public ::testing::Test {
 protected:
  // Takes the name as loadThemeNamed does and adds the extension. Writing a name again replaces
  // the file, which several tests rely on.
  void write(const std::string& name, std::string_view json) { dir.write(name + ".theme", json); }
  // Null both when no theme is current and when the key path is absent, so only dereference the
  // result after a load has been asserted.
  const ThemeValue* current(std::string_view keyPath) const {
    return manager.currentTheme() ? manager.currentTheme()->valueForKeyPath(keyPath) : nullptr;
  }
  // An empty string stands for no current theme as well as for a theme without a "name" string.
  std::string currentName() const {
    auto name = manager.currentTheme() ? manager.currentTheme()->stringForKeyPath("name") : std::nullopt;
    return name.value_or("");
  }

  // Declaration order matters: the bundle is built from the folder, and the manager keeps a
  // reference to the preferences, so they must be constructed before it and destroyed after it.
  testing::TempDir dir;
  DataFolder bundle{dir.path()};
  platform::UserDefaults defaults{""};
  OrvaneThemeManager manager{defaults, bundle};
};

TEST_F(OrvaneThemeManagerTest, ADerivedThemeIsLaidOverItsBaseOneLevelDeep) {
  write("grand", R"({"editor": {"background color": "#ffffff", "link": {"color": "#0000ff"}}, "g": 0})");
  write("base", R"({"meta": {"base theme": "grand"}, "editor": {"text color": "#222222",
                    "link": {"color": "#00ff00", "underline": false}, "quote": {"indent": 2}}, "b": 1})");
  write("child", R"({"meta": {"base theme": "base"}, "editor": {"link": {"color": "#ff0000"}, "quote": {},
                     "text size": 30}, "c": 2})");
  ASSERT_TRUE(manager.loadThemeNamed("child", bundle));
  // The whole JSON is compared, so a stray key fails too. "underline" comes from the base while
  // the link colour is the child's, and "background color" is absent because only "grand" sets it.
  // The fonts and multipliers are in none of the files: they are the preferences' defaults.
  EXPECT_EQ(manager.currentTheme()->json(), ThemeValue::parse(R"({
      "meta": {"base theme": "base"},
      "editor": {"text color": "#222222", "link": {"color": "#ff0000", "underline": false}, "quote": {},
                 "text size": 15, "text font": "MossSansUI-Regular",
                 "headers": {"font": "MossSansUIHeading-Regular"}, "code": {"font": "RobotoMono-Regular"},
                 "line height multiplier": 1.5, "line width multiplier": 48,
                 "paragraph spacing multiplier": 0.0, "paragraph indent multiplier": 0.0},
      "b": 1, "c": 2})"))
      << "the base's own base is not followed; an empty group replaces the base's; the size is the user's";
}

TEST_F(OrvaneThemeManagerTest, NamedLoadsFailWithoutChangingTheCurrentTheme) {
  write("nimbo", kLight);
  write("orphan", R"({"meta": {"base theme": "gone"}})");
  write("broken", R"({"editor": )");
  write("on broken", R"({"meta": {"base theme": "broken"}})");
  // Naming itself as base ends after one level, because the base is read without following its own
  // base.
  write("self", R"({"meta": {"base theme": "self"}, "name": "self"})");
  // A base name that is not a string counts as no base, so this theme loads on its own.
  write("odd base", R"({"meta": {"base theme": 5}, "name": "odd base"})");
  // The file name is stored decomposed, as "e" plus a combining accent. The table asks for it in
  // both the composed and the decomposed form, and both must find it.
  write("Cafe\u0301", R"({"name": "cafe"})");
  ASSERT_TRUE(manager.loadThemeNamed("nimbo", bundle));

  struct Case {
    const char* name;
    std::optional<ThemeError> error;  // none: loads, and is current
    const char* loaded;
  } const kCases[] = {
      {"nope", ThemeError::missing("nope"), nullptr},
      {"orphan", ThemeError::missing("gone"), nullptr},
      {"broken", ThemeError::unreadable(dir / "broken.theme"), nullptr},
      {"on broken", ThemeError::unreadable(dir / "broken.theme"), nullptr},
      {"self", std::nullopt, "self"},
      {"odd base", std::nullopt, "odd base"},
      {"Caf\u00e9", std::nullopt, "cafe"},
      {"Cafe\u0301", std::nullopt, "cafe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a freshly loaded "nimbo", so a theme left by the case before cannot
    // be mistaken for this one's result.
    ASSERT_TRUE(manager.loadThemeNamed("nimbo", bundle));
    auto before = manager.currentTheme();
    auto loaded = manager.loadThemeNamed(c.name, bundle);
    if (c.error) {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error(), *c.error) << loaded.error().describe();
      // Compares the pointer: a failed load must leave the very same theme object current, not an
      // equal copy.
      EXPECT_EQ(manager.currentTheme(), before);
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a successful result.
      ASSERT_TRUE(loaded) << loaded.error().describe();
      EXPECT_EQ(currentName(), c.loaded);
    }
  }
}

TEST_F(OrvaneThemeManagerTest, TheUserPreferencesOverrideTheFileWithTheirOwnTypes) {
  // Each value here conflicts with a preference: 30 against 21, "Serif" against the default font,
  // 2 against 1.1. None of the file's values may survive.
  write("big", R"({"editor": {"text size": 30, "text font": "Serif", "line height multiplier": 2}})");
  Settings::setEditorFontSize(21, defaults);
  Settings::setEditorLineHeight(1.1f, defaults);
  Settings::setEditorCodeFont("Noto Sans Mono", defaults);
  ASSERT_TRUE(manager.loadThemeNamed("big", bundle));
  EXPECT_EQ(*current("editor.text size"), 21);
  // The number's type is checked apart from its value: sizes and line widths stay integers, while
  // the multipliers below stay floating point even when whole, such as 0.0.
  EXPECT_TRUE(current("editor.text size")->is_number_integer());
  EXPECT_EQ(*current("editor.line height multiplier"), 1.1) << "the float as written, not 1.100000023841858";
  EXPECT_TRUE(current("editor.line width multiplier")->is_number_integer());
  EXPECT_TRUE(current("editor.paragraph indent multiplier")->is_number_float());
  EXPECT_EQ(*current("editor.text font"), "MossSansUI-Regular");
  EXPECT_EQ(*current("editor.code.font"), "Noto Sans Mono");
}

TEST_F(OrvaneThemeManagerTest, AChosenThemeThatIsGoneGivesWayToTheSlotsDefault) {
  write("nimbo", kLight);
  write("orphan", R"({"meta": {"base theme": "gone"}})");
  write("broken", "[");
  struct Case {
    const char* name;
    AppearanceSlot slot;
    const char* chosen;
    std::optional<ThemeError> error;
    const char* loaded;
    // The exact lines expected, in order; an empty list means that nothing may be logged.
    std::vector<std::string> log;
  } const kCases[] = {
      {"gone light choice",
       AppearanceSlot::light,
       "gone",
       std::nullopt,
       "nimbo",
       {"The theme chosen for the appearance is no longer bundled; using the Default Theme | slot=light, "
        "theme=gone"}},
      {"present choice", AppearanceSlot::light, "nimbo", std::nullopt, "nimbo", {}},
      {"the default itself is gone", AppearanceSlot::dark, "dark", ThemeError::missing("dark"), nullptr, {}},
      {"gone dark choice, no dark default",
       AppearanceSlot::dark,
       "midnight",
       ThemeError::missing("dark"),
       nullptr,
       {"The theme chosen for the appearance is no longer bundled; using the Default Theme | slot=dark, "
        "theme=midnight"}},
      {"a missing base is no fallback", AppearanceSlot::light, "orphan", ThemeError::missing("gone"), nullptr, {}},
      {"unreadable is no fallback",
       AppearanceSlot::light,
       "broken",
       ThemeError::unreadable(dir / "broken.theme"),
       nullptr,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the current theme, so the failing cases can check that none was loaded instead of
    // finding the previous case's.
    manager.loadTheme(nullptr);
    Settings::setThemeName(c.chosen, c.slot, defaults);
    testing::ScopedLogCapture capture;
    auto loaded = manager.loadChosenTheme(c.slot, bundle);
    if (c.error) {
      ASSERT_FALSE(loaded);
      // For "orphan" the error names "gone": the chosen file exists and only its base is missing,
      // so the slot's default is not tried.
      EXPECT_EQ(loaded.error(), *c.error) << loaded.error().describe();
      EXPECT_FALSE(manager.currentTheme());
    } else {
      ASSERT_TRUE(loaded) << loaded.error().describe();
      EXPECT_EQ(currentName(), c.loaded);
    }
    EXPECT_EQ(capture.lines(), c.log);
    EXPECT_EQ(Settings::themeName(c.slot, defaults), c.chosen) << "the choice is kept";
  }
}

TEST_F(OrvaneThemeManagerTest, TheDefaultThemeFollowsTheColorScheme) {
  write("nimbo", kLight);
  write("dark", kDark);
  for (auto [scheme, name] : {std::pair{ColorScheme::preferDark, "dark"}, std::pair{ColorScheme::preferLight, "nimbo"},
                              std::pair{ColorScheme::noPreference, "nimbo"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(manager.loadDefaultTheme(scheme, bundle));
    EXPECT_EQ(currentName(), name);
  }
  // Nothing creates this folder; loading from it reports the theme as missing, just as a folder
  // without the file does.
  EXPECT_EQ(manager.loadDefaultTheme(ColorScheme::preferDark, DataFolder(dir / "empty")).error(),
            ThemeError::missing("dark"));
}

// Counts how often the manager restyles a registered object.
class Counter final : public themekit::Stylable {
 public:
  void styleObjectWithThemeManager(themekit::ThemeManager&) override { ++styled; }
  int styled = 0;
};

TEST_F(OrvaneThemeManagerTest, TextSizeStepsByTwoWithinTenAndFifty) {
  write("nimbo", kLight);
  auto counter = std::make_shared<Counter>();
  manager.registerStylableObject(counter);
  struct Case {
    std::int64_t from;
    int step;  // +1 increase, -1 decrease, 0 reset
    std::int64_t to;
  } const kCases[] = {
      {48, +1, 50}, {49, +1, 49}, {50, +1, 50}, {12, -1, 10}, {11, -1, 11}, {10, -1, 10}, {30, 0, 15},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.from) + " step " + ::testing::PrintToString(c.step));
    // The preference is stored before the load, so the loaded theme already carries the starting
    // size and a dropped step leaves both equal to it.
    Settings::setEditorFontSize(c.from, defaults);
    ASSERT_TRUE(manager.loadThemeNamed("nimbo", bundle));
    // Zeroed after the load, so that only restyling caused by the step is counted.
    counter->styled = 0;
    if (c.step > 0) manager.increaseTextSize();
    if (c.step < 0) manager.decreaseTextSize();
    if (c.step == 0) manager.resetTextSize();
    EXPECT_EQ(Settings::editorFontSize(defaults), c.to);
    EXPECT_EQ(*current("editor.text size"), c.to);
    EXPECT_EQ(counter->styled, c.from == c.to ? 0 : 1) << "restyled only when the size changed";
  }
  // Holds because the reset case is the last row of the table; a row added after it would store a
  // size again.
  EXPECT_FALSE(defaults.storedObject("editorFontSize")) << "reset removes the stored size";

  manager.loadTheme(nullptr);
  manager.increaseTextSize();
  manager.resetTextSize();
  EXPECT_EQ(Settings::editorFontSize(defaults), 15) << "no theme: nothing to step";
}

TEST_F(OrvaneThemeManagerTest, MainBundleLoadsFollowTheDesktopAndKeepThePreviousThemeOnFailure) {
  write("nimbo", R"({"editor": {"background color": "#fdfdfc"}, "name": "nimbo", "nimbo only": 1})");
  // Names "nimbo" as its base on purpose: the key "nimbo only" would show up in the result if this
  // load followed inheritance.
  write("dark", R"({"meta": {"base theme": "nimbo"}, "editor": {"background color": "#1d1e22"}, "name": "dark"})");
  {
    testing::ScopedEnv fixed("ORVANE_APPEARANCE", "dark");
    manager.loadThemeForCurrentUserInterfaceStyle();
    EXPECT_EQ(currentName(), "dark");
    EXPECT_FALSE(current("nimbo only")) << "no inheritance on this path";
    EXPECT_EQ(platform::applicationAppearance(), Appearance::dark);
  }
  {
    testing::ScopedEnv fixed("ORVANE_APPEARANCE", "light");
    manager.loadThemeForCurrentUserInterfaceStyle();
    EXPECT_EQ(currentName(), "nimbo");
    EXPECT_EQ(platform::applicationAppearance(), Appearance::light);

    // With the preference still light, the first two loads below both read this broken file and
    // the third asks for a path that does not exist. Each logs one line, which makes three.
    write("nimbo", "not json");
    testing::ScopedLogCapture capture;
    auto before = manager.currentTheme();
    manager.loadThemeForCurrentUserInterfaceStyle();
    manager.loadDefaultThemeForExport();
    manager.loadThemeWithContentOf(dir / "missing.theme");
    EXPECT_EQ(manager.currentTheme(), before);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_TRUE(capture.lines()[0].starts_with("Could not read a theme file \u2014 The theme is not JSON"))
        << capture.lines()[0];
  }
  {
    testing::ScopedEnv fixed("ORVANE_APPEARANCE", "dark");
    manager.loadThemeWithContentOf(dir / "dark.theme");
    std::filesystem::remove(dir / "dark.theme");
    // Set against the current dark theme: if the load went on to set the appearance after finding
    // no file, it would turn dark.
    platform::setApplicationAppearance(Appearance::light);
    manager.loadThemeForCurrentUserInterfaceStyle();
    EXPECT_EQ(currentName(), "dark");
    EXPECT_EQ(platform::applicationAppearance(), Appearance::light) << "no file: nothing at all happens";
  }
  write("nimbo", kLight);
  manager.loadDefaultThemeForExport();
  EXPECT_EQ(currentName(), "nimbo");
  EXPECT_EQ(*current("editor.text size"), 15);
}

TEST_F(OrvaneThemeManagerTest, CustomizeAppAppearanceFollowsTheBackground) {
  struct Case {
    const char* json;
    std::optional<Appearance> appearance;  // none: left as it was
  } const kCases[] = {
      {kLight, Appearance::light},
      {kDark, Appearance::dark},
      {R"({"editor": {"background color": "#bbbbbb"}})", Appearance::dark},
      {R"({"editor": {"background color": "#bcbcbc"}})", Appearance::light},
      {R"({"editor": {"background color": "white"}})", std::nullopt},
      {R"({"editor": {}})", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    // Every case overwrites the same file, so the load has to take the content from disk each
    // time.
    write("t", c.json);
    ASSERT_TRUE(manager.loadThemeNamed("t", bundle));
    // Starting from both appearances tells a value that was set from one that was merely left
    // over, and shows that the cases without a colour change nothing.
    for (Appearance before : {Appearance::light, Appearance::dark}) {
      platform::setApplicationAppearance(before);
      manager.customizeAppAppearance();
      EXPECT_EQ(platform::applicationAppearance(), c.appearance.value_or(before));
    }
  }
}

TEST_F(OrvaneThemeManagerTest, ThemesListsNimboAndDarkFirstThenTheRestByName) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<Theme> themes;
  } const kCases[] = {
      {"defaults first", {"B", "dark", "a", "nimbo"}, {{"nimbo", false}, {"dark", true}, {"a", false}, {"B", false}}},
      {"no nimbo", {"b", "dark", "a"}, {{"dark", true}, {"a", false}, {"b", false}}},
      {"numbers by value",
       {"theme 10", "theme 9", "Theme 1"},
       {{"Theme 1", false}, {"theme 9", false}, {"theme 10", false}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since files of an earlier case would otherwise appear in the
    // list.
    testing::TempDir folder;
    for (const auto& name : c.files) folder.write(name + ".theme", name == "dark" ? kDark : kLight);
    EXPECT_EQ(OrvaneThemeManager::themes(DataFolder(folder.path())), c.themes);
  }
}

TEST_F(OrvaneThemeManagerTest, ThemesResolvesEachAndLeavesOutWhatCannotBeRead) {
  write("dark", kDark);
  // Has no background of its own; it counts as dark only because the base's background is merged
  // in before the check.
  write("dusk", R"({"meta": {"base theme": "dark"}, "editor": {"text color": "#eeeeee"}})");
  write("plain", R"({"editor": {}})");
  write("orphan", R"({"meta": {"base theme": "gone"}})");
  write("Cafe\u0301", kLight);
  testing::ScopedLogCapture capture;
  EXPECT_EQ(OrvaneThemeManager::themes(bundle),
            (std::vector<Theme>{{"dark", true}, {"Caf\u00e9", false}, {"dusk", true}, {"plain", false}}))
      << "names composed; dark by inheritance; no background is not dark";
  // The text after the dash is the error's description, which names the missing base, while
  // "theme=" names the file that was left out.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"Could not read a bundled theme \u2014 No theme named \"gone\" "
                                                      "is shipped | theme=orphan"});
}

}  // namespace
}  // namespace orvane
