// Files dropped into a note and the assets a package carries, against what the same work costs
// done directly (see README.md):
// - inserting 2,000 dropped images into a note of a 10,000-note folder, against `cp` of the
//   same files into the note's folder plus one atomic save of the note;
// - assetsForBundle() for a note showing 2,000 images, against reading the same files.

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

// The kit must hold exactly this many PNG files: Data checks it once while copying, and
// BM_AssetsForBundle checks its result against the same number.
constexpr std::size_t kImages = 2000;

const fs::path& workFolder() {
  static const fs::path folder = [] {
    // mkdtemp puts the real name into the string in place of the X's, so the path is built from
    // the pattern after the call.
    std::string pattern = (fs::temp_directory_path() / "orvane-files-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { fs::remove_all(workFolder()); });
    return fs::path(pattern);
  }();
  return folder;
}

// Aborts when the write fails, so a benchmark does not go on with a half-made folder. The cp
// baseline also calls it inside its timed part, as the save of the note.
void write(const fs::path& path, const std::string& contents) {
  if (!platform::writeFileAtomically(path.string(), contents)) std::abort();
}

// The bench kit's 2,000 images, copied outside the workspace, and a copy of its 10,000-note
// workspace (the note and its assets are written there, never into the kit's data).
struct Data {
  fs::path images = workFolder() / "images";
  fs::path notes = workFolder() / "notes";
  std::vector<platform::URL> urls;
  // Taken right after the copy and before a benchmark writes anything, because removeAddedFiles
  // deletes whatever is not in this set.
  std::set<std::string> originalNames;  // of the workspace's top folder
  Data() {
    const fs::path kitImages = fs::path(bench::fixtures()) / "many-assets.textbundle" / "assets";
    const fs::path kitNotes = bench::fromEnvironment("ORVANE_BENCH_WORKSPACE", "/tmp/notes-bench/ws10k");
    if (!fs::is_directory(kitImages)) bench::missing(kitImages.string());
    if (!fs::is_directory(kitNotes)) bench::missing(kitNotes.string());
    fs::copy(kitImages, images, fs::copy_options::recursive);
    fs::copy(kitNotes, notes, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(images)) {
      // Other files in the folder are copied but not dropped, which matches the *.png pattern the
      // cp baseline uses.
      if (entry.path().extension() == ".png") urls.push_back(platform::URL::fileURL(entry.path().string()));
    }
    // A directory iterator gives no fixed order. Sorting keeps the order of the drop, and of the
    // image links built from it, the same from run to run.
    std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    if (urls.size() != kImages) bench::missing(fmt::format("{} images in {}", kImages, kitImages.string()));
    for (const auto& entry : fs::directory_iterator(notes)) originalNames.insert(entry.path().filename().string());
  }
};
// The first call copies the kit, which is slow. The benchmarks reach it before their timing loops,
// so the copy stays out of the results.
const Data& data() {
  static const Data instance;
  return instance;
}

class Editor final : public MDEditorCoreViewController {
 public:
  explicit Editor(platform::UserDefaults& defaults) : MDEditorCoreViewController(defaults) {}
  // There is no window here to move the focus in, so the request is simply answered as granted.
  bool makeFirstResponder(EditorTextView&) override { return true; }
};

// A note open in an editor, with the note's own folder as the workspace. The defaults are declared
// before the editor because its constructor takes a reference to them, and members are destroyed
// in reverse order, so the editor's pointer is released first.
struct Open {
  platform::UserDefaults defaults{""};
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<Editor> editor = std::make_shared<Editor>(defaults);
  std::shared_ptr<EditorTextView> view = EditorTextView::create({800, 600});
  std::shared_ptr<MarkdownCoreDocument> document = MarkdownCoreDocument::make();

  explicit Open(const fs::path& note) {
    workspace = Workspace::makeFolder(
        *PlainFolder::fromFilePath(note.parent_path().string()), std::nullopt,
        Workspace::Parts::standard()
            .withEntrySettings(EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); }))
            .withoutGrantOnActivation());
    editor->textView = view;
    editor->setupScribe(*view);
    editor->setWorkspace(workspace);
    // This shared_ptr points at the asset access inside the workspace but shares ownership of the
    // workspace itself, so the workspace lives as long as the editor holds the pointer.
    editor->assetAccess = std::shared_ptr<AssetAccess>(workspace, &workspace->assetAccess());
    if (!document->readFromURL(platform::URL::fileURL(note.string()), DocumentTypes::markdown().identifier))
      std::abort();
    editor->markdownDocument = document;
    // The view gets the text the document has just read. The two must start out equal, since the
    // drop position is taken from the view's storage.
    if (!editor->editorController().loadString(document->string(), *view)) std::abort();
  }
};

// Back to the workspace as copied: what a run stored beside the note goes.
void removeAddedFiles(const Data& d) {
  for (const auto& entry : fs::directory_iterator(d.notes)) {
    // Compares names in the top folder alone: an added folder goes with all it holds, but a file
    // added inside an original subfolder would stay.
    if (!d.originalNames.contains(entry.path().filename().string())) fs::remove_all(entry.path());
  }
}

void BM_InsertDroppedImages(benchmark::State& state) {
  const Data& d = data();
  const fs::path note = d.notes / "Target.md";
  for (auto _ : state) {
    // Cleaning up, rewriting the note and opening it are left out of the time. A fresh editor is
    // needed for each round, because the last one's view already shows the images.
    state.PauseTiming();
    removeAddedFiles(d);
    write(note, "# Target\n\n");
    auto open = std::make_unique<Open>(note);
    state.ResumeTiming();
    // An empty range at the end of the text: the links go in after the heading and replace
    // nothing.
    open->editor->addFiles(d.urls, {open->view->textStorage()->length(), 0});
    // Work that the drop leaves queued on the main executor is run here, inside the timed part, so
    // that it counts too.
    platform::MainExecutor::shared().runUntilIdle();
  }
}
BENCHMARK(BM_InsertDroppedImages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_CpAndSave(benchmark::State& state) {
  const Data& d = data();
  const fs::path note = d.notes / "Target.md";
  std::string markdown = "# Target\n\n";
  // The finished note is put together before the loop, so the baseline pays for the copy and the
  // save but not for formatting 2,000 links.
  for (const auto& url : d.urls) markdown += fmt::format("![]({})\n", url.lastPathComponent());
  for (auto _ : state) {
    state.PauseTiming();
    removeAddedFiles(d);
    write(note, "# Target\n\n");
    state.ResumeTiming();
    // The two folders reach the shell as $0 and $1 and are quoted there, so spaces in a path do no
    // harm. The pattern stands outside the quotes so that the shell expands it.
    if (bench::runProgram({"sh", "-c", "cp \"$0\"/*.png \"$1\"", d.images.string(), d.notes.string()}) != 0)
      state.SkipWithError("cp failed");
    write(note, markdown);
  }
}
BENCHMARK(BM_Baseline_CpAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// A note beside its 2,000 images, each shown once.
const fs::path& bundleNote() {
  static const fs::path note = [] {
    const Data& d = data();
    std::string markdown;
    for (const auto& url : d.urls) markdown += fmt::format("![]({})\n", url.lastPathComponent());
    // Lies in the image folder so that bare file names work as links. The URLs were gathered
    // before it was written, and its .md ending keeps it out of the *.png copy.
    fs::path path = d.images / "Shown.md";
    write(path, markdown);
    return path;
  }();
  return note;
}

void BM_AssetsForBundle(benchmark::State& state) {
  // Opened once before the loop, so the time covers gathering the assets and not loading the note.
  Open open(bundleNote());
  for (auto _ : state) {
    auto assets = open.editor->assetsForBundle();
    if (assets.size() != kImages) state.SkipWithError("not every image was carried");
    benchmark::DoNotOptimize(assets);
  }
}
BENCHMARK(BM_AssetsForBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_ReadImages(benchmark::State& state) {
  const Data& d = data();
  // Called for its side effect: the folder then has the same contents as in BM_AssetsForBundle,
  // even when this benchmark is run alone.
  bundleNote();
  for (auto _ : state) {
    // Holds the bytes of all the images until the round ends, rather than reading them one by one
    // into a shared buffer.
    std::vector<std::string> contents;
    contents.reserve(kImages);
    for (const auto& url : d.urls) {
      auto read = platform::readWholeFile(url.path(), 1 << 30);
      if (!read) state.SkipWithError("read failed");
      contents.push_back(std::move(*read));
    }
    benchmark::DoNotOptimize(contents);
  }
}
BENCHMARK(BM_Baseline_ReadImages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
