/*
 * Tests the way from a reference in a note to the file behind it: classifying the text, turning an
 * embedded image into a named wrapper, and resolving an asset path against an open document. The
 * resolution tests build notes and packages in a temporary folder, open them through the fixture,
 * then compare the whole AssetResolution. Plain notes need an AssetAccess, while packages are
 * asked with a null one.
 */
#include "OrvaneCore/documents/AssetPath.h"

#include <gtest/gtest.h>

#include <regex>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Satchel/Zip.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using platform::URL;

using testing::url;

TEST(AttachmentSource, ClassifiesByTheSchemeWithinTheFirstSixteenCharacters) {
  const auto asset = [](const char* text) {
    return AttachmentSource::asset(AssetPath::fromRawValue(text));
  };
  const auto remote = AttachmentSource::foreign(ForeignImage::remote);
  const auto embedded = AttachmentSource::foreign(ForeignImage::embedded);
  // The accented case has eight two-byte letters before "https:", so its colon is character 14 but
  // byte 22: it falls inside the 16-character head, and the scheme before it is still not exactly
  // "https".
  const struct {
    const char* text;
    AttachmentSource expected;
  } kCases[] = {
      {"https://example.org/a.png", remote},
      {"HTTP://EXAMPLE.ORG/A.PNG", remote},
      {"data:image/png;base64,AAAA", embedded},
      {"file:///tmp/a.png", asset("file:///tmp/a.png")},
      {"C:/a.png", asset("C:/a.png")},
      {"images/a:b.png", asset("images/a:b.png")},
      {"abcdefghijklmnopq:x",
       asset("abcdefghijklmnopq:x")},  // 17-character scheme: no colon in the first 16
      {"abcdefghijklmno:x", asset("abcdefghijklmno:x")},  // unknown 15-character scheme
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9https:",
       asset("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9https:")},
      {"", asset("")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AttachmentSource::fromMarkdown(c.text), c.expected);
  }
  EXPECT_FALSE(AssetPath::make("https://example.org/a.png"));
  EXPECT_FALSE(AssetPath::make("data:image/png;base64,AAAA"));
  ASSERT_TRUE(AssetPath::make(""));
  EXPECT_EQ(AssetPath::make("../a%20b.png")->rawValue(), "../a%20b.png");
}

TEST(EmbeddedImage, IsNamedAfterItsDigest) {
  // A 1x1 PNG.
  const std::string png =
      "data:image/"
      "png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII"
      "=";
  auto decoded = decodeEmbeddedImage(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->first, "png");
  auto wrapper = makeEmbeddedImageFileWrapper(decoded->second, decoded->first);
  ASSERT_TRUE(wrapper);
  EXPECT_TRUE(std::regex_match(wrapper->preferredFilename(), std::regex("image-[0-9a-f]{8}\\.png")))
      << wrapper->preferredFilename();
  // A PNG file starts with one non-letter byte and then "PNG", so this shows the payload was
  // decoded from base64 rather than copied as text.
  EXPECT_EQ(wrapper->regularFileContents().substr(1, 3), "PNG");
  auto again = makeEmbeddedImageFileWrapper(decodeEmbeddedImage(png)->second, "png");
  EXPECT_EQ(again->preferredFilename(), wrapper->preferredFilename());

  EXPECT_FALSE(decodeEmbeddedImage("data:text/plain;base64,aGVsbG8="));
  EXPECT_FALSE(decodeEmbeddedImage("data:image/png;base64,%%%"));
  EXPECT_FALSE(decodeEmbeddedImage("images/cat.png"));
}

// Gives each test its own folders and bookmark repository, and points XDG_STATE_HOME at a
// temporary folder for the test's lifetime, so that state looked up through it stays apart from
// the user's own.
class AssetResolutionTest : public ::testing::Test {
 protected:
  AssetResolutionTest() {
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied at once, as setenv may invalidate the pointer from getenv; null means the variable
    // was unset, which oldState_ keeps apart from an empty value, so the destructor knows whether
    // to restore or remove it.
    if (old) oldState_ = old;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }
  ~AssetResolutionTest() override {
    oldState_ ? ::setenv("XDG_STATE_HOME", oldState_->c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  }
  std::shared_ptr<MarkdownCoreDocument> open(const std::string& path, const std::string& type) {
    auto document = MarkdownCoreDocument::make();
    auto read = document->readFromURL(URL::fileURL(path), type);
    // EXPECT, since googletest's ASSERT macros return void and cannot be used in a function with a
    // result; a failed read is reported and the document is still returned.
    EXPECT_TRUE(read) << (read ? "" : read.error().describe());
    return document;
  }

  // dir must stay declared above repository, whose path is built from it: members are initialised
  // in declaration order.
  testing::TempDir dir;
  testing::TempDir state;
  BookmarkRepository repository{url(dir / "support/bookmarks.plist")};

 private:
  std::optional<std::string> oldState_;
};

TEST_F(AssetResolutionTest, PlainNotesAskTheirAssetAccess) {
  dir.write("Notes/img/cat.png", "cat");
  dir.write("Notes/a b.png", "spaced");
  dir.write("Photos/dog.png", "dog");
  auto document =
      open(dir.write("Notes/n.md", "![](img/cat.png)"), DocumentTypes::markdown().identifier);
  AssetAccess access(AssetAccess::Scope::rooted(url(dir / "Notes")), repository);

  // The restricted case carries the temporary folder, the common parent of Notes and Photos, and
  // not the path of dog.png.
  const struct {
    const char* path;
    FileAccess expected;
  } kCases[] = {
      {"img/cat.png", FileAccess::available(url(dir / "Notes/img/cat.png"))},
      {"img/missing.png", FileAccess::missing(url(dir / "Notes/img/missing.png"))},
      {"a%20b.png", FileAccess::available(url(dir / "Notes/a b.png"))},
      {"a b.png",
       FileAccess::available(url(dir / "Notes/a b.png"))},  // as Markdown's <a b.png> writes it
      {"../Photos/dog.png", FileAccess::restricted(url(dir.path()))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    auto resolved = document->resolveAsset(AssetPath::fromRawValue(c.path), &access);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, AssetResolution::file(c.expected));
  }

  // The contents come only from an available regular file.
  auto contents = document->fileWrapperTo(AssetPath::fromRawValue("img/cat.png"), &access);
  // Two layers: the outer value tells whether the question could be answered, the pointer whether
  // there are contents. A restricted file and a folder are answered with null, not with an error.
  ASSERT_TRUE(contents && *contents);
  EXPECT_EQ((*contents)->regularFileContents(), "cat");
  EXPECT_EQ(*document->fileWrapperTo(AssetPath::fromRawValue("../Photos/dog.png"), &access),
            nullptr);
  EXPECT_EQ(*document->fileWrapperTo(AssetPath::fromRawValue("img"), &access), nullptr);

  // Without an asset access or a file URL there is no answer, even for a file that exists.
  auto noAccess = document->resolveAsset(AssetPath::fromRawValue("img/cat.png"), nullptr);
  ASSERT_FALSE(noAccess);
  EXPECT_EQ(noAccess.error(), FileAccessError{FileAccessError::MissingAssetAccess{}});
  auto untitled = MarkdownCoreDocument::make();
  auto noURL = untitled->resolveAsset(AssetPath::fromRawValue("img/cat.png"), &access);
  ASSERT_FALSE(noURL);
  EXPECT_EQ(noURL.error(), FileAccessError{FileAccessError::MissingDocumentURL{}});
}

TEST_F(AssetResolutionTest, PackagesAnswerFromThePackageOnDisk) {
  dir.write("src/Trip.textbundle/text.md", "![](assets/cat.png)");
  dir.write("src/Trip.textbundle/assets/cat 2.png", "cat");
  std::vector<std::string> paths{dir / "src/Trip.textbundle"};
  ASSERT_TRUE(satchel::zipFiles(paths, dir / "Trip.textpack"));

  // A TextPack resolves into its unpacked copy, never into the archive.
  auto pack = open(dir / "Trip.textpack", DocumentTypes::textPack().identifier);
  std::string unpacked = *pack->temporaryTextBundleURL();
  auto resolved = pack->resolveAsset(AssetPath::fromRawValue("assets/cat 2.png"), nullptr);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, AssetResolution::bundled(true, url(unpacked + "/assets/cat 2.png")));

  // An asset stored under another name than the reference says lies under its stored name.
  auto bundle = open(dir / "src/Trip.textbundle", DocumentTypes::textBundle().identifier);
  auto renamed = platform::FileWrapper::makeRegularFile("x", "cat.png");
  ASSERT_TRUE(bundle->textBundleWrapper()->assetsFileWrapper()->setFileWrapper("cat.png", renamed));
  // The wrapper was added under "cat.png" and only afterwards gets another preferred name, so the
  // reference must find it by the first and the location must end in the second. Nothing here
  // saves the bundle: present is true for a wrapper held in memory.
  renamed->setPreferredFilename("cat 3.png");
  resolved = bundle->resolveAsset(AssetPath::fromRawValue("assets/cat.png"), nullptr);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved,
            AssetResolution::bundled(true, url(dir / "src/Trip.textbundle/assets/cat 3.png")));

  // Absence alone does not drop the location: dog.png is not present yet still gets the path it
  // would have, while "../../" climbs from the package through src and out, which leaves no
  // location.
  const struct {
    const char* path;
    AssetResolution expected;
  } kAbsent[] = {
      {"assets/dog.png",
       AssetResolution::bundled(false, url(dir / "src/Trip.textbundle/assets/dog.png"))},
      // A reference out of the package names nothing of it.
      {"../../secret.png", AssetResolution::bundled(false, std::nullopt)},
  };
  for (const auto& c : kAbsent) {
    SCOPED_TRACE(c.path);
    resolved = bundle->resolveAsset(AssetPath::fromRawValue(c.path), nullptr);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, c.expected);
  }
}

}  // namespace
}  // namespace orvane
