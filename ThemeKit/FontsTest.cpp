/*
 * Loads the data folder's font aliases into fontconfig and checks which font file each theme font
 * name resolves to. It passes only where those fonts are installed.
 */
#include "ThemeKit/Fonts.h"

#include <gtest/gtest.h>

#include "Platform/DataFolder.h"
#include "Platform/PathOps.h"

namespace themekit {
namespace {

TEST(Fonts, TheShippedAliasesPickTheOpenFonts) {
  std::string conf = orvane::platform::path::appending(orvane::platform::DataFolder::main().path(), "fonts.conf");
  // The matches below depend on these rules, so the test stops here if loading fails.
  ASSERT_TRUE(loadFontAliases(conf)) << conf;
  struct Case {
    const char* name;
    const char* file;
  } const kCases[] = {
      {"RobotoMono-Regular", "JetBrainsMono-Regular.ttf"},
      {"MossSansUI-Regular", "Inter-Regular.otf"},
      {"MossSansUIHeading-Regular", "InterDisplay-Regular.otf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto file = matchedFontFile(c.name);
    ASSERT_TRUE(file);
    EXPECT_EQ(orvane::platform::path::lastComponent(*file), c.file) << *file;
  }
  EXPECT_FALSE(loadFontAliases(conf + ".missing"));
}

}  // namespace
}  // namespace themekit
