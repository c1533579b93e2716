/*
 * Exercises the package from both ends: folders laid out on disk are read and checked, and
 * packages built in memory are written, read again or packed into an archive. The tests that touch
 * the disk work in their own temporary directory. Two case tables cover tolerated and refused
 * input, and the remaining tests cover preserved content, asset naming, a save that fails midway
 * and recognition by extension and kind.
 */
#include "Satchel/TextBundleWrapper.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Satchel/Zip.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/FileTree.h"

namespace satchel {
namespace {

namespace fs = std::filesystem;
using orvane::platform::FileWrapper;
using orvane::testing::TempDir;
using Json = nlohmann::json;

// Opened in binary so the bytes compare exactly. A file that cannot be opened reads as an empty
// string, so comparisons with non-empty contents still fail for a missing file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using orvane::testing::snapshot;

// EXPECT is used because ASSERT needs a function returning void. If stat fails, the zeroed struct
// gives inode 0 and the test is already marked as failed.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

// The member defaults of the case struct are the defaults the reader should fall back to, so a row
// with just a label and files expects those defaults. In the rows with several text files, the
// content "T" marks the one that must be chosen.
TEST(TextBundleWrapperTest, ReadsWhatOtherWritersProduce) {
  std::string deep = "1";
  // Builds 100 nested arrays around the number 1, well past kMaxInfoDepth of 32. The row using it
  // also holds version 1 but expects 2, which shows that the whole info.json is dropped and not
  // just the deep value.
  for (int i = 0; i < 100; ++i) deep = "[" + deep + "]";
  const struct {
    const char* label;
    std::map<std::string, std::string> files;
    std::string textFileName = "text.md";
    int version = 2;
    std::string type{TextBundleWrapper::kMarkdownType};
    bool transient = false;
    std::string creator;
    std::size_t extraKeys = 0;
  } kCases[] = {
      {"published layout",
       {{"text.md", "T"},
        {"info.json",
         R"({"version":2,"type":"public.plain-text","transient":true,"creatorIdentifier":"org.example"})"}},
       "text.md",
       2,
       "public.plain-text",
       true,
       "org.example"},
      {"no info.json", {{"text.md", "T"}}},
      {"malformed info.json", {{"text.md", "T"}, {"info.json", "{\"version\": 2,"}}},
      {"info.json not an object", {{"text.md", "T"}, {"info.json", "[2]"}}},
      {"keys of the wrong type",
       {{"text.md", "T"},
        {"info.json", R"({"version":"1","type":7,"transient":"yes","creatorIdentifier":null})"}}},
      {"version as a whole float",
       {{"text.md", "T"}, {"info.json", R"({"version":1.0})"}},
       "text.md",
       1},
      {"version not whole", {{"text.md", "T"}, {"info.json", R"({"version":1.9})"}}},
      {"unknown keys",
       {{"text.md", "T"}, {"info.json", R"({"version":2,"org.other":{"a":[1]},"x":null})"}},
       "text.md",
       2,
       std::string(TextBundleWrapper::kMarkdownType),
       false,
       "",
       2},
      {"nested too deeply",
       {{"text.md", "T"}, {"info.json", R"({"version":1,"deep":)" + deep + "}"}}},
      {"text.markdown", {{"text.markdown", "T"}}, "text.markdown"},
      {"text.txt", {{"text.txt", "T"}}, "text.txt"},
      {"upper case", {{"TEXT.MD", "T"}}, "TEXT.MD"},
      {"Markdown preferred", {{"text.txt", "plain"}, {"text.md", "T"}, {"text.rtf", "rich"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    for (const auto& [name, contents] : c.files) tmp.write("N.textbundle/" + name, contents);
    orvane::testing::ScopedLogCapture logs;
    auto bundle = TextBundleWrapper::read(tmp / "N.textbundle");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().describe();
    EXPECT_EQ((*bundle)->text(), "T");
    EXPECT_EQ((*bundle)->textFileName(), c.textFileName);
    EXPECT_EQ((*bundle)->version(), c.version);
    EXPECT_EQ((*bundle)->type(), c.type);
    EXPECT_EQ((*bundle)->transient(), c.transient);
    EXPECT_EQ((*bundle)->creatorIdentifier(), c.creator);
    EXPECT_EQ((*bundle)->additionalInfo().size(), c.extraKeys);
  }
}

// Each row breaks one requirement and names the error code it must produce. The folder called
// "text" does not count as a text file, and "caf\xE9" ends in a byte that opens a three-byte UTF-8
// sequence with nothing after it. A plain file can be read but is no folder, whereas a missing
// path already fails in the read, hence the two different codes.
TEST(TextBundleWrapperTest, RefusesWhatIsNoTextBundle) {
  const struct {
    const char* label;
    std::map<std::string, std::string> files;
    std::string open = "N.textbundle";
    TextBundleError::Code code;
  } kCases[] = {
      {"no text file",
       {{"N.textbundle/info.json", "{}"}, {"N.textbundle/text/x", "folder"}},
       "N.textbundle",
       TextBundleError::Code::missingTextFile},
      {"text not UTF-8",
       {{"N.textbundle/text.md", "caf\xE9"}},
       "N.textbundle",
       TextBundleError::Code::textNotUtf8},
      {"assets a file",
       {{"N.textbundle/text.md", "T"}, {"N.textbundle/assets", "x"}},
       "N.textbundle",
       TextBundleError::Code::assetsNotAFolder},
      {"a plain file", {{"note.md", "T"}}, "note.md", TextBundleError::Code::notAFolder},
      {"missing", {}, "gone.textbundle", TextBundleError::Code::unreadable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir tmp;
    for (const auto& [name, contents] : c.files) tmp.write(name, contents);
    auto bundle = TextBundleWrapper::read(tmp / c.open);
    ASSERT_FALSE(bundle.has_value());
    EXPECT_EQ(bundle.error().code, c.code);
    // The message must contain the full path that was opened, whichever error occurred.
    EXPECT_NE(bundle.error().describe().find(tmp / c.open), std::string::npos);
  }
}

TEST(TextBundleWrapperTest, WritesThePublishedLayout) {
  TempDir tmp;
  auto bundle = TextBundleWrapper::make();
  bundle->setText("# Trip\n\n![](assets/cat.png)\n");
  bundle->setCreatorIdentifier("org.orvane.Orvane");
  // The returned optional must hold a value equal to this name, so a refused insertion fails here
  // as well. The test stops at that point because the later checks depend on the stored asset.
  ASSERT_EQ(bundle->insertAssetFileWrapper(FileWrapper::makeRegularFile("png", "cat.png")),
            "cat.png");
  ASSERT_TRUE(bundle->write(tmp / "Trip.textbundle").has_value());

  EXPECT_EQ(readFile(tmp / "Trip.textbundle/text.md"), "# Trip\n\n![](assets/cat.png)\n");
  EXPECT_EQ(readFile(tmp / "Trip.textbundle/assets/cat.png"), "png");
  Json info = Json::parse(readFile(tmp / "Trip.textbundle/info.json"));
  // Compared as parsed JSON, so key order and spacing do not matter, but an extra key would fail.
  // That also proves the unset URLs are omitted.
  EXPECT_EQ(info,
            Json::parse(R"({"version":2,"type":"net.daringfireball.markdown","transient":false,
                                  "creatorIdentifier":"org.orvane.Orvane"})"));

  auto back = TextBundleWrapper::read(tmp / "Trip.textbundle");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)->text(), bundle->text());
  EXPECT_EQ((*back)->creatorIdentifier(), "org.orvane.Orvane");
  EXPECT_EQ((*back)->assetFileWrapperAtPath("assets/cat.png")->regularFileContents(), "png");
}

// Reads a package with a foreign key, a foreign folder and an unusual text file name, changes the
// text alone and saves over the same path. What the class does not interpret must come through
// that round trip.
TEST(TextBundleWrapperTest, KeepsWhatItDoesNotInterpret) {
  TempDir tmp;
  tmp.write("O.textbundle/text.markdown", "old");
  tmp.write("O.textbundle/info.json",
            R"({"version":2,"org.other.flag":{"a":[1,2]},"sourceURL":"https://x"})");
  tmp.write("O.textbundle/QuickLook/Thumbnail.png", "thumb");
  auto bundle = TextBundleWrapper::read(tmp / "O.textbundle");
  ASSERT_TRUE(bundle.has_value());
  (*bundle)->setText("new");
  ASSERT_TRUE((*bundle)->write(tmp / "O.textbundle").has_value());

  EXPECT_EQ(readFile(tmp / "O.textbundle/text.markdown"), "new");
  // The new text has to go back into the file it came from. A second text file would outrank
  // "text.markdown" on the next read, as "text.md" has the better rank.
  EXPECT_FALSE(fs::exists(tmp / "O.textbundle/text.md"));
  EXPECT_EQ(readFile(tmp / "O.textbundle/QuickLook/Thumbnail.png"), "thumb");
  Json info = Json::parse(readFile(tmp / "O.textbundle/info.json"));
  EXPECT_EQ(info["org.other.flag"], Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(info["sourceURL"], "https://x");
  EXPECT_EQ(info["version"], 2);
}

TEST(TextBundleWrapperTest, StoresAssetsUnderFreeNamesAndFindsThem) {
  auto bundle = TextBundleWrapper::make();
  auto first = FileWrapper::makeRegularFile("1", "cat.png");
  auto second = FileWrapper::makeRegularFile("2", "cat.png");
  auto third = FileWrapper::makeRegularFile("3", "Cat.PNG");
  EXPECT_EQ(bundle->insertAssetFileWrapper(first), "cat.png");
  EXPECT_EQ(bundle->insertAssetFileWrapper(second), "cat 2.png");
  // Names that differ in letter case collide: "Cat.PNG" clashes with "cat.png", and "Cat 2.PNG"
  // with "cat 2.png", so 3 is the first free number. The asset keeps its own spelling around the
  // number.
  EXPECT_EQ(bundle->insertAssetFileWrapper(third), "Cat 3.PNG");
  // Inserting a wrapper that is already in the folder answers its present name and adds no second
  // entry, which the final count of three relies on.
  EXPECT_EQ(bundle->insertAssetFileWrapper(second), "cat 2.png");  // already stored
  // This wrapper has contents but neither a file name nor a preferred one, so there is nothing to
  // store it under.
  EXPECT_EQ(bundle->insertAssetFileWrapper(FileWrapper::makeRegularFile("?")), std::nullopt);

  EXPECT_EQ(bundle->assetFileWrapperAtPath("assets/cat 2.png"), second);
  EXPECT_EQ(bundle->assetFileWrapperAtPath("assets/cat%202.png"), second);  // as Markdown writes it
  EXPECT_EQ(bundle->assetFileWrapperAtPath("./assets//cat.png"), first);
  EXPECT_EQ(bundle->assetFileWrapperNamed("Cat 3.PNG"), third);
  // These paths are refused for different reasons: a parent step, an absolute path, an empty path,
  // a step below a regular file, and an item that does not exist.
  for (const char* outside :
       {"assets/../text.md", "/etc/passwd", "", "assets/cat.png/x", "missing.png"}) {
    EXPECT_EQ(bundle->assetFileWrapperAtPath(outside), nullptr) << outside;
  }

  // Replacing an asset: the new contents take the old name once the old wrapper is gone.
  auto edited = FileWrapper::makeRegularFile("edited", "Untitled.png");
  // The file name is set while the first asset still holds it. Insertion prefers it over
  // "Untitled.png", and it is free again once the first asset has been removed.
  edited->setFilename(first->filename());
  EXPECT_TRUE(bundle->removeAssetFileWrapper(*first));
  // Removal goes by identity, so a second attempt with the same wrapper finds nothing and reports
  // false.
  EXPECT_FALSE(bundle->removeAssetFileWrapper(*first));
  EXPECT_EQ(bundle->insertAssetFileWrapper(edited), "cat.png");
  // One asset left and one arrived, so "cat.png", "cat 2.png" and "Cat 3.PNG" remain.
  EXPECT_EQ(bundle->assetsFileWrapper()->fileWrappers().size(), 3u);
}

// Saves the same edited package twice over its original, first with an injected disk-full error
// and then normally. The in-memory package must survive the failure well enough for the second
// attempt to succeed.
TEST(TextBundleWrapperTest, AFailedSaveLeavesThePreviousBundle) {
  TempDir tmp;
  tmp.write("S.textbundle/text.md", "old text");
  tmp.write("S.textbundle/assets/a.png", std::string(2 << 20, 'a'));
  tmp.write("S.textbundle/assets/b.png", std::string(2 << 20, 'b'));
  std::string path = tmp / "S.textbundle";
  auto bundle = TextBundleWrapper::read(path);
  ASSERT_TRUE(bundle.has_value());
  (*bundle)->setText("new text");
  ASSERT_TRUE((*bundle)->insertAssetFileWrapper(
      FileWrapper::makeRegularFile(std::string(4 << 20, 'c'), "c.png")));
  // Taken before any save, so it identifies the file as it was first written.
  ino_t unchanged = inodeOf(path + "/assets/a.png");

  orvane::platform::FileWritingOptions failing{
      .originalContentsPath = path, .faultHook = [](const std::string& file, std::uint64_t offset) {
        // Fails once writing of the 4 MiB asset reaches offset 2 MiB, or 2,097,152 bytes, so the
        // error strikes with part of the new content already written.
        bool half = file.ends_with("c.png") && offset >= (2u << 20);
        return half ? std::make_error_code(std::errc::no_space_on_device) : std::error_code{};
      }};
  auto before = snapshot(tmp.path());
  auto written = (*bundle)->write(path, failing);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().cause, std::make_error_code(std::errc::no_space_on_device));
  // The snapshot covers the temporary directory and not just the bundle, so leftovers beside the
  // bundle would show up too.
  EXPECT_EQ(snapshot(tmp.path()), before);
  auto previous = TextBundleWrapper::read(path);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ((*previous)->text(), "old text");

  ASSERT_TRUE((*bundle)->write(path, {.originalContentsPath = path}).has_value());
  EXPECT_EQ(readFile(path + "/text.md"), "new text");
  EXPECT_EQ(readFile(path + "/assets/c.png").size(), 4u << 20);
  // An equal inode proves that the unchanged asset is still the same file. Comparing contents
  // could not tell it from a fresh copy.
  EXPECT_EQ(inodeOf(path + "/assets/a.png"), unchanged);  // left in place, not copied
}

// Packs the folder under an inner name, unpacks it elsewhere and reads it from there. The
// archive's own file name and the folder name inside it are separate, so the bundle reappears as
// "Trip.textbundle" although the pack is "Trip.textpack".
TEST(TextBundleWrapperTest, TravelsAsATextPack) {
  TempDir tmp;
  auto bundle = TextBundleWrapper::make();
  bundle->setText("packed");
  ASSERT_TRUE(bundle->insertAssetFileWrapper(
      FileWrapper::makeRegularFile(std::string(70'000, 'p'), "p.png")));
  std::string pack = tmp / "Trip.textpack";
  // fileWrapper() has to be called here, because it is what puts the text and info.json into the
  // tree being packed.
  ASSERT_TRUE(zipFileWrapper(*bundle->fileWrapper(), "Trip.textbundle", pack).has_value());
  EXPECT_TRUE(TextBundleWrapper::urlConformsToTextPack(pack));

  std::string out = tmp.mkdir("unpacked");
  ASSERT_TRUE(unzipFile(pack, out).has_value());
  EXPECT_TRUE(TextBundleWrapper::urlConformsToTextBundle(out + "/Trip.textbundle"));
  auto back = TextBundleWrapper::read(out + "/Trip.textbundle");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)->text(), "packed");
  EXPECT_EQ((*back)->assetFileWrapperNamed("p.png")->regularFileContents(),
            std::string(70'000, 'p'));
}

// The files are empty because the answer depends on extension and kind alone, with no look at the
// contents. A folder named like a pack and a file named like a bundle must both be turned down.
TEST(TextBundleWrapperTest, TellsPackagesByExtensionAndKind) {
  TempDir tmp;
  tmp.mkdir("a.TextBundle");
  tmp.write("file.textbundle", "");
  tmp.mkdir("folder.textpack");
  tmp.write("b.textpack", "");
  tmp.write("c.orvanetestpack", "");
  tmp.write("d.zip", "");
  EXPECT_TRUE(TextBundleWrapper::urlConformsToTextBundle(tmp / "a.TextBundle"));
  EXPECT_FALSE(TextBundleWrapper::urlConformsToTextBundle(tmp / "file.textbundle"));
  EXPECT_FALSE(TextBundleWrapper::urlConformsToTextBundle(tmp / "missing.textbundle"));
  EXPECT_TRUE(TextBundleWrapper::urlConformsToTextPack(tmp / "b.textpack"));
  EXPECT_FALSE(TextBundleWrapper::urlConformsToTextPack(tmp / "folder.textpack"));
  EXPECT_FALSE(TextBundleWrapper::urlConformsToTextPack(tmp / "d.zip"));
  // This check has to precede the registration below, which changes the answer for the same file.
  // The extension is registered in mixed case and matched against a lower-case name to show that
  // letter case is ignored.
  EXPECT_FALSE(TextBundleWrapper::urlConformsToTextPack(tmp / "c.orvanetestpack"));
  TextBundleWrapper::addValidZipFileExtension("OrvaneTestPack");
  EXPECT_TRUE(TextBundleWrapper::urlConformsToTextPack(tmp / "c.orvanetestpack"));
}

}  // namespace
}  // namespace satchel
