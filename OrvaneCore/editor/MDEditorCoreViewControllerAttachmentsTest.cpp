/*
 * Drives an editor over files the fixture makes and checks what becomes of the attachments in its
 * text. Notes are opened in a workspace folder or as a package, then changed by replacing
 * characters, by undo and redo, or by calling the delegate methods directly. Results are read back
 * from the storage's attachments, the note's text and the package's asset names. Where controllers
 * should appear by themselves, the theme manager must be set before the note is opened, because
 * the editor makes none without it. Posted work, such as a focus change, runs when the test drains
 * the main executor.
 */
#include <gtest/gtest.h>

#include "OrvaneCore/editor/EditorFilesTestSupport.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/DataFolder.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {
namespace {

using platform::FileWrapper;
using scribe::AttachmentKind;
using scribe::TNTextAttachmentView;
using scribe::Utf16Range;
using testing::FilesFixture;

// Writes a small theme whose secondary text colour, #112233, is the one the marker test expects.
// The caller must keep the returned pointer, as the editor holds its theme manager weakly.
std::shared_ptr<OrvaneThemeManager> themeManager(FilesFixture& f) {
  platform::DataFolder bundle{f.outside.mkdir("themes")};
  f.outside.write("themes/nimbo.theme",
                  R"({"name": "nimbo", "editor": {"text size": 15}, "base": {"text secondary color": "#112233"}})");
  auto manager = std::make_shared<OrvaneThemeManager>(f.defaults, bundle);
  EXPECT_TRUE(manager->loadThemeNamed("nimbo", bundle));
  return manager;
}

// Gives the first attachment of the kind, or null when there is none or it has no view.
std::shared_ptr<TNTextAttachmentView> viewAttachment(FilesFixture& f, AttachmentKind kind) {
  std::shared_ptr<TNTextAttachmentView> found;
  f.storage().enumerateAttachments({0, f.storage().length()}, [&](const auto& attachment, std::size_t, bool& stop) {
    if (attachment->kind() != kind) return;
    found = std::dynamic_pointer_cast<TNTextAttachmentView>(attachment);
    stop = true;
  });
  return found;
}

TEST(EditorAttachments, AMissingFileShowsTheMarkerInTheSecondaryColourFollowedByItsMarkdown) {
  FilesFixture f;
  auto manager = themeManager(f);
  f.editor->themeManager = manager;
  f.openInWorkspace("![i](pic.png) ![w](https://example.org/w.png) ![d](data:image/png;base64,iVBORw0KGgo=)\n");
  // Without the icon on disk the marker carries no symbol and the icon checks below could not
  // hold; this stops the test early with the real cause.
  ASSERT_EQ(platform::itemExistence(platform::DataFolder::main().path() + "/icons/nimbo.photo.slash.svg"),
            platform::ItemExistence::file);

  std::vector<std::pair<std::optional<std::string>, bool>> seen;  // (path, shown as a marker)
  f.storage().enumerateAttachments({0, f.storage().length()}, [&](const auto& attachment, std::size_t, bool&) {
    if (auto* marker = dynamic_cast<scribe::MDFileNotFoundAttachment*>(attachment.get())) {
      seen.emplace_back(marker->filePath(), true);
      ASSERT_TRUE(marker->icon());
      EXPECT_EQ(marker->icon()->symbolName, "nimbo.photo.slash");
      EXPECT_EQ(marker->icon()->color, "#112233");
      EXPECT_EQ(marker->icon()->pointSize, marker->icon()->height);
      EXPECT_DOUBLE_EQ(marker->leftMargin(), marker->icon()->pointSize * 0.15);
    } else if (auto* file = dynamic_cast<scribe::TNTextAttachmentFileBackedView*>(attachment.get())) {
      seen.emplace_back(file->filePath(), false);
    }
  });
  // The missing file and the remote image become markers; the data URI needs no file and stays an
  // image.
  EXPECT_EQ(seen, (std::vector<std::pair<std::optional<std::string>, bool>>{
                      {"pic.png", true},
                      {"https://example.org/w.png", true},
                      {"data:image/png;base64,iVBORw0KGgo=", false},
                  }));
  // The markers add nothing to the note's text, which reads back exactly as it was opened.
  EXPECT_EQ(f.text(), "![i](pic.png) ![w](https://example.org/w.png) ![d](data:image/png;base64,iVBORw0KGgo=)\n");
  auto data =
      std::dynamic_pointer_cast<scribe::TNTextAttachmentFileBackedView>(viewAttachment(f, AttachmentKind::image));
  ASSERT_TRUE(data && data->attachmentFileWrapper()) << "a data URI shows its own bytes";

  // The file appears: the image is valid again.
  f.ws.dir.write("ws/pic.png", "png");
  // Restyling makes the editor judge the attachments again, now that the file is there. Index 0
  // then holds the image where the marker stood.
  f.editor->editorController().performStylingInTextView(*f.view);
  auto image = std::dynamic_pointer_cast<scribe::TNTextAttachmentFileBackedView>(f.storage().attachmentAtIndex(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->filePath(), "pic.png");
  EXPECT_EQ(image->attachmentFileWrapper()->regularFileContents(), "png");
}

TEST(EditorAttachments, ViewAttachmentsComeWithControllersAndTablesKeepTheirsWhenRemoved) {
  FilesFixture f;
  auto manager = themeManager(f);
  f.editor->themeManager = manager;
  f.ws.dir.write("ws/pic.png", "png");
  f.openInWorkspace("| a | b |\n|---|---|\n| 1 | 2 |\n\n![i](pic.png)\n");
  auto table = viewAttachment(f, AttachmentKind::table);
  auto image = viewAttachment(f, AttachmentKind::image);
  ASSERT_TRUE(table && image);
  // The raw pointer stays good to the end, because table is held here and keeps its controller
  // after removal.
  auto* tableController = dynamic_cast<TableAttachmentViewController*>(table->attachmentViewController().get());
  ASSERT_TRUE(tableController);
  EXPECT_TRUE(tableController->hasParent());
  EXPECT_EQ(tableController->view().frame.x, -10000) << "out of sight until laid out";
  EXPECT_EQ(tableController->view().superview.lock(), f.view);
  EXPECT_FALSE(tableController->view().translatesAutoresizingMaskIntoConstraints);
  EXPECT_EQ(tableController->operationQueue(), f.editor->attachmentsOperationQueue);
  EXPECT_EQ(f.editor->attachmentsOperationQueue->maxConcurrentOperationCount(), 3u);
  EXPECT_EQ(tableController->autoCompleteItemsProviders(), f.editor->autoCompleteItemsProviders());
  EXPECT_EQ(f.editor->childViewControllers().size(), 2u);

  // The table had the focus: it goes back to the text view once the table is gone.
  tableController->setFocus(true);
  // Cleared so that the check after the removal speaks of the table alone.
  f.editor->needAssetsCleanup = false;
  f.editor->replaceCharacters(f.storage().rangeOfTextAttachment(*table), scribe::AttributedText(""));
  EXPECT_TRUE(table->attachmentViewController()) << "a table keeps its controller";
  EXPECT_FALSE(tableController->hasParent());
  EXPECT_FALSE(f.editor->needAssetsCleanup);
  // The focus change is posted, not made at once: still 0 here, 1 after the executor has run.
  EXPECT_EQ(f.editor->firstResponder, 0);
  platform::MainExecutor::shared().runUntilIdle();
  EXPECT_EQ(f.editor->firstResponder, 1);

  // An image, unlike a table, lets go of its controller when it leaves the text.
  f.editor->replaceCharacters(f.storage().rangeOfTextAttachment(*image), scribe::AttributedText(""));
  EXPECT_FALSE(image->attachmentViewController());
  EXPECT_TRUE(f.editor->childViewControllers().empty());
}

TEST(EditorAttachments, APastedCopyOfAnImageGetsItsOwnAssetAndUndoRedoStoreNothingNew) {
  FilesFixture f;
  f.openPackage("![](assets/a.png)\n", {{"a.png", "a"}});
  const std::size_t end = f.storage().length();
  // Same path and bytes as the image already there, as a paste would bring. The wrapper makes the
  // editor treat it as carrying its own data; without one it would just take the stored file.
  auto copy = scribe::MDImageTextAttachment::create("![](assets/a.png)", "assets/a.png");
  copy->setAttachmentFileWrapper(FileWrapper::makeRegularFile("a", "a.png"));
  f.editor->replaceCharacters({end, 0}, scribe::AttributedText::withAttachment(copy));
  f.editor->updateDocument();
  EXPECT_EQ(f.text(), "![](assets/a.png)\n![](<assets/a 2.png>)");
  EXPECT_EQ(f.assetNames(), (std::vector<std::string>{"a 2.png", "a.png"}));

  // Repeated rounds would show a copy that multiplies: a redo that stored anew could end with a
  // further name instead of a 2.png.
  for (int i = 0; i < 3; ++i) {
    f.view->undoManager().undo();
    f.editor->updateDocument();
    EXPECT_EQ(f.text(), "![](assets/a.png)\n");
    EXPECT_EQ(f.assetNames(), std::vector<std::string>{"a.png"});
    f.view->undoManager().redo();
    f.editor->updateDocument();
    EXPECT_EQ(f.text(), "![](assets/a.png)\n![](<assets/a 2.png>)");
    EXPECT_EQ(f.assetNames(), (std::vector<std::string>{"a 2.png", "a.png"}));
  }
}

TEST(EditorAttachments, DelegateAnswers) {
  FilesFixture f;
  f.ws.dir.write("ws/pic.png", "png");
  f.openInWorkspace("Top ![t](pic.png)\n\n- item\n\n  ![i](pic.png)\n");
  auto& engine = f.editor->editorController();
  const double column = f.view->textContainer().currentColumnWidth();
  const double indent = engine.defaultParagraphIndent();

  // The word Top and its space fill indices 0 to 3, so the first image is at 4.
  auto top = std::dynamic_pointer_cast<TNTextAttachmentView>(f.storage().attachmentAtIndex(4));
  ASSERT_TRUE(top);
  // This test gives the editor no theme manager, so the controllers are made by hand and set on
  // the attachments.
  auto controller = MDAttachmentCoreViewController::viewControllerFor(top, f.editor, nullptr);
  top->setAttachmentViewController(controller);
  EXPECT_DOUBLE_EQ(f.editor->maxAvailableTextContainerWidth(*controller), column - 2 * indent);
  std::shared_ptr<TNTextAttachmentView> listed;
  // Starting at 6 passes the image at 4 and the line break at 5, which leaves the image inside the
  // list.
  f.storage().enumerateAttachments({6, f.storage().length() - 6}, [&](const auto& attachment, std::size_t, bool&) {
    if (attachment->kind() == AttachmentKind::image)
      listed = std::dynamic_pointer_cast<TNTextAttachmentView>(attachment);
  });
  ASSERT_TRUE(listed);
  auto inList = MDAttachmentCoreViewController::viewControllerFor(listed, f.editor, nullptr);
  listed->setAttachmentViewController(inList);
  // The item is at list level 0, so one tab, 0 + 1, comes off on top of the two indents.
  EXPECT_DOUBLE_EQ(f.editor->maxAvailableTextContainerWidth(*inList), column - 2 * indent - engine.tabSize());

  EXPECT_EQ(f.editor->siblingAttachmentViewControllers(*controller),
            std::vector<std::shared_ptr<MDAttachmentCoreViewController>>{inList});
  EXPECT_EQ(f.editor->attachmentFileURL(*controller)->path(), f.ws / "pic.png");
  EXPECT_TRUE(f.editor->viewControllerShouldBeginEditing(*controller, *top));

  // Selection and focus.
  EXPECT_TRUE(f.editor->viewControllerDidRequestSelection(*controller));
  EXPECT_EQ(f.view->selectedRange(), (Utf16Range{4, 1}));
  // A frame away from the origin shows that the rect is shifted by it: 1 + 100 and 2 + 200.
  controller->view().frame = {100, 200, 50, 50};
  controller->setEditing(true);
  bool scrolled = false;
  f.editor->viewControllerDidChangeFocusRect(*controller, {1, 2, 3, 4}, [&] { scrolled = true; });
  EXPECT_EQ(f.view->selectedRange(), (Utf16Range{4, 0})) << "editing inside: a caret before it";
  EXPECT_EQ(f.view->lastScrolledRect(), (Rect{101, 202, 3, 4}));
  platform::MainExecutor::shared().runUntilIdle();
  EXPECT_TRUE(scrolled);

  // This one is not put into the storage, so its range is not found: the selection is refused and
  // the width is 0.
  auto stranger = scribe::MDImageTextAttachment::create("![s](s.png)", "s.png");
  auto strangerController = MDAttachmentCoreViewController::viewControllerFor(stranger, f.editor, nullptr);
  EXPECT_FALSE(f.editor->viewControllerDidRequestSelection(*strangerController));
  EXPECT_EQ(f.editor->maxAvailableTextContainerWidth(*strangerController), 0);

  // An edited data-URI image cannot keep the edit: it shows the URI's image again.
  auto embedded = scribe::MDImageTextAttachment::create("![d](data:image/png;base64,iVBORw0KGgo=)",
                                                        "data:image/png;base64,iVBORw0KGgo=");
  embedded->setAttachmentFileWrapper(FileWrapper::makeRegularFile("edited", "x.png"));
  auto embeddedController = MDAttachmentCoreViewController::viewControllerFor(embedded, f.editor, nullptr);
  // No previous text is passed, so no text change is reported and the file change is what gets
  // tested.
  f.editor->viewControllerDidUpdate(*embeddedController, *embedded, std::nullopt, true);
  EXPECT_EQ(embeddedController->refreshCount(), 1);
  EXPECT_NE(embedded->attachmentFileWrapper()->regularFileContents(), "edited");

  // The text replaced through the delegate is one undoable change.
  f.editor->replaceTextAttachment(*top, scribe::AttributedText("gone"));
  EXPECT_EQ(f.text(), "Top gone\n\n- item\n\n  ![i](pic.png)\n");
  f.editor->editable = false;
  EXPECT_FALSE(f.editor->viewControllerShouldBeginEditing(*inList, *listed));
}

}  // namespace
}  // namespace orvane
