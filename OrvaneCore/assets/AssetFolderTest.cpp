/*
 * Checks which texts are accepted as an asset folder name and which directory each kind of asset
 * folder gives for a document. The first test runs a table of inputs, expecting either the trimmed
 * name or no value; the second compares the resulting paths for one fixed document folder.
 */
#include "OrvaneCore/assets/AssetFolder.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AssetFolderName, Validation) {
  struct Case {
    const char* input;
    std::optional<std::string> name;
  } const kCases[] = {
      {"assets", "assets"},
      {"  media \n", "media"},
      {"\xC2\xA0images\xE3\x80\x80", "images"},  // no-break and ideographic spaces trimmed
      {"a b", "a b"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {" .. ", std::nullopt},
      {"a/b", std::nullopt},
      {"...", "..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto made = AssetFolderName::make(c.input);
    EXPECT_EQ(made ? std::optional(made->name()) : std::nullopt, c.name);
  }
  // The length is given because a bare literal would end at the NUL and arrive as "a", a valid
  // name; the table's const char* inputs could not carry this case.
  EXPECT_FALSE(AssetFolderName::make(std::string("a\0b", 3)));
}

TEST(AssetFolder, DirectoryForADocument) {
  auto folder = *CanonicalFileURL::fromFilePath("/notes/Daily");
  EXPECT_EQ(AssetFolder::besideDocument().directoryForDocumentIn(folder, "Today").path(), "/notes/Daily");
  EXPECT_EQ(AssetFolder::subfolder(*AssetFolderName::make("assets")).directoryForDocumentIn(folder, "Today").path(),
            "/notes/Daily/assets");
  EXPECT_EQ(AssetFolder::subfolderNamedAfterDocument().directoryForDocumentIn(folder, "Today").path(),
            "/notes/Daily/Today");
  // A note named "...md" has the title ".."; its assets must not land in the parent folder.
  EXPECT_EQ(AssetFolder::subfolderNamedAfterDocument().directoryForDocumentIn(folder, "..").path(),
            "/notes/Daily");
  // Equality takes in the name, not just the kind of folder.
  EXPECT_NE(AssetFolder::subfolder(*AssetFolderName::make("a")), AssetFolder::subfolder(*AssetFolderName::make("b")));
}

}  // namespace
}  // namespace orvane
