// The themes in data/ against the key paths THEMES.md documents: each default theme sets every
// documented key path with its documented type, the derived one resolves to a complete theme,
// and nothing in them is left undocumented (a misspelt key would silently fall back).

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/Appearance.h"
#include "testing/TempDir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using themekit::ThemeValue;

// A file that cannot be opened yields an empty string, not an error.
std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Key path → type, from the table under "## Key paths". A row "`editor.headers.h1` … `h6`
// `.weight`" stands for the six heading levels.
std::map<std::string, std::string> documentedKeyPaths() {
  std::string text = readText(fs::path(ORVANE_SOURCE_DIR) / "ThemeKit/THEMES.md");
  std::size_t start = text.find("## Key paths");
  // The section runs to the next second-level heading; deeper headings do not match because a
  // space must follow the two signs. When it is the last section, the length passed to substr is
  // larger than the text and is cut at its end.
  std::size_t end = text.find("\n## ", start + 1);
  std::istringstream section(text.substr(start, end - start));
  std::map<std::string, std::string> paths;
  std::regex ticked("`([^`]+)`");
  for (std::string line; std::getline(section, line);) {
    // Keeps only rows whose first cell starts with a backtick, which skips the prose, the table's
    // header and its separator.
    if (!line.starts_with("| `")) continue;
    // The cell starts after the leading bar and space, and the type starts three characters past
    // the cell's end. For "| `a` | bool | x |" the cell ends at 5, the type starts at 8 and the
    // next bar is found at 12, so its length is 12 - 5 - 3 = 4.
    std::size_t cellEnd = line.find(" |", 2);
    std::string cell = line.substr(2, cellEnd - 2);
    std::string type = line.substr(cellEnd + 3, line.find(" |", cellEnd + 3) - cellEnd - 3);
    std::vector<std::string> names;
    for (std::sregex_iterator it(cell.begin(), cell.end(), ticked), last; it != last; ++it) names.push_back((*it)[1]);
    // Removing the last two characters of "editor.headers.h1" leaves "editor.headers.", to which
    // each level and the suffix are added, giving "editor.headers.h1.weight" up to
    // "editor.headers.h6.weight".
    if (names.size() == 3 && names[1] == "h6") {
      std::string prefix = names[0].substr(0, names[0].size() - 2);
      for (int level = 1; level <= 6; ++level) paths[prefix + "h" + std::to_string(level) + names[2]] = type;
    } else {
      paths[names.at(0)] = type;
    }
  }
  return paths;
}

// A type name not listed here fails the test by itself, so a new type in the document needs a rule
// here as well.
bool hasType(const ThemeValue& value, const std::string& type) {
  if (type == "colour") return value.is_string() && themekit::Color::parse(value.get<std::string>());
  if (type == "font" || type == "text") return value.is_string() && !value.get<std::string>().empty();
  if (type == "weight") return value.is_number() && value.get<double>() >= 100 && value.get<double>() <= 900;
  if (type == "number" || type == "multiplier") return value.is_number();
  if (type == "bool") return value.is_boolean();
  ADD_FAILURE() << "THEMES.md names an unknown type " << type;
  return false;
}

void collectLeaves(const ThemeValue& object, const std::string& prefix, std::vector<std::string>& out) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    // An empty group is reported as a leaf, so it cannot slip past the check against the document:
    // {"a": {"b": 1, "c": {}}} gives "a.b" and "a.c".
    if (it.value().is_object() && !it.value().empty()) {
      collectLeaves(it.value(), prefix + it.key() + ".", out);
    } else {
      out.push_back(prefix + it.key());
    }
  }
}

// Works on a temporary copy of the data folder and holds the documented key paths, which are
// parsed again for each test before SetUp runs.
class ShippedThemes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(fs::path(ORVANE_SOURCE_DIR) / "data")) {
      fs::copy(entry.path(), fs::path(dir.path()) / entry.path().filename());
    }
  }
  // A missing key path ends this helper at once, but the calling test goes on; a wrong type is
  // reported and the remaining paths are still checked.
  void expectComplete(const themekit::Theme& theme, bool derived) {
    for (const auto& [keyPath, type] : documented) {
      SCOPED_TRACE(keyPath);
      if (keyPath == "meta.base theme" && !derived) continue;
      const ThemeValue* value = theme.valueForKeyPath(keyPath);
      ASSERT_NE(value, nullptr);
      EXPECT_TRUE(hasType(*value, type)) << value->dump() << " is not a " << type;
    }
  }

  testing::TempDir dir;
  platform::DataFolder bundle{dir.path()};
  platform::UserDefaults defaults{""};
  std::map<std::string, std::string> documented = documentedKeyPaths();
};

TEST_F(ShippedThemes, TheDefaultsSetEveryDocumentedKeyPathAndNothingElse) {
  // Must come first: with an empty table the completeness check would pass without checking
  // anything.
  ASSERT_GT(documented.size(), 60u) << "the key path table was not found";
  std::string fontsConf = readText(dir / "fonts.conf");
  for (const char* name : {"nimbo", "dark", "sepia"}) {
    SCOPED_TRACE(name);
    // Read straight from the file, without the manager, so neither a base theme nor the user's
    // preferences can hide a key that the file lacks.
    auto theme = themekit::Theme::fromFile(dir / (std::string(name) + ".theme"));
    ASSERT_TRUE(theme) << theme.error().describe();
    if (std::string_view(name) != "sepia") expectComplete(**theme, false);
    std::vector<std::string> leaves;
    collectLeaves((*theme)->json(), "", leaves);
    for (const auto& keyPath : leaves) {
      EXPECT_TRUE(documented.contains(keyPath)) << keyPath << " is not in THEMES.md";
      if (documented[keyPath] == "font") {
        std::string font = *(*theme)->stringForKeyPath(keyPath);
        // Matched as literal text, so the spacing and layout of the alias in fonts.conf matter.
        EXPECT_NE(fontsConf.find("<test name=\"family\"><string>" + font + "</string>"), std::string::npos)
            << font << " has no alias in fonts.conf";
      }
    }
  }
}

TEST_F(ShippedThemes, TheyLoadAsTheyClaim) {
  OrvaneThemeManager manager(defaults, bundle);
  ASSERT_TRUE(manager.loadThemeNamed("sepia", bundle));
  // The derived theme is complete only after its base has been merged in, and here "meta.base
  // theme" is required too.
  expectComplete(*manager.currentTheme(), true);
  EXPECT_EQ(manager.currentTheme()->stringForKeyPath("meta.base theme"), "nimbo");
  EXPECT_EQ(manager.currentTheme()->stringForKeyPath("meta.name"), "Sepia");

  for (auto [name, appearance] :
       {std::pair{"nimbo", platform::Appearance::light}, std::pair{"dark", platform::Appearance::dark},
        std::pair{"sepia", platform::Appearance::light}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(manager.loadThemeNamed(name, bundle));
    // Starts from the opposite appearance, so the check passes only if the call really sets it.
    platform::setApplicationAppearance(appearance == platform::Appearance::dark ? platform::Appearance::light
                                                                                : platform::Appearance::dark);
    manager.customizeAppAppearance();
    EXPECT_EQ(platform::applicationAppearance(), appearance);
  }
  EXPECT_EQ(OrvaneThemeManager::themes(bundle),
            (std::vector<Theme>{{"nimbo", false}, {"dark", true}, {"sepia", false}}));
}

}  // namespace
}  // namespace orvane
