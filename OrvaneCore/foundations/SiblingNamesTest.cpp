/*
 * Fills a temporary folder and checks which candidate names count as taken: other letter cases and
 * decomposed accents do, a different name does not.
 */
#include "OrvaneCore/foundations/SiblingNames.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace orvane {
namespace {

TEST(SiblingNames, ANameIsTakenByAnySiblingOfTheSameIdentity) {
  testing::TempDir dir;
  dir.write("Caf\xC3\xA9.md", "nfc");
  dir.write("Notes.md", "x");
  dir.write(".hidden", "x");
  SiblingNames names(*CanonicalFileURL::fromFilePath(dir.path()));
  struct Case {
    const char* name;
    std::optional<std::string> taken;
  } const kCases[] = {
      {"Caf\xC3\xA9.md", "Caf\xC3\xA9.md"},
      {"cafe\xCC\x81.MD", "Caf\xC3\xA9.md"},  // decomposed and upper case
      {"notes.md", "Notes.md"},
      {".HIDDEN", ".hidden"},
      {"cafe.md", std::nullopt},
      {"Notes 2.md", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names.takenName(c.name), c.taken);
  }
  // No such file is written, so the lookup below can only succeed through the inserted identity.
  names.insert("New.md");
  EXPECT_EQ(names.takenName("new.md"), "New.md");
  // This folder does not exist, so nothing is listed and the exact-name check fails as well.
  SiblingNames missing(*CanonicalFileURL::fromFilePath(dir / "nowhere"));
  EXPECT_FALSE(missing.takenName("x"));
}

}  // namespace
}  // namespace orvane
