/*
 * Runs the three placement operations against real files in a temporary folder and checks both the
 * returned AssetPlacement and what ended up on disk. Each test starts from a fresh fixture: a
 * workspace folder with two notes and two images, and a Photos folder outside it. Paths built with
 * `f /` lie in the workspace, those built with `f.dir /` in the temporary folder around it. The
 * plain-note cases come first, then pasted contents, write-back and packages.
 */
#include "OrvaneCore/documents/AssetPlacement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "testing/CapturingLogSink.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using platform::FileWrapper;
using platform::URL;

using testing::url;

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a content
// mismatch in the comparisons below.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Leaves `reused` false, so comparing with this also proves that the bytes were written by this
// call and not found in place.
AssetPlacement stored(const std::string& at, std::string assetPath) {
  return {AssetPlacement::Stored{url(at), std::move(assetPath)}};
}
AssetPlacement leftInPlace(const std::string& at, std::string assetPath) {
  return {AssetPlacement::LeftInPlace{url(at), std::move(assetPath)}};
}
AssetPlacement notStored(std::string assetPath, AssetNotStoredReason reason) {
  return {AssetPlacement::NotStored{std::move(assetPath), std::move(reason)}};
}

class PlacementTest : public ::testing::Test {
 protected:
  // The three images share the name cat.png but hold different bytes, so a test can tell which one
  // was copied, kept or overwritten. The files are written before f.open() so that the workspace
  // opens over a folder that already has them.
  PlacementTest() {
    f.dir.write("ws/Trip.md", "# Trip");
    f.dir.write("ws/sub/n.md", "# n");
    f.dir.write("ws/sub/cat.png", "sub cat");
    f.dir.write("ws/cat.png", "root cat");
    f.dir.write("Photos/cat.png", "photo cat");
    f.open();
  }
  std::shared_ptr<MarkdownCoreDocument> open(const std::string& path) {
    auto document = MarkdownCoreDocument::make();
    EXPECT_TRUE(document->readFromURL(URL::fileURL(path), DocumentTypes::markdown().identifier));
    return document;
  }

  testing::WorkspaceFixture f;
};

TEST_F(PlacementTest, DroppedFilesGoWhereTheRuleSays) {
  // Beside the note, cat.png is taken by "root cat", which differs from "photo cat", so the copy
  // becomes "cat 2.png". The fixed folder is given as " assets " and expected as "assets", so the
  // surrounding spaces must be dropped.
  const struct {
    const char* name;
    AssetFolder rule;
    const char* expectedPath;
  } kCases[] = {
      {"beside", AssetFolder::besideDocument(), "cat 2.png"},  // the root's own cat.png differs
      {"named after the note", AssetFolder::subfolderNamedAfterDocument(), "Trip/cat.png"},
      {"fixed subfolder", AssetFolder::subfolder(*AssetFolderName::make(" assets ")),
       "assets/cat.png"},
  };
  auto document = open(f / "Trip.md");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    f.workspace->setAssetFolder(c.rule);
    auto placed = addAssetAt(*f.workspace, url(f.dir / "Photos/cat.png"), *document);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, stored(f / c.expectedPath, c.expectedPath));
    EXPECT_EQ(slurp(f / c.expectedPath), "photo cat");
    // The same file again is recognised, not copied a second time, and says so.
    auto again = addAssetAt(*f.workspace, url(f.dir / "Photos/cat.png"), *document);
    // The second call has to land on the same path with only the flag changed. For the first case
    // that means passing over cat.png, whose bytes differ, and matching "cat 2.png".
    auto reused = stored(f / c.expectedPath, c.expectedPath);
    std::get<AssetPlacement::Stored>(reused.value).reused = true;
    EXPECT_EQ(*again, reused);
  }
  // These are the names a second copy would have taken if the repeated call had not recognised the
  // stored bytes.
  EXPECT_FALSE(fs::exists(f / "cat 3.png"));
  EXPECT_FALSE(fs::exists(f / "Trip/cat 2.png"));
}

TEST_F(PlacementTest, FilesInsideTheWorkspaceStayWhereTheyAre) {
  auto trip = open(f / "Trip.md");
  EXPECT_EQ(*addAssetAt(*f.workspace, url(f / "sub/cat.png"), *trip),
            leftInPlace(f / "sub/cat.png", "sub/cat.png"));
  // The reference is relative to the note's own folder, so from sub/n.md the image at the
  // workspace root is reached through "../".
  auto nested = open(f / "sub/n.md");
  EXPECT_EQ(*addAssetAt(*f.workspace, url(f / "cat.png"), *nested),
            leftInPlace(f / "cat.png", "../cat.png"));

  // A single-file workspace holds only its note's folder.
  auto single = Workspace::makeFile(url(f / "Trip.md"), std::nullopt, f.parts());
  EXPECT_EQ(*addAssetAt(*single, url(f / "sub/cat.png"), *trip),
            leftInPlace(f / "sub/cat.png", "sub/cat.png"));
  // Photos lies outside the folder of Trip.md, so the single-file workspace copies the image
  // instead of leaving it in place.
  EXPECT_EQ(addAssetAt(*single, url(f.dir / "Photos/cat.png"), *trip)->caseName(), "stored");
}

TEST_F(PlacementTest, WhatCannotBeStoredSaysWhy) {
  // A document that was never read or saved has no file URL, so no folder can be derived for
  // either a file or pasted contents. The answer still carries the offered name.
  auto untitled = MarkdownCoreDocument::make();
  EXPECT_EQ(*addAssetAt(*f.workspace, url(f.dir / "Photos/cat.png"), *untitled),
            notStored("cat.png", {AssetNotStoredReason::DocumentNeverSaved{}}));
  EXPECT_EQ(addAsset(*f.workspace, FileWrapper::makeRegularFile("x", "paste.png"), *untitled),
            notStored("paste.png", {AssetNotStoredReason::DocumentNeverSaved{}}));

  // A note outside the workspace, in a folder never granted.
  auto outside = open(f.dir.write("Elsewhere/o.md", "o"));
  // The source is the same readable photo as elsewhere; it is the destination that fails, and the
  // reason names the note's folder so that access can be asked for it.
  EXPECT_EQ(
      *addAssetAt(*f.workspace, url(f.dir / "Photos/cat.png"), *outside),
      notStored("cat.png", {AssetNotStoredReason::FolderNotGranted{url(f.dir / "Elsewhere")}}));

  // A source that vanished: logged, and answered as a failed write.
  testing::ScopedLogCapture logs;
  auto trip = open(f / "Trip.md");
  EXPECT_EQ(*addAssetAt(*f.workspace, url(f.dir / "Photos/gone.png"), *trip),
            notStored("gone.png", {AssetNotStoredReason::WriteFailed{}}));
  EXPECT_THAT(logs.lines(), ::testing::Contains(
                                ::testing::HasSubstr("Storing an asset for the document failed")));
}

TEST_F(PlacementTest, PastedContentsAreAlwaysStored) {
  auto trip = open(f / "Trip.md");
  f.workspace->setAssetFolder(AssetFolder::subfolder(*AssetFolderName::make("img")));
  // Same bytes as a file elsewhere in the workspace: still stored beside the note's rule.
  EXPECT_EQ(addAsset(*f.workspace, FileWrapper::makeRegularFile("sub cat", "cat.png"), *trip),
            stored(f / "img/cat.png", "img/cat.png"));
  // The first paste took img/cat.png with the bytes "sub cat". These bytes differ, so the taken
  // name is numbered instead of reused.
  EXPECT_EQ(addAsset(*f.workspace, FileWrapper::makeRegularFile("another", "cat.png"), *trip),
            stored(f / "img/cat 2.png", "img/cat 2.png"));
  // A name that would leave the folder is made plain.
  auto placed =
      addAsset(*f.workspace, FileWrapper::makeRegularFile("evil", "../../evil.png"), *trip);
  EXPECT_EQ(placed.caseName(), "stored");
  // From ws/img, "../../evil.png" would resolve to the temporary folder itself, which is where a
  // file that escaped would appear.
  EXPECT_FALSE(fs::exists(f.dir / "evil.png"));
  EXPECT_TRUE(placed.assetPath().starts_with("img/")) << placed.assetPath();
}

TEST_F(PlacementTest, EditedAssetsAreWrittenBackInPlace) {
  auto trip = open(f / "Trip.md");
  // The wrapper's own name, Untitled.png, must play no part: the write goes to the referenced
  // path, and the note keeps "sub/cat.png".
  auto edited = FileWrapper::makeRegularFile("edited sub cat", "Untitled.png");
  EXPECT_EQ(updateAsset(*f.workspace, AssetPath::fromRawValue("sub/cat.png"), *trip, edited),
            leftInPlace(f / "sub/cat.png", "sub/cat.png"));
  EXPECT_EQ(slurp(f / "sub/cat.png"), "edited sub cat");

  // Gone meanwhile: stored as a new asset by the rule.
  EXPECT_EQ(updateAsset(*f.workspace, AssetPath::fromRawValue("sub/gone.png"), *trip,
                        FileWrapper::makeRegularFile("new", "gone.png")),
            stored(f / "gone.png", "gone.png"));

  // A reference out of the workspace is never written over, even when reachable.
  EXPECT_EQ(updateAsset(*f.workspace, AssetPath::fromRawValue("../Photos/cat.png"), *trip,
                        FileWrapper::makeRegularFile("overwritten?", "cat.png"))
                .caseName(),
            "stored");
  // The photo must keep its bytes, since the edit was stored as a new asset instead of following
  // the "../" reference.
  EXPECT_EQ(slurp(f.dir / "Photos/cat.png"), "photo cat");
}

TEST_F(PlacementTest, PackagesTakeEverythingInside) {
  f.dir.write("ws/P.textbundle/text.md", "![](assets/cat.png)");
  f.dir.write("ws/P.textbundle/assets/cat.png", "old");
  auto package = MarkdownCoreDocument::make();
  ASSERT_TRUE(package->readFromURL(URL::fileURL(f / "P.textbundle"),
                                   DocumentTypes::textBundle().identifier));
  // The package already holds a cat.png with the bytes "old", so the photo is numbered inside the
  // package.
  EXPECT_EQ(*addAssetAt(*f.workspace, url(f.dir / "Photos/cat.png"), *package),
            AssetPlacement{AssetPlacement::Bundled{"assets/cat 2.png"}});
  // The edited wrapper is called x.png, yet the result keeps assets/cat.png, because contents with
  // the same extension take over the old name.
  EXPECT_EQ(updateAsset(*f.workspace, AssetPath::fromRawValue("assets/cat.png"), *package,
                        FileWrapper::makeRegularFile("new", "x.png")),
            AssetPlacement{AssetPlacement::Bundled{"assets/cat.png"}});
  // For a package an unreadable source is an error of the call itself, whereas a plain note gets a
  // NotStored value for it.
  auto unreadable = addAssetAt(*f.workspace, url(f.dir / "Photos/none.png"), *package);
  EXPECT_FALSE(unreadable);
}

}  // namespace
}  // namespace orvane
