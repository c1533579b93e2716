/*
 * Runs the editor's file handling against real temporary folders and in-memory packages, from
 * dropped files and shortcuts to access requests, edited images and asset cleanup. Each test
 * builds its own fixture, opens a note in a workspace, in a plain folder or as a package, drives
 * the editor, and compares the resulting Markdown, text and files. Within a test the editor, view,
 * document and folders are shared state, so steps run in order and later ones see files that
 * earlier ones copied. Undo and cleanup are judged by the exact set of asset names, so a leftover
 * file fails as surely as a lost one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/EditorFilesTestSupport.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using platform::FileWrapper;
using platform::URL;
using scribe::Utf16Range;
using testing::FilesFixture;
using testing::readFile;

TEST(EditorFiles, DroppedFilesBecomeMarkdownInOneReplacement) {
  FilesFixture f;
  f.openInWorkspace("Start\n");
  const struct {
    const char* name;
    std::string file;
    std::optional<std::string> markdown;
  } kCases[] = {
      {"image", f.outside.write("in/cat.png", "png bytes"), "![](cat.png)"},
      {"pdf: an embed with preview", f.outside.write("in/Paper.pdf", "%PDF"), "![Paper.pdf](Paper.pdf)"},
      {"zip: a plain link", f.outside.write("in/a.zip", "PK"), "[a.zip](a.zip)"},
      {"folder: linked where it is", f.outside.mkdir("in/Photos"),
       "[Photos](file://" + f.outside.path() + "/in/Photos)"},
      {"no known type", f.outside.write("in/blob.qqqzz", "x"), std::nullopt},
      {"missing file", f.outside / "in/gone.png", std::nullopt},
  };
  // These calls return the Markdown without inserting it, but they do copy files, so cat.png and
  // Paper.pdf are already in the workspace when the batch below adds them again.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.editor->addFile(URL::fileURL(c.file)), c.markdown);
  }
  EXPECT_EQ(readFile(f.ws / "cat.png"), "png bytes");
  EXPECT_EQ(platform::itemExistence(f.ws / "Photos"), platform::ItemExistence::none) << "a folder is never copied";

  // Three files replace the selection as one undoable change, single newlines between them.
  f.view->setSelectedRange({0, 5});
  // The range {0, 5} covers "Start" but not its newline. The file of unknown type yields nothing
  // and must not leave a blank line, so two snippets joined by one newline precede the note's own.
  // Adding the same bytes a second time must also keep the plain names rather than produce
  // numbered copies.
  f.editor->addFiles({URL::fileURL(f.outside / "in/Paper.pdf"), URL::fileURL(f.outside / "in/blob.qqqzz"),
                      URL::fileURL(f.outside / "in/cat.png")},
                     {0, 5});
  EXPECT_EQ(f.text(), "![Paper.pdf](Paper.pdf)\n![](cat.png)\n");
  EXPECT_EQ(readFile(f.ws / "Note.md"), f.text()) << "saved";
  // A single undo has to bring back the whole note; inserting file by file would leave part of the
  // batch in place.
  f.view->undoManager().undo();
  EXPECT_EQ(f.text(), "Start\n");
}

// A dropped link stands for the file it names only when the workspace or a granted folder
// holds that file; a link in a downloaded folder must not copy a private file into the notes.
TEST(EditorFiles, ADroppedSymbolicLinkIsTheFileItNamesOnlyWhenThatFileIsReachable) {
  FilesFixture f;
  f.ws.dir.write("ws/sub/real.png", "real");
  f.openInWorkspace("");
  const std::string secret = f.outside.write("private/key.png", "secret");
  // The target does not have to exist when the link is made, which is what makes the dangling case
  // possible. Note that create_symlink takes the target first, the reverse of this helper.
  auto link = [&](const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, f.outside / name);
    return URL::fileURL(f.outside / name);
  };
  testing::ScopedLogCapture log;
  const struct {
    const char* name;
    URL url;
    std::optional<std::string> markdown;
  } kCases[] = {
      {"to a file of the workspace: referred to where it is", link("in.png", f.ws / "sub/real.png"),
       "![](sub/real.png)"},
      {"to a file outside: nothing", link("out.png", secret), std::nullopt},
      {"to nothing: nothing", link("dangling.png", f.outside / "gone.png"), std::nullopt},
      {"to a folder: linked, as folders are", link("Folder", f.outside / "private"),
       "[Folder](file://" + f.outside / "Folder" + ")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.editor->addFile(c.url), c.markdown);
  }
  auto lines = log.lines();
  // The two refusals are out.png and dangling.png. The link into the workspace and the link to a
  // folder succeed and must log no failure.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Adding file failed"); }),
            2);
  // Comparing contents rather than names catches a copy of the private file under whatever name it
  // was given. The iterator does not descend, so this looks at the folder that holds the note.
  for (const auto& entry : std::filesystem::directory_iterator(f.ws.dir / "ws"))
    EXPECT_NE(readFile(entry.path().string()), "secret") << entry.path();

  // A package gets the bytes of a reachable file, never a link; an unreachable one is refused.
  FilesFixture p;
  p.openPackage("");
  p.outside.write("in/pic.png", "pic");
  // Access is rooted at "in", so pic.png is reachable while the private file, which belongs to the
  // other fixture's folder, is not. The scope has to be set before the first addFile below.
  p.editor->assetAccess = std::make_shared<AssetAccess>(
      AssetAccess::Scope::rooted(*CanonicalFileURL::fromFilePath(p.outside / "in")),
      BookmarkRepository(*CanonicalFileURL::fromFilePath(p.outside / "bookmarks.plist")));
  std::filesystem::create_symlink(p.outside / "in/pic.png", p.outside / "in/link.png");
  // The asset takes the name of the file behind the link, pic.png, not the link's own name.
  EXPECT_EQ(p.editor->addFile(URL::fileURL(p.outside / "in/link.png")), "![](assets/pic.png)");
  ASSERT_EQ(p.assetNames(), std::vector<std::string>{"pic.png"});
  EXPECT_FALSE(p.document->assetsFileWrappers()[0]->isSymbolicLink());
  // This link itself sits inside the granted folder, so the refusal has to come from where its
  // target lies.
  std::filesystem::create_symlink(secret, p.outside / "in/away.png");
  EXPECT_EQ(p.editor->addFile(URL::fileURL(p.outside / "in/away.png")), std::nullopt);
  EXPECT_EQ(p.assetNames(), std::vector<std::string>{"pic.png"});
}

// Web addresses come back as image-style Markdown. Other schemes come back as plain text with
// their punctuation escaped, so "javascript:alert(1)" gains backslashes before the colon and both
// parentheses and forms no link.
TEST(EditorFiles, SavedWebLocationsLinkOnlyToPlacesABrowserGoes) {
  FilesFixture f;
  f.openInWorkspace("");
  const std::string plist = "<plist><dict><key>URL</key><string>https://example.org/a</string></dict></plist>";
  const struct {
    const char* name;
    std::string file;
    std::string contents;
    std::string markdown;
  } kCases[] = {
      {"webloc", "a.webloc", plist, "![](https://example.org/a)"},
      {"link entry", "b.desktop", "[Desktop Entry]\nType=Link\nName=B\nURL=https://example.org/b\n",
       "![](https://example.org/b)"},
      {"internet shortcut", "c.url", "[InternetShortcut]\r\nURL=http://example.org/c\r\n", "![](http://example.org/c)"},
      {"script: text", "d.url", "[InternetShortcut]\nURL=javascript:alert(1)\n", "javascript\\:alert\\(1\\)"},
      {"local file: text", "e.desktop", "[Desktop Entry]\nType=Link\nURL=file:///etc/passwd\n",
       "file\\:\\/\\/\\/etc\\/passwd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.editor->addFile(URL::fileURL(f.outside.write(c.file, c.contents))), c.markdown);
  }

  // Unreadable ones are files like any other, with the reason logged.
  testing::ScopedLogCapture log;
  // A desktop entry that is not of type Link offers no address to use, so it is copied and linked
  // under its own file name.
  const std::string app = f.outside.write("app.desktop", "[Desktop Entry]\nType=Application\nExec=rm -rf ~\n");
  EXPECT_EQ(f.editor->addFile(URL::fileURL(app)), "[app.desktop](app.desktop)");
  // One mebibyte of "<" is not a readable property list, so this file too falls back to an
  // ordinary copy.
  const std::string huge = f.outside.write("huge.webloc", std::string(1 << 20, '<'));
  EXPECT_EQ(f.editor->addFile(URL::fileURL(huge)), "[huge.webloc](huge.webloc)");
  auto lines = log.lines();
  // One line is expected for each of the two files; the message has the same prefix even for the
  // desktop entry.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Parsing webloc plist failed"); }),
            2);
}

TEST(EditorFiles, AnUnreachableAssetFolderAsksForAccessAndKeepsTheFirstAnswerWhenRefused) {
  FilesFixture f;
  f.editor->setWorkspace(f.ws.open());
  // A note outside the workspace: its folder is not reachable.
  f.open(f.outside.write("elsewhere/Note.md", "x\n"));
  const std::string png = f.outside.write("in/p.png", "p");
  // The request is recorded in requested and the continuation is held in pending, so the insertion
  // waits until the test supplies the answer.
  f.editor->addFiles({URL::fileURL(png)}, {0, 0});
  ASSERT_EQ(f.editor->requested.size(), 1u);
  EXPECT_EQ(f.editor->requested[0].path(), f.outside / "elsewhere");
  EXPECT_EQ(f.text(), "x\n") << "nothing before the answer";
  // A refusal still inserts the link at {0, 0}, in front of "x", with the path the asset would
  // have beside the note.
  f.editor->pending(false);
  EXPECT_EQ(f.text(), "![](p.png)x\n") << "the path where the asset belongs";

  // The answer arriving after the editor is gone does nothing.
  f.editor->addFiles({URL::fileURL(png)}, {0, 0});
  // The callback is a member of the editor, so it is moved out first; otherwise resetting the
  // editor would destroy it along with the object.
  auto late = std::move(f.editor->pending);
  std::weak_ptr<testing::FilesEditor> gone = f.editor;
  f.editor.reset();
  // The callback is still alive here, so this also shows that it holds no owning reference to the
  // editor.
  EXPECT_TRUE(gone.expired());
  late(true);
}

// In a package the file becomes an entry under assets/ and the editor is flagged for a later
// cleanup. A plain note gets the file on disk in its own folder, with a path relative to the note
// and no flag.
TEST(EditorFiles, WithoutAWorkspaceAPackageTakesTheFileAndPlainNotesGetItBeside) {
  FilesFixture f;
  f.openPackage("Hi\n");
  EXPECT_EQ(f.editor->addFile(URL::fileURL(f.outside.write("in/x.png", "x"))), "![](assets/x.png)");
  EXPECT_TRUE(f.editor->needAssetsCleanup);
  EXPECT_EQ(f.assetNames(), std::vector<std::string>{"x.png"});

  FilesFixture plain;
  plain.open(plain.outside.write("n/Note.md", ""));
  EXPECT_EQ(plain.editor->addFile(URL::fileURL(plain.outside.write("in/y.png", "y"))), "![](y.png)");
  EXPECT_EQ(readFile(plain.outside / "n/y.png"), "y");
  EXPECT_FALSE(plain.editor->needAssetsCleanup);
}

// An in-place edit of a reference-style image inside a package: its file changes type, so
// the definition points at a new file; every undo brings the old file back, every redo the new.
TEST(EditorFiles, UndoAndRedoOfAnEditedReferenceImageKeepExactlyTheRightFile) {
  FilesFixture f;
  // The image says "Logo" and the definition says "logo", so the edit reaches the definition only
  // if labels are compared without regard to case.
  f.openPackage("![pic][Logo]\n\n[logo]: assets/logo.png\n", {{"logo.png", "old png"}});
  auto image = std::dynamic_pointer_cast<scribe::MDImageTextAttachment>(f.storage().attachmentAtIndex(0));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->filePath(), "assets/logo.png");
  image->setAttachmentFileWrapper(FileWrapper::makeRegularFile("new jpeg", "logo.jpg"));
  // The attachment already holds the new wrapper, so the old path is passed separately to say
  // which asset is being replaced.
  f.editor->writeBackEditedAsset(*image, AssetPath::make("assets/logo.png"));
  f.editor->updateDocument();
  const std::string edited = "![pic][Logo]\n\n[logo]: assets/logo.jpg\n";
  const std::string original = "![pic][Logo]\n\n[logo]: assets/logo.png\n";
  EXPECT_EQ(f.text(), edited);
  EXPECT_EQ(f.assetNames(), std::vector<std::string>{"logo.jpg"});

  // Any count other than one, zero included, gives "several", so the comparison fails instead of
  // indexing a missing entry.
  auto contents = [&] {
    auto assets = f.document->assetsFileWrappers();
    return assets.size() == 1 ? assets[0]->regularFileContents() : std::string("several");
  };
  // Repeating the pair exposes slow drift, such as a file left behind or a name that gains a
  // number, which a single round could miss.
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    f.view->undoManager().undo();
    // The document is brought up to date before the checks, because they compare its assets as
    // well as the text.
    f.editor->updateDocument();
    ASSERT_EQ(f.text(), original);
    ASSERT_EQ(f.assetNames(), std::vector<std::string>{"logo.png"});
    ASSERT_EQ(contents(), "old png");
    f.view->undoManager().redo();
    f.editor->updateDocument();
    ASSERT_EQ(f.text(), edited);
    ASSERT_EQ(f.assetNames(), std::vector<std::string>{"logo.jpg"});
    ASSERT_EQ(contents(), "new jpeg");
  }
}

// Random notes over a package's assets: whatever the text writes (inline and reference-style
// images, links, definitions, data URIs beside them) keeps its file; the rest goes.
TEST(EditorFiles, CleanupNeverRemovesAnAssetTheTextUses) {
  // The fixed seed makes each run build the same forty notes, so a failing round can be
  // reproduced.
  std::mt19937 random(15);
  const std::string dataURI = "data:image/png;base64,iVBORw0KGgo=";
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    FilesFixture f;
    // The set drops repeated draws and sorts the names, so it can be compared directly with the
    // asset list. With one digit per name, a0.png to a9.png, alphabetical order is also numeric
    // order.
    std::set<std::string> used;
    std::string text;
    for (int piece = 0; piece < 8; ++piece) {
      const std::string name = "a" + std::to_string(random() % 10) + ".png";
      switch (random() % 5) {
        case 0:
          text += "![x](assets/" + name + ")\n";
          used.insert(name);
          break;
        case 1:
          // The piece number keeps labels distinct within a note. The blank line matters because a
          // definition cannot interrupt a paragraph.
          text += "![x][l" + std::to_string(piece) + "]\n\n[l" + std::to_string(piece) + "]: <assets/" + name + ">\n\n";
          used.insert(name);
          break;
        case 2:
          text += "See [the file](assets/" + name + ").\n";
          used.insert(name);
          break;
        case 3:
          text += "![d](" + dataURI + ")\n";
          break;
        default:
          // A file name mentioned in prose is not a use, so it is not recorded; the asset survives
          // only if another piece refers to it.
          text += "Text about " + name + ".\n";
      }
    }
    std::vector<std::pair<std::string, std::string>> assets;
    // These ten names are the full range that random() % 10 can produce, so no reference points at
    // a missing asset.
    for (int i = 0; i < 10; ++i) assets.emplace_back("a" + std::to_string(i) + ".png", "bytes");
    f.openPackage(text, assets);
    f.editor->cleanupAssets();
    EXPECT_EQ(f.assetNames(), std::vector<std::string>(used.begin(), used.end())) << text;
  }

  // A plain note has no package assets to clean.
  FilesFixture plain;
  plain.outside.write("n/unused.png", "u");
  plain.open(plain.outside.write("n/Note.md", "nothing\n"));
  plain.editor->cleanupAssets();
  EXPECT_EQ(readFile(plain.outside / "n/unused.png"), "u");
}

TEST(EditorFiles, AssetsForABundleReadEachFileOnceAndFallBackToTheAttachmentsData) {
  FilesFixture f;
  f.ws.dir.write("ws/cat.png", "cat");
  f.ws.dir.write("ws/sub/dog.png", "dog");
  f.ws.dir.write("ws/gone.png", "kept");
  // The missing image has to exist while the note is opened, so that its attachment can load the
  // bytes that are expected later.
  f.openInWorkspace(
      "![a](cat.png) ![again](cat.png) ![b](./cat.png) ![web](https://example.org/x.png) ![gone](gone.png) "
      "![d](sub/dog.png)\n");
  // Deleted after the note showed it: the image held in memory is carried.
  ASSERT_TRUE(platform::removeItem(f.ws / "gone.png"));
  std::map<std::string, std::string> carried;
  std::shared_ptr<FileWrapper> first, second;
  // A path that appears twice in the note must be returned once. "cat.png" and "./cat.png" are
  // separate entries, since a bundle needs each spelling the text uses, and the web image is left
  // out.
  for (const auto& [path, wrapper] : f.editor->assetsForBundle()) {
    EXPECT_FALSE(carried.contains(path)) << path;
    carried[path] = wrapper->regularFileContents();
    if (path == "cat.png") first = wrapper;
    if (path == "./cat.png") second = wrapper;
  }
  EXPECT_EQ(carried, (std::map<std::string, std::string>{
                         {"cat.png", "cat"}, {"./cat.png", "cat"}, {"gone.png", "kept"}, {"sub/dog.png", "dog"}}));
  // This compares pointers, not bytes: both spellings must share one wrapper. The map check above
  // already proves that both entries were present.
  EXPECT_EQ(first, second) << "one file, read once";
}

}  // namespace
}  // namespace orvane
