/*
 * Loads a note into an editor without a display, answers that editor's requests for folder access
 * and saves the result. openInEditor opens the document, finds its workspace, connects both to a
 * new editor and view, and loads the text last. A caller then makes its change through the editor
 * and calls saveNote, which runs the main executor for the autosave callback. runAssetsCleanup
 * follows that path itself for packages.
 */
#include "tools/orvane/commands/NoteEditor.h"

#include <algorithm>
#include <iostream>

#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {

// Calls the completion once, before returning, and passes true just when the grant has been
// stored.
void CommandLineEditor::requestAccessToStoreAssets(const CanonicalFileURL& folder,
                                                   std::function<void(bool)> completion) {
  requested_ = folder;
  auto answer = [&](bool granted) {
    if (completion) completion(granted);
  };
  // Leaves grantProblem_ empty, by which a caller can tell that no grant was tried.
  if (!grants_) return answer(false);
  if (auto refused = refuseTooWide(folder.path(), false)) {
    grantProblem_ = refused->message;
    return answer(false);
  }
  auto plain = PlainFolder::fromFilePath(folder.path());
  if (!plain) {
    grantProblem_ = "not a folder: " + folder.path();
    return answer(false);
  }
  auto bookmark = Bookmark::make(*plain);
  if (!bookmark) {
    grantProblem_ = bookmark.error().describe();
    return answer(false);
  }
  auto inserted = BookmarkRepository::standard().insert({*bookmark});
  if (!inserted) {
    grantProblem_ = inserted.error().describe();
    return answer(false);
  }
  // Set before the answer, so the completion already sees the grant as recorded.
  recorded_ = true;
  answer(true);
}

std::expected<std::unique_ptr<NoteEditor>, Failure> openInEditor(const std::string& note, const std::string& workspace,
                                                                 bool grants) {
  auto opened = openNote(note);
  if (!opened) return std::unexpected(opened.error());
  auto result = std::make_unique<NoteEditor>();
  result->document = std::move(*opened);
  // The document must be in place by now, because the workspace is judged from it.
  auto judged = workspaceFor(workspace, *result->document);
  if (!judged) return std::unexpected(judged.error());
  result->workspace = std::move(*judged);
  // The editor gets a reference to result->defaults. The NoteEditor lives on the heap and just its
  // pointer is handed on, so that address stays valid.
  result->editor = std::make_shared<CommandLineEditor>(result->defaults, grants);
  result->view = EditorTextView::create({800, 600});
  auto& editor = *result->editor;
  editor.textView = result->view;
  editor.setupScribe(*result->view);
  editor.setWorkspace(result->workspace);
  // Shares ownership of the workspace while pointing at its asset access, so the workspace lives
  // as long as the editor holds this.
  editor.assetAccess = std::shared_ptr<AssetAccess>(result->workspace, &result->workspace->assetAccess());
  editor.markdownDocument = result->document;
  if (!editor.editorController().loadString(result->document->string(), *result->view)) {
    const std::string path = result->document->fileURL()->path();
    return std::unexpected(Failure{ErrorCode::notANote, path + ": too large to read as a note", path});
  }
  return result;
}

std::optional<Failure> saveNote(NoteEditor& note) {
  std::optional<platform::DocumentError> error;
  // A save that succeeds reports no error, so a flag of its own has to tell that the callback has
  // come.
  bool done = false;
  note.editor->autoSave([&](std::optional<platform::DocumentError> e) {
    error = std::move(e);
    done = true;
  });
  platform::MainExecutor::shared().runUntil([&] { return done; }, std::chrono::seconds(60));
  if (!error) return std::nullopt;
  const std::string path = note.document->fileURL()->path();
  return Failure{ErrorCode::fileSystem, "cannot save " + path + " — " + error->describe(), path};
}

namespace {

std::vector<std::string> assetNames(const MarkdownCoreDocument& document) {
  std::vector<std::string> names;
  for (const auto& asset : document.assetsFileWrappers()) names.push_back(asset->filename());
  // std::set_difference in runAssetsCleanup needs both lists sorted in the same order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Runs the cleanup on the loaded document in both modes and compares the asset names before and
// after. Without `yes` it reports the difference and does not call saveNote.
int runAssetsCleanup(const std::string& note, bool yes, Session& session) {
  auto opened = openInEditor(note, "", false);
  if (!opened) return session.fail(opened.error());
  NoteEditor& editor = **opened;
  const std::string path = editor.document->fileURL()->path();
  if (!editor.document->isBundle()) {
    return session.fail(ErrorCode::refused,
                        "only a package keeps assets of its own; files beside a plain note are never removed", path);
  }
  const std::vector<std::string> before = assetNames(*editor.document);
  editor.editor->cleanupAssets();
  const std::vector<std::string> kept = assetNames(*editor.document);
  std::vector<std::string> removed;
  // With a.png, b.png and c.png before and a.png and c.png kept, this leaves b.png.
  std::set_difference(before.begin(), before.end(), kept.begin(), kept.end(), std::back_inserter(removed));
  // The save comes before the answer, so "removed" is not reported for a save that failed.
  if (yes && !removed.empty()) {
    if (auto failure = saveNote(editor)) return session.fail(std::move(*failure));
  }
  session.answer(Json{{"note", path}, {"dryRun", !yes}, {"removed", removed}, {"kept", kept}});
  if (!session.json) {
    for (const auto& name : removed) std::cout << (yes ? "removed " : "would remove ") << name << '\n';
    if (removed.empty()) std::cout << "every asset of the package is in use\n";
    if (!yes && !removed.empty()) std::cout << "(--yes removes them)\n";
  }
  return kExitOK;
}

}  // namespace orvane::cli
